#include "service/ServiceMetrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <QObject>
#include <cmath>

#include "fleet/ErrorKind.h"
#include "fleet/OutletJob.h"
#include "fleet/StatusReport.h"
#include "service/Bar.h"

using prometheus::Labels;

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

// Families of gauges built for one scrape.
class Snapshot {
  public:
    prometheus::Family<prometheus::Gauge>& family(const char* name, const char* help) {
        return prometheus::BuildGauge().Name(name).Help(help).Register(registry_);
    }
    std::vector<prometheus::MetricFamily> collect() const { return registry_.Collect(); }

  private:
    prometheus::Registry registry_;
};

void Describe(Snapshot& snapshot, const std::vector<std::unique_ptr<Bar>>& bars) {
    auto& up = snapshot.family("vtr_bar_up", "Whether the bar answered its last poll (1) or not.");
    auto& age = snapshot.family("vtr_bar_answer_age_seconds",
                                "Seconds since the bar last answered; absent until it answers.");
    auto& reboot = snapshot.family(
        "vtr_bar_reboot_pending",
        "Whether the bar's store record carries the reboot mark: settings wait for a reboot.");
    auto& powered = snapshot.family("vtr_outlet_powered",
                                    "Whether the outlet has power in its last reported state.");
    auto& code = snapshot.family("vtr_outlet_state_code",
                                 "The outlet's last reported state code (0 off, 1 on, ...).");
    auto& current =
        snapshot.family("vtr_input_current_amperes", "The last reported current of a power input.");
    auto& rating = snapshot.family("vtr_input_rating_amperes",
                                   "The rated current of the bar's model, for each power input.");

    for (const auto& bar : bars) {
        const Labels barLabels{{"bar", Text(bar->name())},
                               {"address", Text(bar->host().address())}};
        up.Add(barLabels).Set(bar->reachable() ? 1 : 0);
        reboot.Add(barLabels).Set(bar->rebootPending() ? 1 : 0);
        if (const std::optional<double> seconds = bar->answerAgeSeconds())
            age.Add(barLabels).Set(*seconds);
        const std::optional<StatusResult>& status = bar->status();
        if (!status)
            continue;
        for (const OutletRow& row : status->rows) {
            const Labels outletLabels{{"bar", Text(bar->name())},
                                      {"outlet", std::to_string(row.outlet)},
                                      {"name", Text(row.name)}};
            powered.Add(outletLabels).Set(StatusReport::Powered(row.stateCode) ? 1 : 0);
            code.Add(outletLabels).Set(row.stateCode);
        }
        for (const auto& [input, amperes] : Inputs(*status)) {
            Labels inputLabels = barLabels;
            inputLabels.emplace("input", input);
            if (std::isfinite(amperes))
                current.Add(inputLabels).Set(amperes);
            if (const std::optional<float> rated = bar->rating())
                rating.Add(inputLabels).Set(*rated);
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

QByteArray ServiceMetrics::exposition(const std::vector<std::unique_ptr<Bar>>& bars) const {
    Snapshot snapshot;
    Describe(snapshot, bars);
    std::vector<prometheus::MetricFamily> families = kept_->registry.Collect();
    std::vector<prometheus::MetricFamily> perBar = snapshot.collect();
    families.insert(families.end(), perBar.begin(), perBar.end());
    const std::string text = prometheus::TextSerializer().Serialize(families);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
