/*
 * Serves a fleet of bars over HTTP: start() checks the settings, loads the inventory and opens the
 * listener, and handle() then routes the requests that come in. Work on a device goes into its
 * bar's queue, and the answer is sent from the job's callback, after handle() has returned.
 * loadInventory() builds a complete new inventory on the side and adopt() puts it in place, so
 * start() and reload() share one path and a failed load changes nothing. Callbacks hold plain
 * pointers to bars, so a bar has to outlive its queue's work. shutdown() refuses new work first
 * and then gives the queued work a limited time to end.
 */
#include "service/Service.h"

#include <QDir>
#include <QJsonDocument>
#include <QTcpServer>
#include <deque>

#include "config/ConfigFile.h"
#include "config/ImageDescription.h"
#include "core/Bytes.h"
#include "devices/DeviceStore.h"
#include "fleet/Await.h"
#include "fleet/Credentials.h"
#include "fleet/DownloadJob.h"
#include "fleet/FleetAliases.h"
#include "fleet/FleetLimits.h"
#include "fleet/OutletJob.h"
#include "fleet/RebootJob.h"
#include "fleet/StatusJob.h"
#include "service/FleetPage.h"

namespace {

ApiReply JsonReply(const QJsonDocument& document, int status = 200) {
    return ApiReply{status, "application/json", document.toJson(QJsonDocument::Compact) + '\n'};
}

ApiReply JsonReply(const JsonOut& value) {
    return ApiReply{200, "application/json", value.toJson(true) + '\n'};
}

// The answer to any other method on an endpoint that is only read.
ApiReply UseGetReply();

bool IsLoopback(const QHostAddress& address) {
    return address.isLoopback();
}

// A whole configuration for a client: every request must have had its answer, or it is no
// configuration worth giving.
class ConfigurationJob : public DownloadJob {
  public:
    // image_ is constructed after the base class, so the base constructor may bind it but must not
    // read or write it.
    ConfigurationJob(FleetHost host, int connectTimeoutMs)
        : DownloadJob(std::move(host), image_, connectTimeoutMs, false) {}
    // The image belongs to the job: read it while the job lives, as the callback in
    // Service::configuration() does.
    ConfigImage& configuration() { return image_; }

  protected:
    // Turns a partly answered download into a failure: 2 unanswered requests of 40 end as
    // kIncomplete, which HttpStatusOfKind() maps to 502.
    void completed() override {
        const int unanswered = result().unansweredCount();
        if (unanswered > 0) {
            fail(kExitConnection,
                 QStringLiteral("no usable answer to %1 of %2 requests (%3)")
                     .arg(unanswered)
                     .arg(result().requests.size())
                     .arg(result().unansweredText()),
                 QString::fromLatin1(ErrorKind::kIncomplete));
            return;
        }
        succeed();
    }

  private:
    ConfigImage image_;
};

}  // namespace

namespace {

ApiReply UseGetReply() {
    return ErrorReply(405, QString::fromLatin1(ErrorKind::kUsage), QStringLiteral("use GET"));
}

}  // namespace

ApiReply ErrorReply(int status, const QString& kind, const QString& message) {
    return JsonReply(
        QJsonDocument(QJsonObject{
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("message"), message}}}}),
        status);
}

// Maps the kind of a failed job to a status. kUsage has no case here and would give 500; the code
// that refuses a malformed request picks 400 or 405 itself. The lab endpoint raises the result to
// at least 500.
int HttpStatusOfKind(const QString& kind) {
    if (kind == QLatin1String(ErrorKind::kTimeout))
        return 504;
    if (kind == QLatin1String(ErrorKind::kOutlet) || kind == QLatin1String(ErrorKind::kNotFound))
        return 404;
    if (kind == QLatin1String(ErrorKind::kAuth))
        return 401;
    if (kind == QLatin1String(ErrorKind::kForbidden))
        return 403;
    if (kind == QLatin1String(ErrorKind::kRefused) ||
        kind == QLatin1String(ErrorKind::kConnection) ||
        kind == QLatin1String(ErrorKind::kIncomplete))
        return 502;
    // A bar without a login, a store that cannot be written: the service's own setup.
    return 500;
}

Service::Service(QObject* parent) : QObject(parent) {}

// The listener goes first, so that no request reaches handle() while the bars are wound down. The
// queues are abandoned here in the body because job callbacks hold `this` and use members that are
// destroyed after it.
Service::~Service() {
    listener_.reset();
    for (const auto& bar : bars_) {
        bar->stopPolling();
        bar->queue().abandonAll();
    }
}

// The unit the other limits are built from. An exchange time-out of 5000 ms gives 11000 ms here,
// and twice that, 22000 ms, for a reboot or for outlets switched without waiting.
int Service::exchangeBoundMs() const {
    // A status query is one exchange; a little more than its own bound, so that it reports its
    // own time-out.
    return settings_.exchangeTimeoutMs * 2 + 1000;
}

// Goes from checks to effects: address, tokens and TLS first, then the audit log and the
// inventory, and the listening socket last, so that bars and tokens are in place before a request
// can come in. On false, *error says why.
bool Service::start(const Options& options, QString* error) {
    settings_ = options.settings;
    // Has to be set before loadInventory(), which reads the store from this path.
    storePath_ = options.storePath.isEmpty() ? DefaultDeviceStorePath() : options.storePath;
    const QString listenText = options.listen.isEmpty() ? settings_.serviceListen : options.listen;
    QString address;
    quint16 port = 0;
    QString problem;
    if (!ParseListenAddress(listenText, &address, &port, &problem)) {
        *error = QStringLiteral("--listen %1").arg(problem);
        return false;
    }
    const QHostAddress listenAddress(address);

    // Without a tokens file authenticate() turns away API clients that are not on loopback, so
    // listening on another address is refused at the start.
    if (settings_.serviceTokensFile.isEmpty() && !IsLoopback(listenAddress)) {
        *error = QStringLiteral(
                     "listening on %1 needs a tokens file ([vtrd] tokensFile): "
                     "without one only loopback clients are served")
                     .arg(listenText);
        return false;
    }
    std::optional<QSslConfiguration> tls;
    // Either setting alone shows that TLS is wanted, so half a setup stops the start instead of
    // falling back to plain HTTP.
    if (!settings_.serviceTlsCertificate.isEmpty() || !settings_.serviceTlsKey.isEmpty()) {
        if (settings_.serviceTlsCertificate.isEmpty() || settings_.serviceTlsKey.isEmpty()) {
            *error = QStringLiteral("TLS needs both [vtrd] tlsCertificate and tlsKey");
            return false;
        }
        tls =
            ServerTlsConfiguration(settings_.serviceTlsCertificate, settings_.serviceTlsKey, error);
        if (!tls)
            return false;
    } else if (!IsLoopback(listenAddress)) {
        // Tokens and configurations would cross the network in the clear.
        if (!settings_.serviceInsecure) {
            *error = QStringLiteral(
                         "listening on %1 needs TLS ([vtrd] tlsCertificate and tlsKey), or "
                         "insecure = true to serve it in the clear")
                         .arg(listenText);
            return false;
        }
        warnings_ << QStringLiteral(
                         "warning: serving %1 without TLS (insecure = true): tokens and "
                         "configurations cross the network in the clear")
                         .arg(listenText);
    }
    if (!audit_.open(settings_.serviceAuditLog, error))
        return false;
    Inventory inventory;
    if (!loadInventory(settings_, &inventory, error))
        return false;
    // Has to exist before adopt(), which hands this one object to the queue of each new bar. A
    // maxConversations of 0 or less takes the fleet's own limit.
    slots_ = std::make_unique<ConversationSlots>(
        options.maxConversations > 0 ? options.maxConversations : FleetLimits::ParallelDevices());
    adopt(std::move(inventory));

    listener_ = std::make_unique<HttpListener>(
        [this](const ApiRequest& request, const AnswerPtr& answer) { handle(request, answer); });
    listener_->setRequestsPerSecond(options.requestsPerSecond);
    QString listenError;
    // The port really in use: when the settings ask for port 0, listenOn() returns the free one
    // that was picked.
    port_ = listener_->listenOn(listenAddress, port, tls, &listenError);
    if (port_ == 0) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(listenText, listenError);
        return false;
    }
    return true;
}

// Reads from `settings`, not settings_, because during a reload the new settings are not yet in
// force. Results go only into *inventory, so after a false return the running service is as it
// was.
bool Service::loadInventory(const InstallationSettings& settings, Inventory* inventory,
                            QString* error) const {
    // With no tokens file, `tokens` stays empty, which authenticate() takes as "loopback clients
    // only".
    if (!settings.serviceTokensFile.isEmpty()) {
        inventory->tokens = TokenTable::load(settings.serviceTokensFile, error);
        if (!inventory->tokens)
            return false;
    }
    QString problem;
    if (!ParseClientRanges(settings.servicePdudaemonClients, &inventory->labClients, &problem)) {
        *error = QStringLiteral("[vtrd] pdudaemonClients %1").arg(problem);
        return false;
    }
    if (!LoadHostDirectory(settings, storePath_, settings.devicePort, &inventory->directory, error))
        return false;
    inventory->hosts = ResolveHostsNow(InventoryHosts(inventory->directory), inventory->directory,
                                       settings.exchangeTimeoutMs);
    CredentialSources sources;
    sources.defaultUserName = settings.defaultUserName;
    sources.passwordFile = settings.servicePasswordFile;
    sources.passwordScript = settings.servicePasswordScript;
    sources.userHint = QStringLiteral("save one with the bar or set defaultUserName");
    sources.passwordHint =
        QStringLiteral("save one with the bar, or set [vtrd] passwordFile or passwordScript or %1")
            .arg(QString::fromLatin1(CredentialSources::kPasswordVariable));
    CredentialProblem credentialProblem;
    const std::optional<QString> common = CommonPassword(sources, &credentialProblem);
    // Having no common password is not an error in itself, since bars may have their own saved.
    // Only a message in credentialProblem stops the load.
    if (!credentialProblem.message.isEmpty()) {
        *error = credentialProblem.message;
        return false;
    }
    AssignCredentials(inventory->hosts, sources, common);
    return true;
}

// Replaces the running inventory: matching bars are carried over, new ones are created, and those
// left over are retired once their queues are empty. Needs slots_ and the poll settings in place,
// and rebuilds the index at the end.
void Service::adopt(Inventory inventory) {
    tokens_ = std::move(inventory.tokens);
    labClients_ = std::move(inventory.labClients);
    directory_ = std::move(inventory.directory);
    // A bar kept by its name and address keeps its queue, its last status and its poller; the
    // others start afresh, their first polls spread over the interval.
    std::vector<std::unique_ptr<Bar>> old = std::move(bars_);
    bars_.clear();
    // The bars there were, by name and address, in list order: a reload of a large fleet finds
    // each one without a search through all of them.
    const auto keyOf = [](const QString& name, const FleetHost& host) {
        return QStringLiteral("%1\n%2:%3").arg(name, host.address()).arg(host.endpoint.port);
    };
    // Several bars may share a key, so each key holds a list of positions. They are taken from the
    // front, which pairs duplicates in list order.
    QHash<QString, std::deque<size_t>> oldByKey;
    for (size_t k = 0; k < old.size(); ++k)
        oldByKey[keyOf(old[k]->name(), old[k]->host())].push_back(k);
    const int intervalMs = settings_.servicePollIntervalS * 1000;
    // Counts kept bars too, so a new bar's first poll depends on its place in the whole list: with
    // 4 bars and an interval of 60 s, the bar at index 1 starts at 15 s. The product is formed in
    // 64 bits, since 60000 ms times an index of 40000 no longer fits an int.
    const int count = static_cast<int>(inventory.hosts.size());
    for (int i = 0; i < count; ++i) {
        FleetHost& host = inventory.hosts[static_cast<size_t>(i)];
        // The name saved in the store wins; a host without a record, or with an unnamed one, goes
        // by the text it was given as.
        const QString name =
            host.record && !host.record->name().isEmpty() ? host.record->name() : host.given;
        const auto same = oldByKey.find(keyOf(name, host));
        if (same != oldByKey.end() && !same->empty()) {
            // A reference into `old`: moving the bar out below leaves a null there, which tells
            // the last loop that this bar was kept.
            std::unique_ptr<Bar>& kept = old[same->front()];
            same->pop_front();
            // Name and address are the same, but the login may have changed. Later jobs are built
            // from bar.host(), so they use what was just loaded.
            kept->setHost(host);
            bars_.push_back(std::move(kept));
            continue;
        }
        auto bar = std::make_unique<Bar>(host, name);
        bar->queue().setConversationSlots(slots_.get());
        metrics_.watch(*bar);
        // Spread over the interval: bar i first asks at i/count of it.
        bar->startPolling(intervalMs, static_cast<int>(qint64(intervalMs) * i / count),
                          exchangeBoundMs());
        bars_.push_back(std::move(bar));
    }
    // A bar that left the inventory is no longer listed; the work queued for it ends first.
    for (auto& bar : old) {
        if (!bar)
            continue;
        bar->stopPolling();
        // From here Qt's object ownership takes over from the unique_ptr. A bar with an empty
        // queue can go at once; deleteLater() puts the deletion off until control is back in the
        // event loop.
        Bar* leaving = bar.release();
        if (leaving->queue().pending() == 0) {
            leaving->deleteLater();
            continue;
        }
        // Callbacks of the queued jobs point at this bar, so it stays until the queue has drained.
        // As a child of the service it is also deleted if the service goes first.
        leaving->setParent(this);
        connect(&leaving->queue(), &BarQueue::drained, leaving, &QObject::deleteLater);
    }
    // The index points into bars_, so it is rebuilt once the list is complete; until then it may
    // still name bars that are leaving.
    indexBars();
}

// All or nothing: if the load fails, the old inventory and settings stay in use. Settings not
// copied below, such as the poll interval and the exchange time-out, keep the values they had.
bool Service::reload(const InstallationSettings& settings, QString* error) {
    Inventory inventory;
    if (!loadInventory(settings, &inventory, error))
        return false;
    // Where and how it listens, and the audit log, stay as they were started.
    settings_.aliases = settings.aliases;
    settings_.defaultUserName = settings.defaultUserName;
    settings_.servicePasswordFile = settings.servicePasswordFile;
    settings_.servicePasswordScript = settings.servicePasswordScript;
    settings_.serviceTokensFile = settings.serviceTokensFile;
    settings_.servicePdudaemonClients = settings.servicePdudaemonClients;
    adopt(std::move(inventory));
    return true;
}

void Service::shutdown() {
    // Set first, because closing the listening sockets does not end connections already open:
    // handle() answers further requests on those with 503.
    stopping_ = true;
    // A lab request waiting out its delay ends now; what it queued on its bars goes on.
    for (const QPointer<LabRun>& run : labRuns_) {
        if (run)
            run->cancel(QString::fromLatin1(ErrorKind::kConnection),
                        QStringLiteral("the service stopped before the request ended"));
    }
    if (listener_) {
        // Stops new connections only. Clients already connected can still receive the answers of
        // the jobs awaited below.
        for (QTcpServer* server : listener_->servers())
            server->close();
    }
    const auto busy = [this] {
        return std::any_of(bars_.begin(), bars_.end(),
                           [](const auto& bar) { return bar->queue().pending() > 0; });
    };
    for (const auto& bar : bars_)
        bar->stopPolling();
    if (busy()) {
        // Work already queued gets two exchange bounds to end, as long as a reboot job is given.
        Awaiter awaiter(exchangeBoundMs() * 2);
        // Ties the connections to this block. It is declared after the awaiter and so destroyed
        // before it, which means no signal can reach the lambda once the awaiter it refers to is
        // gone.
        QObject context;
        for (const auto& bar : bars_) {
            connect(&bar->queue(), &BarQueue::drained, &context, [&] {
                // One drained queue is not enough; the wait ends early only when no bar has
                // pending work.
                if (!busy())
                    awaiter.finish();
            });
        }
        awaiter.wait();
    }
    // Drops whatever is still queued after the wait.
    for (const auto& bar : bars_)
        bar->queue().abandonAll();
}

// Returns the caller, or nullopt with *refusal filled in, ready to send. There are two modes: with
// a token table a known token is required even from loopback, and without one the client's address
// decides.
std::optional<Caller> Service::authenticate(const ApiRequest& request, ApiReply* refusal) const {
    // Loopback callers without a token get Operate and not Admin, so they can switch outlets but
    // not read configurations.
    if (!tokens_) {
        if (IsLoopback(request.client))
            return Caller{QStringLiteral("loopback"), Role::Operate};
        *refusal = ErrorReply(401, QString::fromLatin1(ErrorKind::kAuth),
                              QStringLiteral("only loopback clients are served without tokens"));
        return std::nullopt;
    }
    // The scheme is matched with regard to case and must be followed by a space. Further spaces
    // around the token are trimmed: "Bearer  abc " looks up "abc".
    static const QByteArray kBearer = "Bearer ";
    if (!request.authorization.startsWith(kBearer)) {
        *refusal = ErrorReply(401, QString::fromLatin1(ErrorKind::kAuth),
                              QStringLiteral("no token: send \"Authorization: Bearer TOKEN\""));
        return std::nullopt;
    }
    const std::optional<Caller> caller =
        tokens_->find(request.authorization.mid(kBearer.size()).trimmed());
    if (!caller)
        *refusal = ErrorReply(401, QString::fromLatin1(ErrorKind::kAuth),
                              QStringLiteral("the token is not known"));
    return caller;
}

// Builds the lookup tables findBar() uses. They hold plain pointers to the bars in bars_, so they
// have to be rebuilt whenever that list changes.
void Service::indexBars() {
    barIndex_ = BarIndex();
    for (const auto& bar : bars_) {
        // Counts the bars whose names differ only in case: "Rack" and "rack" share one entry with
        // a count of 2, and findBar() accepts a folded match only when the count is 1.
        BarIndex::Folded& folded = barIndex_.byFoldedName[bar->name().toCaseFolded()];
        if (folded.count++ == 0)
            folded.first = bar.get();
    }
    // In reverse, so that the first bar of a name or an address in list order is the one kept.
    for (auto it = bars_.rbegin(); it != bars_.rend(); ++it) {
        Bar* bar = it->get();
        barIndex_.byName.insert(bar->name(), bar);
        const QString address = bar->host().address();
        // A bar without an address is left out, so that an empty text cannot find it here.
        if (address.isEmpty())
            continue;
        barIndex_.byAddress.insert(address, bar);
        barIndex_.byAddress.insert(
            QStringLiteral("%1:%2").arg(address).arg(bar->host().endpoint.port), bar);
    }
}

// Tries the exact name, the name without case, the address and then an alias, so a bar's own name
// wins over an alias spelled the same. Returns null with *problem set when nothing fits; the
// caller does not own the bar.
Bar* Service::findBar(const QString& text, QString* problem) const {
    // A store name, exactly and then without regard to case, or an address (with the port).
    if (Bar* bar = barIndex_.byName.value(text))
        return bar;
    // An ambiguous name is not refused yet. "RACK", with bars "Rack" and "rack", may still be an
    // address or an alias, and only when those fail too does the last message say that it names
    // several bars.
    const BarIndex::Folded folded = barIndex_.byFoldedName.value(text.toCaseFolded());
    if (folded.count == 1)
        return folded.first;
    if (Bar* bar = barIndex_.byAddress.value(text))
        return bar;
    // An alias of one bar stands for that bar.
    QString aliasError;
    const std::optional<OutletAlias> alias = directory_.aliases.find(text, &aliasError);
    // The target is looked up as a name of its own. An alias that points at its own text is not
    // followed, since this function would then call itself with the same argument without end.
    if (alias && alias->targets.size() == 1 && alias->targets.front().bar != text)
        return findBar(alias->targets.front().bar, problem);
    // One bar is wanted here, so an alias that spans several is refused. The lab endpoint expands
    // such aliases itself before it asks for bars.
    if (alias && alias->targets.size() > 1) {
        *problem =
            QStringLiteral("the alias \"%1\" stands for outlets on %2 bars; name one of them")
                .arg(Bytes::printable(text))
                .arg(alias->targets.size());
        return nullptr;
    }
    if (!aliasError.isEmpty()) {
        *problem = aliasError;
        return nullptr;
    }
    *problem = folded.count > 1
                   ? QStringLiteral("\"%1\" names several bars; give its exact name or address")
                         .arg(Bytes::printable(text))
                   : QStringLiteral("no bar \"%1\" in the inventory").arg(Bytes::printable(text));
    return nullptr;
}

// Writes the log entry and counts the action together, so the metrics cover the same events as the
// log. `token` takes the caller's name, empty when authentication failed, and not the
// Authorization header's value.
void Service::audit(const ApiRequest& request, const QString& token, const QString& bar,
                    const QString& outlets, const QString& action, const QString& result,
                    qint64 durationMs) {
    audit_.write(AuditLog::Entry{request.client.toString(), token, bar, outlets, action, result,
                                 durationMs});
    metrics_.countAction(action, result);
}

// Routes by path, and the order decides who needs a token: the health check and the fleet page
// need none, /power goes by client address, and the metrics and API paths after that pass
// authenticate(). A route either answers here or passes `answer` on to a callback, which keeps it
// alive until the job ends.
void Service::handle(const ApiRequest& request, const AnswerPtr& answer) {
    if (stopping_) {
        answer->send(ErrorReply(503, QString::fromLatin1(ErrorKind::kConnection),
                                QStringLiteral("the service is stopping")));
        return;
    }
    const QStringList& s = request.segments;
    // HEAD takes the same routes as GET.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (s == QStringList{QStringLiteral("healthz")}) {
        answer->send(get ? JsonReply(QJsonDocument(
                               QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}))
                         : UseGetReply());
        return;
    }
    // An empty result means that the path is not one of the page's, and routing goes on.
    if (std::optional<ApiReply> page = FleetPageReply(s)) {
        answer->send(get ? *page : UseGetReply());
        return;
    }
    // Without configured client ranges the lab endpoint is switched off: the path falls through to
    // the 404 below.
    if (!s.isEmpty() && s.at(0) == QLatin1String("power") && !labClients_.empty()) {
        powerControl(request, answer);
        return;
    }
    // Prometheus scrapes /metrics with the API's tokens: any role may read it.
    const bool metrics = s == QStringList{QStringLiteral("metrics")};
    // Unknown paths get their 404 before the token is looked at, so they leave no audit entry. The
    // size is tested first because s.at(1) needs two segments.
    if (!metrics &&
        (s.size() < 2 || s.at(0) != QLatin1String("api") || s.at(1) != QLatin1String("v1"))) {
        answer->send(ErrorReply(404, QString::fromLatin1(ErrorKind::kNotFound),
                                QStringLiteral("no such endpoint")));
        return;
    }
    ApiReply refusal;
    const std::optional<Caller> caller = authenticate(request, &refusal);
    if (!caller) {
        // No action has been worked out yet, so method and path stand in its place in the audit
        // entry.
        audit(request, QString(), QString(), QString(), request.method + ' ' + request.path,
              QString::fromLatin1(ErrorKind::kAuth), 0);
        answer->send(refusal);
        return;
    }
    if (metrics) {
        if (!get)
            return answer->send(UseGetReply());
        metrics_.render(bars_, [answer](const QByteArray& text) {
            answer->send(ApiReply{200, ServiceMetrics::kContentType, text});
        });
        return;
    }
    // Drops "api" and "v1": /api/v1/bars/rack1/outlets/3/on leaves {"bars", "rack1", "outlets",
    // "3", "on"}, the five segments tested for below.
    const QStringList rest = s.mid(2);
    // Relies on the roles being declared from the weakest to the strongest. On false the refusal
    // has been audited and sent, so the caller just returns.
    const auto needRole = [&](Role role, const QString& bar, const QString& action) {
        if (caller->role >= role)
            return true;
        audit(request, caller->name, bar, QString(), action,
              QString::fromLatin1(ErrorKind::kForbidden), 0);
        answer->send(ErrorReply(403, QString::fromLatin1(ErrorKind::kForbidden),
                                QStringLiteral("the token's role %1 may not do this; it needs %2")
                                    .arg(RoleName(caller->role), RoleName(role))));
        return false;
    };
    const auto wrongMethod = [&](const char* allowed) {
        answer->send(ErrorReply(405, QString::fromLatin1(ErrorKind::kUsage),
                                QStringLiteral("use %1").arg(QLatin1String(allowed))));
    };

    if (rest == QStringList{QStringLiteral("whoami")}) {
        if (!get)
            return wrongMethod("GET");
        answer->send(JsonReply(
            QJsonDocument(QJsonObject{{QStringLiteral("name"), caller->name},
                                      {QStringLiteral("role"), RoleName(caller->role)}})));
        return;
    }
    if (rest.isEmpty() || rest.at(0) != QLatin1String("bars")) {
        answer->send(ErrorReply(404, QString::fromLatin1(ErrorKind::kNotFound),
                                QStringLiteral("no such endpoint")));
        return;
    }
    if (rest.size() == 1) {
        if (!get)
            return wrongMethod("GET");
        JsonOut array = JsonOut::Array();
        for (const auto& bar : bars_)
            array.append(bar->entry());
        answer->send(JsonReply(array));
        return;
    }
    QString problem;
    // The bar is looked up before the role is checked, so an unknown bar gives 404 whatever the
    // caller's role.
    Bar* bar = findBar(rest.at(1), &problem);
    if (!bar) {
        answer->send(ErrorReply(404, QString::fromLatin1(ErrorKind::kNotFound), problem));
        return;
    }
    if (rest.size() == 2) {
        if (!get)
            return wrongMethod("GET");
        barStatus(request, *bar, answer);
        return;
    }
    if (rest.size() == 3 && rest.at(2) == QLatin1String("configuration")) {
        if (!get)
            return wrongMethod("GET");
        // Configurations always need an admin token: they hold the bar's passwords.
        const bool admin = tokens_ && caller->role >= Role::Admin;
        // This also turns away loopback callers of a service without tokens, as tokens_ is empty
        // then.
        if (!admin) {
            audit(request, caller->name, bar->name(), QString(), QStringLiteral("configuration"),
                  QString::fromLatin1(ErrorKind::kForbidden), 0);
            answer->send(ErrorReply(403, QString::fromLatin1(ErrorKind::kForbidden),
                                    QStringLiteral("configurations need an admin token")));
            return;
        }
        configuration(request, *caller, *bar, answer);
        return;
    }
    if (rest.size() == 3 && rest.at(2) == QLatin1String("reboot")) {
        if (!post)
            return wrongMethod("POST");
        if (needRole(Role::Operate, bar->name(), QStringLiteral("reboot")))
            reboot(request, *caller, *bar, answer);
        return;
    }
    if (rest.size() == 5 && rest.at(2) == QLatin1String("outlets")) {
        if (!post)
            return wrongMethod("POST");
        if (needRole(Role::Operate, bar->name(), rest.at(4)))
            outletAction(request, *caller, *bar, rest.at(3), rest.at(4), answer);
        return;
    }
    answer->send(ErrorReply(404, QString::fromLatin1(ErrorKind::kNotFound),
                            QStringLiteral("no such endpoint")));
}

// Only "fresh=1" asks the bar itself; other values, such as "fresh=true", are answered at once
// from the bar's entry.
void Service::barStatus(const ApiRequest& request, Bar& bar, const AnswerPtr& answer) {
    if (request.query.queryItemValue(QStringLiteral("fresh")) != QLatin1String("1")) {
        answer->send(JsonReply(bar.entry()));
        return;
    }
    // The callback may run after a reload has dropped this bar from the list. The pointer still
    // holds, because adopt() keeps a leaving bar until its queue has drained.
    Bar* target = &bar;
    bar.run(std::make_unique<StatusQueryJob>(bar.host()), exchangeBoundMs(),
            [this, target, answer](const DeviceJob& job) {
                if (!job.outcome().ok()) {
                    answerJob(job, *target, answer);
                    return;
                }
                // Answered from the bar's entry and not from the job, so the reply has the same
                // form with and without "fresh".
                answer->send(JsonReply(target->entry()));
            });
}

// Turns a finished job into the reply: an error with the status of its kind, or the job's entry.
// Auditing is left to the caller, since status queries are not audited.
void Service::answerJob(const DeviceJob& job, const Bar& bar, const AnswerPtr& answer) {
    const HostOutcome& outcome = job.outcome();
    if (!outcome.ok()) {
        // Clients see an unknown outlet as kNotFound, like an unknown bar, while the audit log
        // keeps the more exact kOutlet.
        const bool outlet = outcome.kind == QLatin1String(ErrorKind::kOutlet);
        answer->send(ErrorReply(HttpStatusOfKind(outcome.kind),
                                outlet ? QString::fromLatin1(ErrorKind::kNotFound) : outcome.kind,
                                QStringLiteral("%1: %2").arg(bar.name(), outcome.error)));
        return;
    }
    JsonOut entry = HostEntry(job);
    entry.insert("host", bar.name());
    answer->send(JsonReply(entry));
}

// Checks action, outlets, delay and cycle in full before anything is queued, so a refused request
// never reaches the bar. The first problem found is audited and answered with 400.
void Service::outletAction(const ApiRequest& request, const Caller& caller, Bar& bar,
                           const QString& outlets, const QString& action, const AnswerPtr& answer) {
    const auto refuse = [&](const QString& message) {
        audit(request, caller.name, bar.name(), outlets, action,
              QString::fromLatin1(ErrorKind::kUsage), 0);
        answer->send(ErrorReply(400, QString::fromLatin1(ErrorKind::kUsage), message));
    };
    const OutletAction* known = FindOutletAction(action);
    if (!known)
        return refuse(QStringLiteral("the action \"%1\" is not on, off or cycle")
                          .arg(Bytes::printable(action)));
    OutletRequest outletRequest;
    outletRequest.action = *known;
    QString problem;
    outletRequest.outlets = OutletList::parse(outlets, &problem);
    if (!outletRequest.outlets)
        return refuse(QStringLiteral("outlets \"%1\": %2").arg(Bytes::printable(outlets), problem));
    const QUrlQuery& query = request.query;
    // Shared by both checks below. A field of the request is set only when its query item is
    // present, so otherwise OutletRequest's own defaults stand.
    int seconds = 0;
    if (query.hasQueryItem(QStringLiteral("delay"))) {
        if (!ParseSeconds(query.queryItemValue(QStringLiteral("delay")), 0,
                          OutletRequest::kMaxDelaySeconds, &seconds))
            return refuse(QStringLiteral("delay must be between 0 and %1 seconds")
                              .arg(OutletRequest::kMaxDelaySeconds));
        outletRequest.delaySeconds = seconds;
    }
    if (query.hasQueryItem(QStringLiteral("cycle"))) {
        if (!ParseSeconds(query.queryItemValue(QStringLiteral("cycle")),
                          OutletRequest::kMinCycleSeconds, OutletRequest::kMaxCycleSeconds,
                          &seconds))
            return refuse(QStringLiteral("cycle must be between %1 and %2 seconds")
                              .arg(OutletRequest::kMinCycleSeconds)
                              .arg(OutletRequest::kMaxCycleSeconds));
        outletRequest.cycleSeconds = seconds;
    }
    outletRequest.wait = query.queryItemValue(QStringLiteral("wait")) == QLatin1String("1");
    // With "wait=1" the answer is held back until the outlets have switched, so the job gets the
    // long bound; otherwise two exchange bounds are enough.
    const int boundMs = outletRequest.wait ? kMaxWaitMs : exchangeBoundMs() * 2;
    // Falls one exchange time-out before the job's bound: with 5000 ms and no wait, the bound is
    // 22000 ms and the deadline 17000 ms. That leaves room for a last exchange before the job is
    // cut off.
    outletRequest.deadline = QDeadlineTimer(boundMs - settings_.exchangeTimeoutMs);
    runAudited(request, caller, bar, std::make_unique<OutletJob>(bar.host(), outletRequest),
               boundMs, outlets, action, answer);
}

// Restarts the bar itself, so the audit entry names no outlets; power-cycling an outlet goes
// through outletAction().
void Service::reboot(const ApiRequest& request, const Caller& caller, Bar& bar,
                     const AnswerPtr& answer) {
    runAudited(request, caller, bar,
               std::make_unique<RebootJob>(bar.host(), settings_.exchangeTimeoutMs, storePath_),
               exchangeBoundMs() * 2, QString(), QStringLiteral("reboot"), answer);
}

// The common path for actions that change something: queue the job, and when it ends, audit it and
// then answer. The clock starts before queuing, so the logged duration includes the time spent
// behind other jobs.
void Service::runAudited(const ApiRequest& request, const Caller& caller, Bar& bar,
                         std::unique_ptr<DeviceJob> job, int boundMs, const QString& outlets,
                         const QString& action, const AnswerPtr& answer) {
    QElapsedTimer took;
    took.start();
    Bar* target = &bar;
    const QString token = caller.name;
    // The callback runs after the request's handler has returned, so request, name and texts are
    // captured by copy. Only the bar is held by pointer, which adopt() keeps valid until its queue
    // is empty.
    bar.run(std::move(job), boundMs,
            [this, request, token, target, outlets, action, took, answer](const DeviceJob& done) {
                audit(request, token, target->name(), outlets, action,
                      done.outcome().ok() ? QStringLiteral("ok") : done.outcome().kind,
                      took.elapsed());
                answerJob(done, *target, answer);
            });
}

// Does not use runAudited(), because a successful download is answered with the image and not with
// the job's entry. Failures still go through answerJob().
void Service::configuration(const ApiRequest& request, const Caller& caller, Bar& bar,
                            const AnswerPtr& answer) {
    QElapsedTimer took;
    took.start();
    Bar* target = &bar;
    const QString token = caller.name;
    const bool json = request.accept.contains("application/json");
    auto job = std::make_unique<ConfigurationJob>(bar.host(), settings_.exchangeTimeoutMs);
    // Taken before the job is moved into the queue, because the callback sees it only as a
    // DeviceJob and needs configuration(). Use it only inside that callback, while the job is
    // alive.
    ConfigurationJob* download = job.get();
    bar.run(std::move(job), kMaxWaitMs,
            [this, request, token, target, took, answer, json, download](const DeviceJob& job) {
                audit(request, token, target->name(), QString(), QStringLiteral("configuration"),
                      job.outcome().ok() ? QStringLiteral("ok") : job.outcome().kind,
                      took.elapsed());
                if (!job.outcome().ok()) {
                    answerJob(job, *target, answer);
                    return;
                }
                if (json) {
                    answer->send(
                        JsonReply(QJsonDocument(DescribeImage(download->configuration(), false))));
                    return;
                }
                // The name `vtrctl download` would give the file, for a browser to save it by.
                const QString fileName = ProposedFileName(download->configuration());
                // Percent-encoding lets the header carry names of any script and keeps spaces,
                // quotes and line breaks out of it: "rack 1" is sent as "rack%201".
                answer->send(ApiReply{
                    200,
                    "application/octet-stream",
                    EncodeConfigFile(download->configuration()),
                    {{"Content-Disposition",
                      "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(fileName)}}});
            });
}
