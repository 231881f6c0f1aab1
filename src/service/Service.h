#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/Settings.h"
#include "fleet/HostResolver.h"
#include "service/AuditLog.h"
#include "service/Bar.h"
#include "service/ConversationSlots.h"
#include "service/HttpListener.h"
#include "service/LabRun.h"
#include "service/ServiceMetrics.h"
#include "service/TokenTable.h"

// The fleet service: the bars of the device list store, each with its queue and poller, behind
// an HTTP API under /api/v1. One event loop; nothing blocks it.
class Service : public QObject {
    Q_OBJECT

  public:
    struct Options {
        InstallationSettings settings;
        QString listen;     // "ADDRESS:PORT"; empty: the settings' [vtrd] listen
        QString storePath;  // empty: the settings' device list (DefaultDeviceStorePath)
        // Bars talked to at once; 0: as many as the open-file limit allows.
        int maxConversations = 0;
        // Requests a second one client address may send.
        int requestsPerSecond = HttpListener::kDefaultRequestsPerSecond;
    };

    // The bound of a switching request that waits until the outlets settle.
    static constexpr int kMaxWaitMs = 10 * 60 * 1000;

    explicit Service(QObject* parent = nullptr);
    ~Service() override;

    // Reads the tokens file, opens the audit log, loads the inventory, starts the pollers and
    // listens. Returns false and sets *error (a message for the user) when any of it fails.
    bool start(const Options& options, QString* error);
    // Reads the tokens file, the lab clients and the inventory again (the device list store with
    // `settings`' aliases and credentials), keeping the bars that are still there with their
    // queues and statuses; work in flight goes on. Where it listens, TLS and the audit log stay
    // as started. Returns false and sets *error, changing nothing, when any of it fails.
    bool reload(const InstallationSettings& settings, QString* error);
    // Stops listening and polling, lets the work in flight end within the bound of one
    // switching request, then abandons what is left: every client gets an answer.
    void shutdown();
    // The port listened on.
    quint16 port() const { return port_; }
    const std::vector<std::unique_ptr<Bar>>& bars() const { return bars_; }
    // Why the store's saved passwords were not read, when they were not.
    const QString& storeWarning() const { return directory_.storeWarning; }
    // What the service was started with that its operator should know: serving in the clear.
    const QStringList& warnings() const { return warnings_; }

  private:
    // What start and reload read.
    struct Inventory {
        std::optional<TokenTable> tokens;
        std::vector<ClientRange> labClients;
        HostDirectory directory;
        std::vector<FleetHost> hosts;
    };
    bool loadInventory(const InstallationSettings& settings, Inventory* inventory,
                       QString* error) const;
    void adopt(Inventory inventory);

    void handle(const ApiRequest& request, const AnswerPtr& answer);
    // The lab endpoint: GET or HEAD /power/control/on|off|reboot with hostname=BAR&port=OUTLETS
    // or alias=ALIAS, and delay=SECONDS; answered in plain text once the outlets have switched.
    void powerControl(const ApiRequest& request, const AnswerPtr& answer);
    std::optional<Caller> authenticate(const ApiRequest& request, ApiReply* refusal) const;
    Bar* findBar(const QString& text, QString* problem) const;
    // Makes the index findBar reads, after the inventory changed.
    void indexBars();

    void barStatus(const ApiRequest& request, Bar& bar, const AnswerPtr& answer);
    void outletAction(const ApiRequest& request, const Caller& caller, Bar& bar,
                      const QString& outlets, const QString& action, const AnswerPtr& answer);
    void reboot(const ApiRequest& request, const Caller& caller, Bar& bar, const AnswerPtr& answer);
    // The bar's whole configuration as `vtrctl download` writes it, or described as JSON.
    void configuration(const ApiRequest& request, const Caller& caller, Bar& bar,
                       const AnswerPtr& answer);
    // Runs a switching job on the bar's queue; its end is written to the audit log and answered.
    void runAudited(const ApiRequest& request, const Caller& caller, Bar& bar,
                    std::unique_ptr<DeviceJob> job, int boundMs, const QString& outlets,
                    const QString& action, const AnswerPtr& answer);
    // Answers the end of a job: its entry, or its error with the HTTP code of its kind.
    void answerJob(const DeviceJob& job, const Bar& bar, const AnswerPtr& answer);
    void audit(const ApiRequest& request, const QString& token, const QString& bar,
               const QString& outlets, const QString& action, const QString& result,
               qint64 durationMs);

    // How long one exchange with a bar may take, and a status query as a whole.
    int exchangeBoundMs() const;

    InstallationSettings settings_;
    QString storePath_;
    std::optional<TokenTable> tokens_;
    AuditLog audit_;
    ServiceMetrics metrics_;
    HostDirectory directory_;
    std::unique_ptr<ConversationSlots> slots_;
    std::vector<std::unique_ptr<Bar>> bars_;
    // The bars by name, by name without regard to case (how many, and the first) and by address
    // and ADDRESS:PORT: a request finds its bar without a search through every bar.
    struct BarIndex {
        struct Folded {
            int count = 0;
            Bar* first = nullptr;
        };
        QHash<QString, Bar*> byName;
        QHash<QString, Folded> byFoldedName;
        QHash<QString, Bar*> byAddress;
    };
    BarIndex barIndex_;
    std::vector<ClientRange> labClients_;
    std::vector<QPointer<LabRun>> labRuns_;
    std::unique_ptr<HttpListener> listener_;
    quint16 port_ = 0;
    bool stopping_ = false;
    QStringList warnings_;
};

// An error answer: {"error": {"kind", "message"}} with its HTTP status.
ApiReply ErrorReply(int status, const QString& kind, const QString& message);
// The longest delay the lab endpoint takes, in seconds.
constexpr int kMaxLabDelaySeconds = 600;
// The delay of a lab reboot when the request names none: off, 5 seconds, on.
constexpr int kDefaultLabRebootDelaySeconds = 5;

// The HTTP status that goes with a failed job's kind.
int HttpStatusOfKind(const QString& kind);
