#include "DeviceVerbSupport.h"

#include "core/Bytes.h"

#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <deque>

#include "core/VtrError.h"
#include "devices/DeviceStore.h"

namespace DeviceVerbs {

QCommandLineOption storeOption() {
    return QCommandLineOption(
        QStringLiteral("store"),
        QStringLiteral("The device list store to use instead of the default."),
        QStringLiteral("FILE"));
}

QCommandLineOption portOption() {
    return QCommandLineOption(QStringLiteral("port"),
                              QStringLiteral("The devices' TCP port instead of the settings' one."),
                              QStringLiteral("N"));
}

QCommandLineOption userOption() {
    return QCommandLineOption({QStringLiteral("u"), QStringLiteral("user")},
                              QStringLiteral("The user name to log in with."),
                              QStringLiteral("NAME"));
}

QCommandLineOption passwordFileOption() {
    return QCommandLineOption(QStringLiteral("password-file"),
                              QStringLiteral("Reads the password from the first line of FILE."),
                              QStringLiteral("FILE"));
}

QCommandLineOption jsonOption() {
    return QCommandLineOption(QStringLiteral("json"), QStringLiteral("Prints JSON."));
}

void DeclareDeviceOptions(QCommandLineParser& parser) {
    parser.addOption(storeOption());
    parser.addOption(portOption());
    parser.addOption(userOption());
    parser.addOption(passwordFileOption());
}

QString CredentialsHelp() {
    return QStringLiteral(
        "HOST is an IPv4 address or the name of a device in the device list store. The user\n"
        "name is -u NAME, else the one saved for the device. The password comes from\n"
        "--password-file FILE, else the environment variable VTR_PASSWORD, else the one\n"
        "saved for the device (when the user names match), else a prompt on a terminal.\n"
        "Passwords are never taken from the command line and never printed.");
}

QString StorePath(const QCommandLineParser& parser) {
    return parser.isSet(storeOption()) ? parser.value(storeOption()) : DefaultDeviceStorePath();
}

bool DevicePort(const CliContext& ctx, const QCommandLineParser& parser, quint16* port,
                UsageProblem* problem) {
    if (!parser.isSet(portOption())) {
        *port = ctx.settings.devicePort;
        return true;
    }
    bool ok = false;
    const uint value = parser.value(portOption()).toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
        *problem = {kExitUsage, QStringLiteral("--port \"%1\" is not a port number (1 to 65535)")
                                    .arg(Printable(parser.value(portOption())))};
        return false;
    }
    *port = static_cast<quint16>(value);
    return true;
}

QString Printable(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (Bytes::isControl(c))
            c = QLatin1Char('?');
    }
    return shown;
}

namespace {

bool StoreFileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The password given for every host, when there is one: the file, else the environment.
std::optional<QString> ExplicitPassword(const QCommandLineParser& parser, UsageProblem* problem,
                                        bool* failed) {
    *failed = false;
    if (parser.isSet(passwordFileOption())) {
        const QString path = parser.value(passwordFileOption());
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *problem = {kExitFile, QStringLiteral("cannot read the password file %1: %2")
                                       .arg(QDir::toNativeSeparators(path), file.errorString())};
            *failed = true;
            return std::nullopt;
        }
        QByteArray line = file.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            *problem = {kExitUsage, QStringLiteral("the password file %1 holds no password")
                                        .arg(QDir::toNativeSeparators(path))};
            *failed = true;
            return std::nullopt;
        }
        return QString::fromLatin1(line);
    }
    const QByteArray fromEnvironment = qgetenv(kPasswordVariable);
    if (!fromEnvironment.isEmpty())
        return QString::fromLatin1(fromEnvironment);
    return std::nullopt;
}

// Asks for the password on the terminal with echo switched off; nullopt when standard input is
// no terminal or nothing could be read.
std::optional<QString> PromptPassword(const QString& user, const QString& hostLabel) {
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fprintf(stderr, "Password for %s at %s: ", Printable(user).toLocal8Bit().constData(),
                 Printable(hostLabel).toLocal8Bit().constData());
    std::fflush(stderr);
    termios saved{};
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (haveTerminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    QByteArray line(buffer);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // The buffer held the password; it does not stay in memory longer than needed.
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    if (!read || line.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(line);
}

// Finds the device for one HOST argument: an address first, then a name in the store.
bool ResolveOne(const QString& given, const TVtrArray& records, const QString& storePath,
                quint16 port, Host* host, UsageProblem* problem) {
    host->given = given;
    try {
        host->endpoint = DeviceEndpoint::fromText(given, port);
        for (const DeviceRecord& r : records) {
            if (r.ipText() == given) {
                host->record = r;
                host->slot = r.index();
                break;
            }
        }
        return true;
    } catch (const VtrError&) {
        // Not an address: a device name.
    }
    std::vector<const DeviceRecord*> named;
    for (const DeviceRecord& r : records) {
        if (r.name() == given)
            named.push_back(&r);
    }
    const QString shownStore = QDir::toNativeSeparators(QFileInfo(storePath).absoluteFilePath());
    if (named.empty()) {
        *problem = {kExitUsage, QStringLiteral("\"%1\" is neither an IPv4 address nor the name of "
                                               "a device in the device list %2")
                                    .arg(Printable(given), shownStore)};
        return false;
    }
    if (named.size() > 1) {
        *problem = {kExitUsage,
                    QStringLiteral("%1 devices in the device list are named \"%2\"; give the "
                                   "address instead")
                        .arg(QString::number(named.size()), Printable(given))};
        return false;
    }
    const DeviceRecord& record = *named.front();
    try {
        host->endpoint = DeviceEndpoint::fromText(record.ipText(), port);
    } catch (const VtrError&) {
        *problem = {kExitUsage,
                    QStringLiteral("the device \"%1\" has no valid address in the device list "
                                   "(\"%2\")")
                        .arg(Printable(given), Printable(record.ipText()))};
        return false;
    }
    host->record = record;
    host->slot = record.index();
    return true;
}

}  // namespace

std::optional<std::vector<Host>> ResolveHosts(CliContext& ctx, const QCommandLineParser& parser,
                                              const QStringList& hostArgs, bool needCredentials,
                                              UsageProblem* problem) {
    quint16 port = 0;
    if (!DevicePort(ctx, parser, &port, problem))
        return std::nullopt;

    const QString storePath = StorePath(parser);
    TVtrArray records;
    if (StoreFileExists(storePath)) {
        DeviceStore store;
        if (!store.OpenDeviceStoreForReading(storePath)) {
            *problem = {kExitFile, store.openError()};
            return std::nullopt;
        }
        records = store.LoadDeviceStore();
    }

    std::vector<Host> hosts;
    for (const QString& given : hostArgs) {
        Host host;
        if (!ResolveOne(given, records, storePath, port, &host, problem))
            return std::nullopt;
        hosts.push_back(std::move(host));
    }
    if (!needCredentials)
        return hosts;

    bool failed = false;
    const std::optional<QString> explicitPassword = ExplicitPassword(parser, problem, &failed);
    if (failed)
        return std::nullopt;
    const bool userGiven = parser.isSet(userOption());
    QHash<QString, QString> prompted;  // one prompt per user name
    for (Host& host : hosts) {
        QString user = userGiven ? parser.value(userOption())
                                 : (host.record ? host.record->userName() : QString());
        if (user.isEmpty()) {
            *problem = {kExitUsage,
                        QStringLiteral("%1: no user name; give -u NAME").arg(HostLabel(host))};
            return std::nullopt;
        }
        std::optional<QString> password = explicitPassword;
        if (!password && host.record && host.record->userName() == user &&
            !host.record->password().isEmpty())
            password = host.record->password();
        if (!password && prompted.contains(user))
            password = prompted.value(user);
        if (!password) {
            password = PromptPassword(user, HostLabel(host));
            if (password)
                prompted.insert(user, *password);
        }
        if (!password) {
            *problem = {kExitUsage, QStringLiteral("%1: no password for user \"%2\"; use "
                                                   "--password-file FILE or set %3")
                                        .arg(HostLabel(host), Printable(user),
                                             QString::fromLatin1(kPasswordVariable))};
            return std::nullopt;
        }
        host.credentials = {user, *password};
    }
    return hosts;
}

QString DescribeLinkError(const LinkError& error, int timeoutMs) {
    if (error.timedOut)
        return QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    QString text = error.message.trimmed();
    // Engine texts may begin with the address, which the caller already puts in front.
    if (!error.address.isEmpty() && text.startsWith(error.address + QLatin1Char(' ')))
        text = text.mid(error.address.size() + 1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty() && text.at(0).isUpper() && (text.size() < 2 || !text.at(1).isUpper()))
        text[0] = text.at(0).toLower();
    return text.isEmpty() ? QStringLiteral("connection failed") : text;
}

QString RefusalText(quint16 code) {
    switch (code) {
        case Protocol::kResultTypeMismatch:
            return QStringLiteral("type mismatch: the configuration is for another model");
        case Protocol::kResultBadCredentials:
            return QStringLiteral("user name or password refused");
        case Protocol::kResultNoRights:
            return QStringLiteral("the user lacks the rights for this");
        default:
            return QStringLiteral("refused with code %1").arg(code);
    }
}

std::unique_ptr<DeviceStore> OpenExistingStoreForWriting(const QString& path) {
    if (!StoreFileExists(path))
        return nullptr;
    auto store = std::make_unique<DeviceStore>();
    if (!store->OpenDeviceStore(path))
        throw FileError(store->openError());
    return store;
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

QString HostLabel(const Host& host) {
    if (host.given == host.address())
        return host.given;
    return QStringLiteral("%1 (%2)").arg(Printable(host.given), host.address());
}

void DeviceJob::succeed() {
    if (finished_)
        return;
    finished_ = true;
    outcome_ = HostOutcome{};
    emit done();
}

void DeviceJob::fail(int exitCode, const QString& error) {
    if (finished_)
        return;
    finished_ = true;
    outcome_ = HostOutcome{exitCode, error};
    emit done();
}

void DeviceJob::failLink(const LinkError& error, int timeoutMs) {
    fail(kExitConnection, DescribeLinkError(error, timeoutMs));
}

void RunJobs(const std::vector<DeviceJob*>& jobs) {
    if (jobs.empty())
        return;
    QEventLoop loop;
    std::deque<DeviceJob*> waiting(jobs.begin(), jobs.end());
    QSet<QString> busy;
    int running = 0;
    int remaining = static_cast<int>(jobs.size());
    const auto key = [](const DeviceJob* job) {
        return QStringLiteral("%1:%2").arg(job->host().address(),
                                           QString::number(job->host().endpoint.port));
    };

    std::function<void()> startMore = [&] {
        for (auto it = waiting.begin(); it != waiting.end() && running < kMaxParallelDevices;) {
            DeviceJob* job = *it;
            if (busy.contains(key(job))) {
                ++it;
                continue;
            }
            it = waiting.erase(it);
            busy.insert(key(job));
            ++running;
            // Started from the event loop, so a job that ends at once still ends after this.
            QTimer::singleShot(0, job, [job] { job->start(); });
        }
    };
    for (DeviceJob* job : jobs) {
        QObject::connect(job, &DeviceJob::done, &loop, [&, job] {
            busy.remove(key(job));
            --running;
            if (--remaining == 0)
                loop.quit();
            else
                startMore();
        });
    }
    startMore();
    loop.exec();
    for (DeviceJob* job : jobs)
        job->disconnect(&loop);
}

int CombinedExitCode(const std::vector<DeviceJob*>& jobs) {
    for (const DeviceJob* job : jobs) {
        if (!job->outcome().ok())
            return job->outcome().exitCode;
    }
    return kExitOk;
}

}  // namespace DeviceVerbs
