#include "service/ServiceMetrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>
#include <cmath>
#include <set>

#include "fleet/ErrorKind.h"
#include "fleet/OutletJob.h"
#include "fleet/StatusReport.h"
#include "service/Bar.h"

namespace {

std::string Text(const QString& text) {
    return text.toStdString();
}

// The power inputs a status reports, with their currents: A always, B when the bar has it.
std::vector<std::pair<const char*, float>> Inputs(const StatusResult& status) {
    std::vector<std::pair<const char*, float>> inputs{{"A", status.currentA}};
    if (status.hasInputB)
        inputs.emplace_back("B", status.currentB);
    return inputs;
}

using Label = prometheus::ClientMetric::Label;

// The gauges of one scrape, made straight into the families the serializer writes: a registry
// would hash and copy every series of a large fleet twice more.
class Snapshot {
  public:
    explicit Snapshot(std::vector<prometheus::MetricFamily>& families) : families_(families) {}

    // A new family; the index to set its gauges by.
    size_t family(const char* name, const char* help) {
        families_.push_back({name, help, prometheus::MetricType::Gauge, {}});
        return families_.size() - 1;
    }
    void set(size_t family, std::vector<Label> labels, double value) {
        prometheus::ClientMetric metric;
        metric.label = std::move(labels);
        metric.gauge.value = value;
        families_[family].metric.push_back(std::move(metric));
    }

  private:
    std::vector<prometheus::MetricFamily>& families_;
};

void Describe(std::vector<prometheus::MetricFamily>& families,
              const std::vector<std::unique_ptr<Bar>>& bars) {
    Snapshot snapshot(families);
    const size_t up =
        snapshot.family("vtr_bar_up", "Whether the bar answered its last poll (1) or not.");
    const size_t age =
        snapshot.family("vtr_bar_answer_age_seconds",
                        "Seconds since the bar last answered; absent until it answers.");
    const size_t reboot = snapshot.family(
        "vtr_bar_reboot_pending",
        "Whether the bar's store record carries the reboot mark: settings wait for a reboot.");
    const size_t powered = snapshot.family(
        "vtr_outlet_powered", "Whether the outlet has power in its last reported state.");
    const size_t code = snapshot.family(
        "vtr_outlet_state_code", "The outlet's last reported state code (0 off, 1 on, ...).");
    const size_t current =
        snapshot.family("vtr_input_current_amperes", "The last reported current of a power input.");
    const size_t rating = snapshot.family(
        "vtr_input_rating_amperes", "The rated current of the bar's model, for each power input.");

    // The same series twice would make Prometheus refuse the whole scrape: a bar listed twice
    // under one name and address is shown once.
    std::set<std::pair<QString, QString>> shown;
    for (const auto& bar : bars) {
        const QString address = bar->host().address();
        if (!shown.insert({bar->name(), address}).second)
            continue;
        const std::vector<Label> barLabels{{"bar", Text(bar->name())}, {"address", Text(address)}};
        snapshot.set(up, barLabels, bar->reachable() ? 1 : 0);
        snapshot.set(reboot, barLabels, bar->rebootPending() ? 1 : 0);
        if (const std::optional<double> seconds = bar->answerAgeSeconds())
            snapshot.set(age, barLabels, *seconds);
        const std::optional<StatusResult>& status = bar->status();
        if (!status)
            continue;
        for (const OutletRow& row : status->rows) {
            std::vector<Label> outletLabels = barLabels;
            outletLabels.push_back({"outlet", std::to_string(row.outlet)});
            outletLabels.push_back({"name", Text(row.name)});
            snapshot.set(code, outletLabels, row.stateCode);
            snapshot.set(powered, std::move(outletLabels),
                         StatusReport::Powered(row.stateCode) ? 1 : 0);
        }
        for (const auto& [input, amperes] : Inputs(*status)) {
            std::vector<Label> inputLabels = barLabels;
            inputLabels.push_back({"input", input});
            if (std::isfinite(amperes))
                snapshot.set(current, inputLabels, amperes);
            if (const std::optional<float> rated = bar->rating())
                snapshot.set(rating, std::move(inputLabels), *rated);
        }
    }
}

}  // namespace

struct ServiceMetrics::Kept {
    // What the bars' signals are connected through: gone with the metrics or with the bar.
    QObject context;
    prometheus::Registry registry;
    prometheus::Histogram& pollDuration =
        prometheus::BuildHistogram()
            .Name("vtr_poll_duration_seconds")
            .Help("How long a poll of a bar took, answered or not.")
            .Register(registry)
            .Add({}, prometheus::Histogram::BucketBoundaries{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                             0.5, 1, 2.5, 5, 10, 30});
    prometheus::Family<prometheus::Counter>& errors =
        prometheus::BuildCounter()
            .Name("vtr_errors_total")
            .Help("Failed work with the bars (polls and actions), by the kind of the failure.")
            .Register(registry);
    prometheus::Family<prometheus::Counter>& actions =
        prometheus::BuildCounter()
            .Name("vtr_actions_total")
            .Help("Actions asked of the service, by action and result (ok or an error kind).")
            .Register(registry);
};

ServiceMetrics::ServiceMetrics() : kept_(std::make_unique<Kept>()) {
    // Every kind from the start, so that the first error of a kind is an increase.
    for (const char* kind : ErrorKind::kJobKinds)
        kept_->errors.Add({{"kind", kind}});
}

ServiceMetrics::~ServiceMetrics() = default;

void ServiceMetrics::watch(Bar& bar) {
    Kept* kept = kept_.get();
    QObject::connect(&bar, &Bar::jobEnded, &kept->context, [kept](const DeviceJob& job) {
        if (!job.outcome().ok())
            kept->errors.Add({{"kind", Text(job.outcome().kind)}}).Increment();
    });
    QObject::connect(&bar, &Bar::polled, &kept->context,
                     [kept](double seconds) { kept->pollDuration.Observe(seconds); });
}

void ServiceMetrics::countAction(const QString& action, const QString& result) {
    const bool known = FindOutletAction(action) || action == QLatin1String("reboot") ||
                       action == QLatin1String("configuration");
    if (known)
        kept_->actions.Add({{"action", Text(action)}, {"result", Text(result)}}).Increment();
}

void ServiceMetrics::render(const std::vector<std::unique_ptr<Bar>>& bars,
                            std::function<void(const QByteArray&)> done) const {
    auto families =
        std::make_shared<std::vector<prometheus::MetricFamily>>(kept_->registry.Collect());
    Describe(*families, bars);
    // Writing the text of a large fleet takes a good part of a second: it is done on a thread
    // of the pool, and the text comes back to the event loop's thread.
    QThreadPool::globalInstance()->start([families, done = std::move(done)] {
        const std::string text = prometheus::TextSerializer().Serialize(*families);
        const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, bytes] { done(bytes); }, Qt::QueuedConnection);
    });
}
