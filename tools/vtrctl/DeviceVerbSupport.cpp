#include "DeviceVerbSupport.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>

#include "FleetLimits.h"
#include "HostPattern.h"
#include "Terminal.h"
#include "core/Bytes.h"
#include "core/PasswordScript.h"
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

QCommandLineOption passwordScriptOption() {
    return QCommandLineOption(
        QStringLiteral("password-script"),
        QStringLiteral("Runs COMMAND (split into words as a shell would, without a shell) and "
                       "takes the first line it prints as the password."),
        QStringLiteral("COMMAND"));
}

QCommandLineOption jsonOption() {
    return QCommandLineOption(QStringLiteral("json"), QStringLiteral("Prints JSON."));
}

QCommandLineOption timeoutOption() {
    return QCommandLineOption(
        QStringLiteral("timeout"),
        QStringLiteral("Bounds the whole run, and each exchange when shorter than the settings' "
                       "time-out, to SECONDS."),
        QStringLiteral("SECONDS"));
}

void DeclareDeviceOptions(QCommandLineParser& parser) {
    parser.addOption(storeOption());
    parser.addOption(portOption());
    parser.addOption(userOption());
    parser.addOption(passwordFileOption());
    parser.addOption(passwordScriptOption());
    parser.addOption(timeoutOption());
}

QString CredentialsHelp() {
    return QStringLiteral(
        "HOST is an IPv4 address, the name of a device in the device list store (case does\n"
        "not count when only one device matches), a host name, any of these with :PORT, or a\n"
        "range such as 10.0.7.[1-17] or 10.0.7.[1-3,7]. The user name is -u NAME, else the\n"
        "one saved for the device, else the settings' defaultUserName. The password comes\n"
        "from --password-file FILE, else --password-script COMMAND (the first line it\n"
        "prints), else the environment variable VTR_PASSWORD, else the one saved for the\n"
        "device (when the user names match), else a prompt on a terminal.\n"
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
                                    .arg(Bytes::printable(parser.value(portOption())))};
        return false;
    }
    *port = static_cast<quint16>(value);
    return true;
}

namespace {

bool StoreFileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The password given for every host, when there is one: the file, else the script, else the
// environment.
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
    if (parser.isSet(passwordScriptOption())) {
        QString error;
        std::optional<QString> password =
            RunPasswordScript(parser.value(passwordScriptOption()), &error);
        if (!password) {
            *problem = {kExitUsage, error};
            *failed = true;
        }
        return password;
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
    // Echo goes off before the prompt shows, so that nothing typed at once is shown.
    const bool hidden = Terminal::HideEcho(STDIN_FILENO);
    std::fprintf(stderr,
                 "Password for %s at %s: ", Bytes::printable(user).toLocal8Bit().constData(),
                 Bytes::printable(hostLabel).toLocal8Bit().constData());
    std::fflush(stderr);
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (hidden)
        Terminal::RestoreEcho();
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

// The store records named `given`: exactly, else ignoring case.
std::vector<const DeviceRecord*> NamedRecords(const QString& given, const TVtrArray& records) {
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        std::vector<const DeviceRecord*> named;
        for (const DeviceRecord& r : records) {
            if (r.name().compare(given, cs) == 0)
                named.push_back(&r);
        }
        if (!named.empty())
            return named;
    }
    return {};
}

// Pairs an address with the store record at that address, when there is one.
void TakeAddress(const QHostAddress& address, quint16 port, const TVtrArray& records, Host* host) {
    host->endpoint.address = address;
    host->endpoint.port = port;
    for (const DeviceRecord& r : records) {
        if (r.ipText() == host->endpoint.addressText()) {
            host->record = r;
            host->slot = r.index();
            break;
        }
    }
}

// A text that may be a host name for the resolver: letters, digits, '-' and '.' only.
bool LooksLikeHostName(const QString& text) {
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return text.size() <= 253 && name.match(text).hasMatch();
}

// Finds the device for one HOST argument: an address, a name in the store (exactly, else
// ignoring case when only one device matches), ADDRESS:PORT or NAME:PORT, or a host name the
// resolver knows.
bool ResolveOne(const QString& given, const TVtrArray& records, const QString& storePath,
                quint16 port, Host* host, UsageProblem* problem) {
    host->given = given;
    try {
        TakeAddress(DeviceEndpoint::fromText(given, port).address, port, records, host);
        return true;
    } catch (const VtrError&) {
        // Not an address.
    }
    const std::vector<const DeviceRecord*> named = NamedRecords(given, records);
    if (named.size() > 1) {
        QStringList candidates;
        for (const DeviceRecord* r : named)
            candidates << QStringLiteral("\"%1\" (%2)")
                              .arg(Bytes::printable(r->name()), Bytes::printable(r->ipText()));
        *problem = {kExitUsage, QStringLiteral("%1 devices in the device list match \"%2\": %3; "
                                               "give the address instead")
                                    .arg(QString::number(named.size()), Bytes::printable(given),
                                         candidates.join(QStringLiteral(", ")))};
        return false;
    }
    if (named.size() == 1) {
        const DeviceRecord& record = *named.front();
        try {
            host->endpoint = DeviceEndpoint::fromText(record.ipText(), port);
        } catch (const VtrError&) {
            *problem = {kExitUsage,
                        QStringLiteral("the device \"%1\" has no valid address in the device "
                                       "list (\"%2\")")
                            .arg(Bytes::printable(given), Bytes::printable(record.ipText()))};
            return false;
        }
        host->record = record;
        host->slot = record.index();
        return true;
    }
    QString hostPart;
    quint16 givenPort = 0;
    QString portError;
    if (HostPattern::SplitPort(given, &hostPart, &givenPort, &portError)) {
        if (!ResolveOne(hostPart, records, storePath, givenPort, host, problem))
            return false;
        host->given = given;
        return true;
    }
    if (!portError.isEmpty()) {
        *problem = {kExitUsage, QStringLiteral("%1: %2").arg(Bytes::printable(given), portError)};
        return false;
    }
    if (LooksLikeHostName(given)) {
        const QHostInfo info = QHostInfo::fromName(given);
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                TakeAddress(address, port, records, host);
                return true;
            }
        }
    }
    const QString shownStore = QDir::toNativeSeparators(QFileInfo(storePath).absoluteFilePath());
    *problem = {kExitUsage, QStringLiteral("\"%1\" is neither an IPv4 address, a host name with "
                                           "an IPv4 address nor the name of a device in the "
                                           "device list %2")
                                .arg(Bytes::printable(given), shownStore)};
    return false;
}

}  // namespace

std::optional<std::vector<Host>> ResolveHosts(CliContext& ctx, const QCommandLineParser& parser,
                                              const QStringList& hostArgs, bool needCredentials,
                                              UsageProblem* problem) {
    quint16 port = 0;
    if (!DevicePort(ctx, parser, &port, problem) || !ApplyTimeout(ctx, parser, problem))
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
    for (const QString& arg : hostArgs) {
        // A device may be named with brackets; only other texts are ranges.
        QStringList expanded{arg};
        if (HostPattern::HasRange(arg) && NamedRecords(arg, records).empty()) {
            QString error;
            if (!HostPattern::Expand(arg, &expanded, &error)) {
                *problem = {kExitUsage, Bytes::printable(error)};
                return std::nullopt;
            }
        }
        for (const QString& given : expanded) {
            Host host;
            if (!ResolveOne(given, records, storePath, port, &host, problem))
                return std::nullopt;
            hosts.push_back(std::move(host));
        }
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
        if (user.isEmpty() && !userGiven)
            user = ctx.settings.defaultUserName;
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
                                                   "--password-file FILE, --password-script "
                                                   "COMMAND or set %3")
                                        .arg(HostLabel(host), Bytes::printable(user),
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
    return QStringLiteral("%1 (%2)").arg(Bytes::printable(host.given), host.address());
}

QString KindOfExitCode(int exitCode) {
    switch (exitCode) {
        case kExitOk:
            return QString();
        case kExitRefused:
            return QString::fromLatin1(ErrorKind::kRefused);
        case kExitUsage:
            return QString::fromLatin1(ErrorKind::kUsage);
        case kExitFile:
            return QString::fromLatin1(ErrorKind::kFile);
        default:
            return QString::fromLatin1(ErrorKind::kConnection);
    }
}

int ExitSeverity(int exitCode) {
    switch (exitCode) {
        case kExitOk:
            return 0;
        case kExitRefused:
            return 1;
        case kExitConnection:
            return 2;
        case kExitFile:
            return 3;
        case kExitUsage:
            return 4;
        default:
            return 2;
    }
}

QString DeviceJob::details() const {
    return HostLabel(host_) + QStringLiteral(": ") + line() + QLatin1Char('\n');
}

void DeviceJob::abandon(int timeoutMs) {
    fail(kExitConnection,
         QStringLiteral("no result within the --timeout of %1 s").arg(timeoutMs / 1000.0),
         QString::fromLatin1(ErrorKind::kTimeout));
}

void DeviceJob::succeed() {
    if (finished_)
        return;
    finished_ = true;
    outcome_ = HostOutcome{};
    emit done();
}

void DeviceJob::fail(int exitCode, const QString& error, const QString& kind) {
    if (finished_)
        return;
    finished_ = true;
    outcome_ = HostOutcome{exitCode, kind.isEmpty() ? KindOfExitCode(exitCode) : kind, error};
    emit done();
}

void DeviceJob::failLink(const LinkError& error, int timeoutMs) {
    fail(kExitConnection, DescribeLinkError(error, timeoutMs),
         QString::fromLatin1(error.timedOut ? ErrorKind::kTimeout : ErrorKind::kConnection));
}

namespace {

constexpr int kRunTimeoutGraceMs = 100;
int runTimeoutMs = 0;
QDeadlineTimer runDeadline(QDeadlineTimer::Forever);

}  // namespace

bool ApplyTimeout(CliContext& ctx, const QCommandLineParser& parser, UsageProblem* problem) {
    if (!parser.isSet(timeoutOption()))
        return true;
    bool ok = false;
    const double seconds = parser.value(timeoutOption()).trimmed().toDouble(&ok);
    // At least the shortest exchange time-out the settings accept, at most a day.
    if (!ok || !(seconds * 1000 >= kMinExchangeTimeoutMs) || seconds > 86400) {
        *problem = {kExitUsage,
                    QStringLiteral("--timeout \"%1\" is not a number of seconds (%2 to 86400)")
                        .arg(Bytes::printable(parser.value(timeoutOption())))
                        .arg(kMinExchangeTimeoutMs / 1000.0)};
        return false;
    }
    runTimeoutMs = static_cast<int>(seconds * 1000);
    if (runTimeoutMs < ctx.settings.exchangeTimeoutMs) {
        ctx.settings.exchangeTimeoutMs = runTimeoutMs;
        // The exchanges read their bound from the settings in force.
        InstallationSettings::install(ctx.settings);
    }
    return true;
}

int RunTimeoutMs() {
    return runTimeoutMs;
}

qint64 RunTimeLeftMs() {
    return runDeadline.isForever() ? -1 : runDeadline.remainingTime();
}

void RunJobs(const std::vector<DeviceJob*>& jobs, const std::function<void(DeviceJob*)>& onDone) {
    if (jobs.empty())
        return;
    QEventLoop loop;
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    if (runTimeoutMs > 0) {
        runDeadline = QDeadlineTimer(runTimeoutMs);
        QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            for (DeviceJob* job : jobs) {
                if (!job->isFinished())
                    job->abandon(runTimeoutMs);
            }
        });
        // A little grace, so that an exchange bounded by the same time reports its own time-out.
        bound.start(runTimeoutMs + kRunTimeoutGraceMs);
    }
    std::deque<DeviceJob*> waiting(jobs.begin(), jobs.end());
    QSet<QString> busy;
    const int maxRunning = FleetLimits::ParallelDevices(kMaxParallelDevices);
    int running = 0;
    int remaining = static_cast<int>(jobs.size());
    const auto key = [](const DeviceJob* job) {
        return QStringLiteral("%1:%2").arg(job->host().address(),
                                           QString::number(job->host().endpoint.port));
    };

    std::function<void()> startMore = [&] {
        for (auto it = waiting.begin(); !timedOut && it != waiting.end() && running < maxRunning;) {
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
            // A job abandoned while waiting never ran.
            if (std::find(waiting.begin(), waiting.end(), job) != waiting.end()) {
                waiting.erase(std::find(waiting.begin(), waiting.end(), job));
            } else {
                busy.remove(key(job));
                --running;
            }
            if (onDone)
                onDone(job);
            if (--remaining == 0)
                loop.quit();
            else
                startMore();
        });
    }
    startMore();
    loop.exec();
    runDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    for (DeviceJob* job : jobs)
        job->disconnect(&loop);
}

int CombinedExitCode(const std::vector<DeviceJob*>& jobs) {
    int code = kExitOk;
    for (const DeviceJob* job : jobs) {
        if (ExitSeverity(job->outcome().exitCode) > ExitSeverity(code))
            code = job->outcome().exitCode;
    }
    return code;
}

}  // namespace DeviceVerbs
