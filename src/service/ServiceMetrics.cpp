/*
 * Answers a metrics scrape in two parts that end up in one text. Gauges are not kept anywhere:
 * render takes a snapshot of the bars, and the writer here turns it into exposition text by hand.
 * Counters and the poll histogram accumulate in a registry of the Prometheus library, fed by the
 * bars' signals once watch has connected them and by countAction. Bars and registry are read on
 * the caller's thread, the text is made on a pool thread from those copies, and the result is
 * queued back to the application object's thread.
 */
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
#include <charconv>
#include <cmath>
#include <set>

#include "fleet/ErrorKind.h"
#include "fleet/OutletJob.h"
#include "fleet/StatusReport.h"
#include "service/Bar.h"

namespace {

// toStdString gives UTF-8, the encoding AppendLabelValue writes too, so a name reads the same in
// both halves of the text.
std::string Text(const QString& text) {
    return text.toStdString();
}

// The power inputs a status reports, with their currents: A always, B when the bar has it.
std::vector<std::pair<const char*, float>> Inputs(const StatusResult& status) {
    // The input names are string literals, so the pointers outlive the status they are listed
    // with.
    std::vector<std::pair<const char*, float>> inputs{{"A", status.currentA}};
    if (status.hasInputB)
        inputs.emplace_back("B", status.currentB);
    return inputs;
}

// The gauge families of a bar, in the order they are written.
struct GaugeFamily {
    const char* name;
    const char* help;
};
// The values index kGaugeFamilies, so both lists must keep the same order, with kFamilyCount last.
// A new family needs its enumerator, its row at the same place and its case in EachSeries; a
// forgotten row still compiles and leaves a null name.
enum Family { kUp, kAge, kReboot, kPowered, kCode, kCurrent, kRating, kFamilyCount };
constexpr GaugeFamily kGaugeFamilies[kFamilyCount] = {
    {"vtr_bar_up", "Whether the bar answered its last poll (1) or not."},
    {"vtr_bar_answer_age_seconds", "Seconds since the bar last answered; absent until it answers."},
    {"vtr_bar_reboot_pending",
     "Whether the bar's store record carries the reboot mark: settings wait for a reboot."},
    {"vtr_outlet_powered", "Whether the outlet has power in its last reported state."},
    {"vtr_outlet_state_code", "The outlet's last reported state code (0 off, 1 on, ...)."},
    {"vtr_input_current_amperes", "The last reported current of a power input."},
    {"vtr_input_rating_amperes", "The rated current of the bar's model, for each power input."},
};

// A label of a series beyond bar and address.
struct Extra {
    const char* name;
    QString value;
};

// Calls `visit(extras, value)` for every series of `family` that `bar` has, in order: one place
// that says which series there are, for the writer and for the library's model alike.
template <typename Visit>
void EachSeries(const BarGauges& bar, Family family, Visit&& visit) {
    switch (family) {
        case kUp:
            // The list of extras lives only until this call returns, so a visitor must use or copy
            // them at once and not keep them.
            visit(std::initializer_list<Extra>{}, bar.reachable ? 1.0 : 0.0);
            return;
        case kAge:
            if (bar.answerAgeSeconds)
                visit(std::initializer_list<Extra>{}, *bar.answerAgeSeconds);
            return;
        case kReboot:
            visit(std::initializer_list<Extra>{}, bar.rebootPending ? 1.0 : 0.0);
            return;
        case kPowered:
        case kCode:
            // Without a status the bar has no outlet series at all; zeros here would read as
            // outlets that are off.
            if (!bar.status)
                return;
            for (const OutletRow& row : bar.status->rows) {
                const double value = family == kCode
                                         ? static_cast<double>(row.stateCode)
                                         : (StatusReport::Powered(row.stateCode) ? 1.0 : 0.0);
                // Number and name are both labels, so renaming an outlet ends one series and
                // begins another.
                visit(std::initializer_list<Extra>{{"outlet", QString::number(row.outlet)},
                                                   {"name", row.name}},
                      value);
            }
            return;
        case kCurrent:
        case kRating:
            if (!bar.status)
                return;
            // The status says which inputs exist, so the rating waits for a status too. The rating
            // is repeated for each input: a bar with A and B rated 16 gives two series of 16. A
            // current that is not finite is left out, while its rating still appears.
            for (const auto& [input, amperes] : Inputs(*bar.status)) {
                if (family == kCurrent && std::isfinite(amperes))
                    visit(std::initializer_list<Extra>{{"input", QLatin1String(input)}}, amperes);
                if (family == kRating && bar.rating)
                    visit(std::initializer_list<Extra>{{"input", QLatin1String(input)}},
                          *bar.rating);
            }
            return;
        case kFamilyCount:
            return;
    }
}

// The bars whose series are shown: the first of each name and address.
std::vector<const BarGauges*> Shown(const std::vector<BarGauges>& bars) {
    // The same labels twice in one scrape would be duplicate samples, which Prometheus does not
    // accept. Two bars with one name and different addresses are both kept. The result points into
    // `bars`, which must stay alive and unchanged while it is used.
    std::set<std::pair<QString, QString>> seen;
    std::vector<const BarGauges*> shown;
    for (const BarGauges& bar : bars) {
        if (seen.insert({bar.name, bar.address}).second)
            shown.push_back(&bar);
    }
    return shown;
}

// A label value as the exposition format quotes it: backslash, double quote and line end
// escaped.
void AppendLabelValue(QByteArray& out, const QString& value) {
    const auto escaped = [&out](char c) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    };
    // Plain ASCII is written straight from the characters, which spares the temporary UTF-8 array.
    const bool ascii =
        std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (const QChar c : value)
            escaped(static_cast<char>(c.unicode()));
        return;
    }
    // Escaping byte by byte works on UTF-8, because every byte of a multibyte character is 0x80 or
    // above and cannot equal a quote, backslash or line end.
    for (const char c : value.toUtf8())
        escaped(c);
}

void AppendValue(QByteArray& out, double value) {
    // The special values are written apart because to_chars spells them "nan" and "inf", not as
    // the exposition format does.
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-Inf" : "+Inf";
    } else {
        // The shortest text that reads back as the same double.
        char text[64];
        // to_chars ignores the locale and writes no terminator, hence the length taken from ptr.
        // The shortest form of a double needs at most 24 characters, so 64 cannot run out. 1.0
        // becomes "1"; a current is a float widened to double, so 0.1 A becomes
        // "0.10000000149011612".
        const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
        out.append(text, static_cast<qsizetype>(written.ptr - text));
    }
}

}  // namespace

// The values are given by position and must follow the order of the fields in BarGauges.
BarGauges BarGauges::Of(const Bar& bar) {
    return BarGauges{bar.name(),          bar.host().address(),   bar.reachable(),
                     bar.rebootPending(), bar.answerAgeSeconds(), bar.status(),
                     bar.rating()};
}

// Families are the outer loop and bars the inner one, since the format wants all samples of a
// metric together under its HELP and TYPE lines. Those two lines are written even when no bar has
// a series.
QByteArray WriteBarGauges(const std::vector<BarGauges>& bars) {
    const std::vector<const BarGauges*> shown = Shown(bars);
    std::vector<QByteArray> barLabels;
    barLabels.reserve(shown.size());
    for (const BarGauges* bar : shown) {
        // The labels every series of the bar shares are escaped once and reused. The brace stays
        // open, as in {bar="r1",address="h1", so that a series can add its extras before closing
        // it.
        QByteArray labels = "{bar=\"";
        AppendLabelValue(labels, bar->name);
        labels += "\",address=\"";
        AppendLabelValue(labels, bar->address);
        labels += '"';
        barLabels.push_back(std::move(labels));
    }
    QByteArray out;
    // An estimate to save reallocations; a bar with more text just makes the array grow.
    out.reserve(static_cast<qsizetype>(shown.size()) * 2048);
    for (int f = 0; f < kFamilyCount; ++f) {
        const GaugeFamily& family = kGaugeFamilies[f];
        out += "# HELP ";
        out += family.name;
        out += ' ';
        out += family.help;
        out += "\n# TYPE ";
        out += family.name;
        out += " gauge\n";
        for (size_t b = 0; b < shown.size(); ++b) {
            EachSeries(*shown[b], static_cast<Family>(f),
                       [&](std::initializer_list<Extra> extras, double value) {
                           out += family.name;
                           out += barLabels[b];
                           for (const Extra& extra : extras) {
                               out += ',';
                               out += extra.name;
                               out += "=\"";
                               AppendLabelValue(out, extra.value);
                               out += '"';
                           }
                           out += "} ";
                           AppendValue(out, value);
                           out += '\n';
                       });
        }
    }
    return out;
}

// Gives the same families and series in the same order as WriteBarGauges, as the library's own
// structures. Label values go in unescaped, because escaping is left to whatever serializes them.
std::vector<prometheus::MetricFamily> DescribeBarGauges(const std::vector<BarGauges>& bars) {
    std::vector<prometheus::MetricFamily> families;
    const std::vector<const BarGauges*> shown = Shown(bars);
    for (int f = 0; f < kFamilyCount; ++f) {
        prometheus::MetricFamily family{
            kGaugeFamilies[f].name, kGaugeFamilies[f].help, prometheus::MetricType::Gauge, {}};
        for (const BarGauges* bar : shown) {
            EachSeries(
                *bar, static_cast<Family>(f),
                [&](std::initializer_list<Extra> extras, double value) {
                    prometheus::ClientMetric metric;
                    metric.label = {{"bar", Text(bar->name)}, {"address", Text(bar->address)}};
                    for (const Extra& extra : extras)
                        metric.label.push_back({extra.name, Text(extra.value)});
                    metric.gauge.value = value;
                    family.metric.push_back(std::move(metric));
                });
        }
        families.push_back(std::move(family));
    }
    return families;
}

// The registry must be declared before the three references, which are initialized from it in
// member order and stay valid only as long as it lives.
struct ServiceMetrics::Kept {
    // What the bars' signals are connected through: gone with the metrics or with the bar.
    QObject context;
    prometheus::Registry registry;
    // The boundaries are inclusive upper bounds in seconds and must ascend. A poll of 0.03 s
    // counts in the 0.05 bucket and all larger ones, one of 40 s only in the implicit +Inf bucket.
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

// Add returns the existing counter when the labels are already there, so the later Add in watch
// increments the counters made here.
ServiceMetrics::ServiceMetrics() : kept_(std::make_unique<Kept>()) {
    // Every kind from the start, so that the first error of a kind is an increase.
    for (const char* kind : ErrorKind::kJobKinds)
        kept_->errors.Add({{"kind", kind}});
}

// Defined here because the destructor of unique_ptr needs the complete type of Kept.
ServiceMetrics::~ServiceMetrics() = default;

// To be called once for each bar: a second call connects again, and every job and poll would count
// twice. Jobs that end well count nothing here.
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
    // Only a fixed set of action names may become label values, because each distinct text would
    // make a new series that stays in the registry. An unknown action is not counted at all.
    const bool known = FindOutletAction(action) || action == QLatin1String("reboot") ||
                       action == QLatin1String("configuration");
    if (known)
        kept_->actions.Add({{"action", Text(action)}, {"result", Text(result)}}).Increment();
}

void ServiceMetrics::render(const std::vector<std::unique_ptr<Bar>>& bars,
                            std::function<void(const QByteArray&)> done) const {
    // Shared pointers let the task be copied without copying the data. The task holds these copies
    // and not `this`, so it does not depend on the metrics or the bars still being there when it
    // runs.
    auto counters =
        std::make_shared<std::vector<prometheus::MetricFamily>>(kept_->registry.Collect());
    auto gauges = std::make_shared<std::vector<BarGauges>>();
    gauges->reserve(bars.size());
    for (const auto& bar : bars)
        gauges->push_back(BarGauges::Of(*bar));
    // The text of a large fleet is written on a thread of the pool, and comes back to the event
    // loop's thread.
    QThreadPool::globalInstance()->start([counters, gauges, done = std::move(done)] {
        QByteArray text = WriteBarGauges(*gauges);
        const std::string kept = prometheus::TextSerializer().Serialize(*counters);
        // The two texts can simply be joined since the first ends each line with a line end, but a
        // family name must not occur in both.
        text.append(kept.data(), static_cast<qsizetype>(kept.size()));
        // Always queued, so `done` runs only when the application's event loop gets to it; what it
        // captures must still be valid then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, text] { done(text); }, Qt::QueuedConnection);
    });
}
