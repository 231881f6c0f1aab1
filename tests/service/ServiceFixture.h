/*
 * Runs the service, its simulated bars and its HTTP client in one process, so a test can send a
 * request and inspect the answer, the bars and the audit log. SetUp() creates the bars, the store
 * and the tokens file, but leaves the service stopped until the test calls startService(). Members
 * such as aliases_ and labClients_ are read at that call, so they must be changed before it.
 * Waiting is done by RunUntil(), which keeps events flowing instead of blocking the thread.
 */
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "core/Settings.h"
#include "devices/DeviceStore.h"
#include "fleet/ErrorKind.h"
#include "protocol/StatusResult.h"
#include "service/Service.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimFixture.h"
#include "support/CliRunner.h"

// Serves both as the default wait in RunUntil() and as the transfer timeout of each request.
constexpr int kBoundMs = 30000;
const QByteArray kOperateSecret = "op-7f3a9c1e5b";
const QByteArray kReadSecret = "rd-2d8e4a6c0f";
const QByteArray kAdminSecret = "ad-91b7e03f4d";

// An HTTP answer as a client sees it.
struct Http {
    // Stays 0 while the request is pending. send() stores -1 when it finishes without an HTTP
    // status, so waiting for a nonzero value ends in both cases.
    int status = 0;
    QByteArray body;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    // Gives an empty string when the body is not JSON or has no error object, since each missing
    // step yields an empty value.
    QString errorKind() const {
        return json()
            .object()
            .value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("kind"))
            .toString();
    }
};

// Listening on port 0 lets the system pick a port. The probe closes on return, releasing the
// number for the service to bind.
inline quint16 FreeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// Runs the event loop until `done` is true or the bound passes.
inline void RunUntil(const std::function<bool()>& done, int boundMs = kBoundMs) {
    QEventLoop loop;
    QTimer tick;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // Reaching the bound ends the wait silently, so callers test their condition again afterwards.
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(20);
    bound.start(boundMs);
    // A condition that already holds skips the loop, which saves the first 20 ms tick.
    if (!done())
        loop.exec();
}

// The service tests' fixture: two simulated bars on loopback sharing one port, a store that saves
// their logins, a tokens file and an audit log in a temporary folder, and the service in this
// process.
class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        addBar(2, QStringLiteral("Rack A"));
        addBar(3, QStringLiteral("Rack B"));
        writeFile(QStringLiteral("tokens"), "# name role secret\nops operate " + kOperateSecret +
                                                "\nviewer read " + kReadSecret + "\nroot admin " +
                                                kAdminSecret + "\n");
        QFile::setPermissions(path(QStringLiteral("tokens")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A failed ASSERT_TRUE leaves only this helper, not the calling test. The file is flushed and
    // closed when it goes out of scope on return.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A simulated bar at 127.0.0.`host`, saved with its login under `name` in the store `store`
    // of the folder.
    SimulatedDevice& addBar(int host, const QString& name,
                            SimDeviceConfig config = TestDeviceConfig(),
                            const QString& store = QStringLiteral("devices.vtrData")) {
        config.address = QHostAddress(QStringLiteral("127.0.0.%1").arg(host));
        config.port = port_;
        SimulatedDevice& device = sim_.addDevice(config);
        sim_.start();
        port_ = device.port();
        DeviceStore devices;
        EXPECT_TRUE(devices.OpenDeviceStore(path(store)));
        DeviceRecord record;
        record.setName(name);
        record.setIpText(config.address.toString());
        record.setIdentity(device.identity());
        record.setUserName(kAdminName);
        record.setPassword(kAdminPassword);
        devices.AppendDevice(record);
        // Kept in order of creation, so devices_[0] is Rack A and devices_[1] is Rack B.
        devices_.push_back(&device);
        return device;
    }

    InstallationSettings settings(bool tokens = true) const {
        InstallationSettings s = InstallationSettings::defaults();
        s.devicePort = port_;
        s.exchangeTimeoutMs = 3000;
        // The broadcast address of the loopback network, which keeps discovery off real networks.
        s.discoveryAddress = QStringLiteral("127.255.255.255");
        s.servicePollIntervalS = 3600;  // the tests ask for fresh statuses themselves
        if (tokens)
            s.serviceTokensFile = path(QStringLiteral("tokens"));
        s.serviceAuditLog = path(QStringLiteral("audit.log"));
        s.servicePdudaemonClients = labClients_;
        s.serviceTlsCertificate = tlsCertificate_;
        s.serviceTlsKey = tlsKey_;
        s.aliases = aliases_;
        return s;
    }

    void startService(bool tokens = true, int maxConversations = 0) {
        const InstallationSettings s = settings(tokens);
        InstallationSettings::install(s);
        // On a second call the assignment destroys the earlier service before start() runs, and
        // listenPort_ is no longer 0, so the new one listens on the same port.
        service_ = std::make_unique<Service>();
        QString error;
        if (listenPort_ == 0)
            listenPort_ = FreeLoopbackPort();
        ASSERT_TRUE(service_->start(
            {s, QStringLiteral("%1:%2").arg(listenHost_).arg(listenPort_),
             path(QStringLiteral("devices.vtrData")), maxConversations, requestsPerSecond_},
            &error))
            << error.toStdString();
    }

    // Sends a request and waits (bounded) for its answer.
    std::shared_ptr<Http> send(const QByteArray& method, const QString& target,
                               const QByteArray& secret = kOperateSecret) {
        // Shared with the finished handler, so the result stays valid even if the caller drops its
        // pointer before the answer arrives.
        auto http = std::make_shared<Http>();
        QNetworkRequest request(
            QUrl(QStringLiteral("http://%1:%2%3").arg(listenHost_).arg(listenPort_).arg(target)));
        // An empty secret sends no Authorization header at all, which is how a test makes an
        // anonymous request.
        if (!secret.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + secret);
        request.setTransferTimeout(kBoundMs);
        // As a custom verb HEAD would be waited on for the body its Content-Length announces.
        QNetworkReply* reply =
            method == "HEAD" ? network_.head(request) : network_.sendCustomRequest(request, method);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, http] {
            // An error answer such as 404 also arrives here with its status and body. The
            // attribute converts to 0 only when no status line was received, for example after a
            // refused connection or a timeout.
            http->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            http->body = reply->readAll();
            if (http->status == 0)
                http->status = -1;  // no HTTP answer at all
            // Deletion waits for the event loop because the reply is still emitting its signal.
            reply->deleteLater();
        });
        return http;
    }

    Http call(const QByteArray& method, const QString& target,
              const QByteArray& secret = kOperateSecret) {
        const std::shared_ptr<Http> http = send(method, target, secret);
        RunUntil([&] { return http->status != 0; });
        // Fails only if the request is still pending at the bound. A status of -1 passes, so a
        // test can itself expect a refused connection.
        EXPECT_NE(http->status, 0)
            << "no answer to " << method.constData() << " " << target.toStdString();
        return *http;
    }

    // Runs a program while the service goes on answering; its exit code and output.
    static std::pair<int, QByteArray> runProgram(const QString& program, const QStringList& args) {
        QProcess process;
        process.start(program, args);
        RunUntil([&] { return process.state() == QProcess::NotRunning; });
        // A program that outlasts the bound is killed and its output dropped, giving -1.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
            return {-1, QByteArray()};
        }
        // A crash also gives -1 but keeps the output. All standard output comes before all
        // standard error, whatever order they were written in.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput() + process.readAllStandardError()};
    }

    // A log that cannot be opened, such as one not yet created, reads as empty.
    QByteArray auditLog() const {
        QFile file(path(QStringLiteral("audit.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: the network client first, then the service, then the
    // simulator, and the folder last, so the files outlive everything that uses them.
    QTemporaryDir dir_;
    DeviceSimulator sim_;
    std::vector<SimulatedDevice*> devices_;
    quint16 port_ = 0;
    QString listenHost_ = QStringLiteral("127.0.0.1");
    quint16 listenPort_ = 0;  // 0: a free one
    QString labClients_;
    std::vector<SettingsAlias> aliases_;
    QString tlsCertificate_;
    QString tlsKey_;
    int requestsPerSecond_ = HttpListener::kDefaultRequestsPerSecond;
    std::unique_ptr<Service> service_;
    QNetworkAccessManager network_;
};
