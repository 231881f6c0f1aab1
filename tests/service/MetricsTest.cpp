#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>
#include <map>
#include <set>

#include "devices/StoreUpdates.h"
#include "service/ServiceFixture.h"
#include "service/ServiceMetrics.h"

namespace {

// One sample of an exposition: its metric name, labels and value.
struct Sample {
    QString name;
    std::map<QString, QString> labels;
    double value = 0;
};

// Reads the samples of the text exposition format: `name{label="value",...} value` lines,
// label values with their \\, \" and \n escapes; comments and blank lines are passed over.
// A line that does not parse is a failure of the test.
std::vector<Sample> ParseExposition(const QByteArray& body) {
    static const QRegularExpression kLine(
        QStringLiteral("^([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{(.*)\\})? (\\S+)$"));
    std::vector<Sample> samples;
    for (const QByteArray& raw : body.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch match = kLine.match(line);
        EXPECT_TRUE(match.hasMatch()) << "not a sample: " << line.toStdString();
        if (!match.hasMatch())
            continue;
        Sample sample;
        sample.name = match.captured(1);
        bool number = false;
        sample.value = match.captured(4).toDouble(&number);
        if (match.captured(4) == QLatin1String("+Inf")) {
            number = true;
            sample.value = std::numeric_limits<double>::infinity();
        }
        EXPECT_TRUE(number) << line.toStdString();
        const QString labels = match.captured(3);
        int i = 0;
        while (i < labels.size()) {
            const int equals = labels.indexOf(QLatin1String("=\""), i);
            EXPECT_GT(equals, i) << line.toStdString();
            if (equals <= i)
                break;
            const QString key = labels.mid(i, equals - i);
            QString value;
            int j = equals + 2;
            for (; j < labels.size() && labels.at(j) != QLatin1Char('"'); ++j) {
                if (labels.at(j) == QLatin1Char('\\') && j + 1 < labels.size()) {
                    ++j;
                    value += labels.at(j) == QLatin1Char('n') ? QChar('\n') : labels.at(j);
                } else {
                    value += labels.at(j);
                }
            }
            sample.labels[key] = value;
            i = j + 1;
            if (i < labels.size() && labels.at(i) == QLatin1Char(','))
                ++i;
        }
        samples.push_back(std::move(sample));
    }
    return samples;
}

// The samples of `name` that carry every label of `labels`.
std::vector<Sample> Find(const std::vector<Sample>& samples, const QString& name,
                         const std::map<QString, QString>& labels = {}) {
    std::vector<Sample> found;
    for (const Sample& s : samples) {
        if (s.name != name)
            continue;
        const bool all = std::all_of(labels.begin(), labels.end(), [&](const auto& label) {
            const auto it = s.labels.find(label.first);
            return it != s.labels.end() && it->second == label.second;
        });
        if (all)
            found.push_back(s);
    }
    return found;
}

// The value of the one sample of `name` with `labels`; NaN (and a failure) when there is not
// exactly one.
double ValueOf(const std::vector<Sample>& samples, const QString& name,
               const std::map<QString, QString>& labels = {}) {
    const std::vector<Sample> found = Find(samples, name, labels);
    EXPECT_EQ(found.size(), 1u) << name.toStdString() << " with " << labels.size() << " labels";
    return found.size() == 1 ? found.front().value : std::nan("");
}

std::map<QString, QString> Bar(const char* bar) {
    return {{QStringLiteral("bar"), QString::fromLatin1(bar)}};
}

std::map<QString, QString> Outlet(const char* bar, int outlet) {
    return {{QStringLiteral("bar"), QString::fromLatin1(bar)},
            {QStringLiteral("outlet"), QString::number(outlet)}};
}

std::map<QString, QString> Input(const char* bar, const char* input) {
    return {{QStringLiteral("bar"), QString::fromLatin1(bar)},
            {QStringLiteral("input"), QString::fromLatin1(input)}};
}

// The fixture's two bars and a third, two-input one with four outlets, the first two on and the
// first one named with characters the format must escape; its store record waits for a reboot.
class MetricsTest : public ServiceTest {
  protected:
    static inline const QString kEscapedName = QStringLiteral("DB \"main\" \\1");

    void SetUp() override {
        ServiceTest::SetUp();
        SimDeviceConfig config = TestDeviceConfig(QStringLiteral("Vtr-2U20"));
        config.presentOutlets = 0x0F;
        config.outletsOn = 0x03;
        config.image.outlet(1).setName(kEscapedName);
        addBar(4, QStringLiteral("Rack C"), config);
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        MarkRebootPending(store, 2);
    }

    QByteArray scrape(const QByteArray& secret = kReadSecret) {
        const Http http = call("GET", QStringLiteral("/metrics"), secret);
        EXPECT_EQ(http.status, 200) << http.body.toStdString();
        return http.body;
    }

    // Asks every bar for its status and waits (bounded) until `ratings` input ratings have been
    // read too.
    std::vector<Sample> pollAll(size_t ratings = 4) {
        for (const char* bar : {"Rack%20A", "Rack%20B", "Rack%20C"}) {
            const Http fresh =
                call("GET", QStringLiteral("/api/v1/bars/%1?fresh=1").arg(QLatin1String(bar)));
            EXPECT_EQ(fresh.status, 200) << fresh.body.toStdString();
        }
        std::vector<Sample> samples;
        RunUntil([&] {
            samples = ParseExposition(scrape());
            return Find(samples, QStringLiteral("vtr_input_rating_amperes")).size() == ratings;
        });
        return samples;
    }
};

TEST_F(MetricsTest, ExposesEveryBarAfterAPollAndFollowsASwitch) {
    startService();
    std::vector<Sample> samples = pollAll();

    for (const char* bar : {"Rack A", "Rack B", "Rack C"}) {
        EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_up"), Bar(bar)), 1) << bar;
        EXPECT_GE(ValueOf(samples, QStringLiteral("vtr_bar_answer_age_seconds"), Bar(bar)), 0);
    }
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_bar_up"), Bar("Rack B"))
                  .front()
                  .labels.at(QStringLiteral("address")),
              "127.0.0.3");
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_reboot_pending"), Bar("Rack A")), 0);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_reboot_pending"), Bar("Rack C")), 1);

    // Outlets: every present one, with its number, name, power and code.
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_outlet_state_code"), Bar("Rack A")).size(), 8u);
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_outlet_powered"), Bar("Rack C")).size(), 4u);
    const std::vector<Sample> first =
        Find(samples, QStringLiteral("vtr_outlet_powered"), Outlet("Rack C", 1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front().labels.at(QStringLiteral("name")), kEscapedName);
    EXPECT_EQ(first.front().value, 1);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_outlet_state_code"), Outlet("Rack C", 2)),
              kOutletStateOn);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_outlet_powered"), Outlet("Rack C", 3)), 0);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_outlet_state_code"), Outlet("Rack C", 3)),
              kOutletStateOff);

    // Inputs: A always, B only on the two-input model; the ratings are the models' (15 and 20).
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_current_amperes"), Input("Rack A", "A")),
              0);
    EXPECT_TRUE(
        Find(samples, QStringLiteral("vtr_input_current_amperes"), Input("Rack A", "B")).empty());
    EXPECT_DOUBLE_EQ(
        ValueOf(samples, QStringLiteral("vtr_input_current_amperes"), Input("Rack C", "A")), 1.0);
    EXPECT_DOUBLE_EQ(
        ValueOf(samples, QStringLiteral("vtr_input_current_amperes"), Input("Rack C", "B")), 0.0);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_rating_amperes"), Input("Rack A", "A")),
              15);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_rating_amperes"), Input("Rack C", "A")),
              20);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_rating_amperes"), Input("Rack C", "B")),
              20);
    // The poller asked the first bar at once, and that took some time.
    EXPECT_GE(ValueOf(samples, QStringLiteral("vtr_poll_duration_seconds_count")), 1);
    EXPECT_GT(ValueOf(samples, QStringLiteral("vtr_poll_duration_seconds_sum")), 0);
    EXPECT_TRUE(Find(samples, QStringLiteral("vtr_actions_total")).empty());

    // Switching outlet 3 on: its series, the input's current and the action's counter follow.
    const Http on = call("POST", QStringLiteral("/api/v1/bars/Rack%20C/outlets/3/on?wait=1"));
    ASSERT_EQ(on.status, 200) << on.body.toStdString();
    samples = ParseExposition(scrape());
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_outlet_powered"), Outlet("Rack C", 3)), 1);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_outlet_state_code"), Outlet("Rack C", 3)),
              kOutletStateOn);
    EXPECT_DOUBLE_EQ(
        ValueOf(samples, QStringLiteral("vtr_input_current_amperes"), Input("Rack C", "A")), 1.5);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_actions_total"),
                      {{QStringLiteral("action"), QStringLiteral("on")},
                       {QStringLiteral("result"), QStringLiteral("ok")}}),
              1);

    // A reboot through the service clears the mark; an unknown action adds no series.
    ASSERT_EQ(call("POST", QStringLiteral("/api/v1/bars/Rack%20C/reboot")).status, 200);
    EXPECT_EQ(call("POST", QStringLiteral("/api/v1/bars/Rack%20C/outlets/1/explode")).status, 400);
    samples = ParseExposition(scrape());
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_reboot_pending"), Bar("Rack C")), 0);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_actions_total"),
                      {{QStringLiteral("action"), QStringLiteral("reboot")},
                       {QStringLiteral("result"), QStringLiteral("ok")}}),
              1);
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_actions_total")).size(), 2u);
}

TEST_F(MetricsTest, CountsErrorsByKindAndMarksTheSilentBarDown) {
    startService();
    pollAll();
    SimFaults silent;
    silent.reply = SimFaults::Reply::None;
    devices_[1]->setFaults(silent);
    EXPECT_EQ(call("GET", QStringLiteral("/api/v1/bars/Rack%20B?fresh=1")).status, 504);
    // Outlet 6 is not on the bar (a failed job); outlet 9 is on no bar (refused before any job).
    EXPECT_EQ(call("POST", QStringLiteral("/api/v1/bars/Rack%20C/outlets/6/on")).status, 404);
    EXPECT_EQ(call("POST", QStringLiteral("/api/v1/bars/Rack%20C/outlets/9/on")).status, 400);

    const std::vector<Sample> samples = ParseExposition(scrape());
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_up"), Bar("Rack B")), 0);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_up"), Bar("Rack A")), 1);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_errors_total"),
                      {{QStringLiteral("kind"), QStringLiteral("timeout")}}),
              1);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_errors_total"),
                      {{QStringLiteral("kind"), QStringLiteral("outlet")}}),
              1);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_actions_total"),
                      {{QStringLiteral("action"), QStringLiteral("on")},
                       {QStringLiteral("result"), QStringLiteral("outlet")}}),
              1);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_actions_total"),
                      {{QStringLiteral("action"), QStringLiteral("on")},
                       {QStringLiteral("result"), QStringLiteral("usage")}}),
              1);
    // Every other kind is there from the start, at 0.
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_errors_total"),
                      {{QStringLiteral("kind"), QStringLiteral("refused")}}),
              0);
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_errors_total")).size(),
              std::size(ErrorKind::kJobKinds));
    // The silent bar's last status is still shown, with its age.
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_outlet_powered"), Bar("Rack B")).size(), 8u);
}

// A login that may ask for statuses but not read the configuration: the bar has currents but no
// rating, its Header section is asked for once, and the refusal counts as no error of the bar.
TEST_F(MetricsTest, ALoginWithoutRightsToTheHeaderGivesNoRating) {
    {
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        DeviceRecord record = store.ReadDevice(1);
        record.setUserName(kUserName);
        record.setPassword(kUserPassword);
        store.WriteDevice(1, record);
    }
    startService();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(call("GET", QStringLiteral("/api/v1/bars/Rack%20B?fresh=1")).status, 200);
    pollAll(3);
    const std::vector<Sample> samples = ParseExposition(scrape());
    EXPECT_TRUE(Find(samples, QStringLiteral("vtr_input_rating_amperes"), Bar("Rack B")).empty());
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_current_amperes"), Input("Rack B", "A")),
              0);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_rating_amperes"), Input("Rack A", "A")),
              15);
    EXPECT_EQ(RequestsOf(*devices_[1]).count(QStringLiteral("G1")), 1)
        << RequestsOf(*devices_[1]).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_errors_total"),
                      {{QStringLiteral("kind"), QStringLiteral("refused")}}),
              0);

    // The list reloaded with the admin's login: the rating is read at the next answer.
    {
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        DeviceRecord record = store.ReadDevice(1);
        record.setUserName(kAdminName);
        record.setPassword(kAdminPassword);
        store.WriteDevice(1, record);
    }
    QString error;
    ASSERT_TRUE(service_->reload(settings(), &error)) << error.toStdString();
    ASSERT_EQ(call("GET", QStringLiteral("/api/v1/bars/Rack%20B?fresh=1")).status, 200);
    std::vector<Sample> after;
    RunUntil([&] {
        after = ParseExposition(scrape());
        return !Find(after, QStringLiteral("vtr_input_rating_amperes"), Bar("Rack B")).empty();
    });
    EXPECT_EQ(ValueOf(after, QStringLiteral("vtr_input_rating_amperes"), Input("Rack B", "A")), 15);
}

// The series are made from the last status at each scrape: an outlet that is renamed keeps no
// series under its old name.
TEST_F(MetricsTest, ARenamedOutletLeavesNoStaleSeries) {
    startService();
    pollAll();
    ConfigImage image = devices_[0]->image();
    const QString before = image.outlet(2).name();
    image.outlet(2).setName(QStringLiteral("Renamed"));
    devices_[0]->setImage(image);
    ASSERT_EQ(call("GET", QStringLiteral("/api/v1/bars/Rack%20A?fresh=1")).status, 200);
    const std::vector<Sample> samples = ParseExposition(scrape());
    const std::vector<Sample> outlet =
        Find(samples, QStringLiteral("vtr_outlet_state_code"), Outlet("Rack A", 2));
    ASSERT_EQ(outlet.size(), 1u);
    EXPECT_EQ(outlet.front().labels.at(QStringLiteral("name")), "Renamed");
    EXPECT_NE(before, "Renamed");
}

// A reload of the list: a renamed bar and one that left keep no series; the bar that stays keeps
// its own, and the counters go on.
TEST_F(MetricsTest, AReloadLeavesNoSeriesOfBarsRenamedOrGone) {
    startService();
    pollAll();
    ASSERT_EQ(call("POST", QStringLiteral("/api/v1/bars/Rack%20B/outlets/2/on")).status, 200);
    {
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        DeviceRecord record = store.ReadDevice(0);
        record.setName(QStringLiteral("Rack Z"));
        store.WriteDevice(0, record);
        store.DeleteDevice(2);
    }
    QString error;
    ASSERT_TRUE(service_->reload(settings(), &error)) << error.toStdString();

    std::vector<Sample> samples = ParseExposition(scrape());
    const auto barsIn = [](const std::vector<Sample>& all) {
        std::set<QString> bars;
        for (const Sample& sample : all) {
            const auto bar = sample.labels.find(QStringLiteral("bar"));
            if (bar != sample.labels.end())
                bars.insert(bar->second);
        }
        return bars;
    };
    EXPECT_EQ(barsIn(samples), (std::set<QString>{"Rack B", "Rack Z"}));
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_up"), Bar("Rack B")), 1);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_rating_amperes"), Input("Rack B", "A")),
              15);
    // (The renamed bar is a new one to the poller, which may have asked it already.)
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_bar_up"), Bar("Rack Z")).size(), 1u);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_actions_total"),
                      {{QStringLiteral("action"), QStringLiteral("on")},
                       {QStringLiteral("result"), QStringLiteral("ok")}}),
              1);

    // Asked, the renamed bar has its series under its new name, its rating read again.
    ASSERT_EQ(call("GET", QStringLiteral("/api/v1/bars/Rack%20Z?fresh=1")).status, 200);
    RunUntil([&] {
        samples = ParseExposition(scrape());
        return !Find(samples, QStringLiteral("vtr_input_rating_amperes"), Bar("Rack Z")).empty();
    });
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_bar_up"), Bar("Rack Z")), 1);
    EXPECT_EQ(Find(samples, QStringLiteral("vtr_outlet_powered"), Bar("Rack Z")).size(), 8u);
    EXPECT_EQ(ValueOf(samples, QStringLiteral("vtr_input_rating_amperes"), Input("Rack Z", "A")),
              15);
    EXPECT_EQ(barsIn(samples), (std::set<QString>{"Rack B", "Rack Z"}));
}

// Who may scrape: the API's rules.
TEST_F(MetricsTest, NeedsAReadTokenWhenTokensAreConfigured) {
    struct Case {
        bool tokens;
        QByteArray method;
        QByteArray secret;
        int status;
    };
    const Case cases[] = {
        {true, "GET", kReadSecret, 200},  {true, "GET", kAdminSecret, 200},
        {true, "GET", QByteArray(), 401}, {true, "GET", "not-a-token", 401},
        {true, "POST", kReadSecret, 405}, {false, "GET", QByteArray(), 200},
    };
    for (const bool tokens : {true, false}) {
        service_.reset();
        startService(tokens);
        for (const Case& c : cases) {
            if (c.tokens != tokens)
                continue;
            const Http http = call(c.method, QStringLiteral("/metrics"), c.secret);
            EXPECT_EQ(http.status, c.status)
                << c.method.constData() << " tokens " << tokens << " " << c.secret.constData();
            if (c.status == 200 && c.method == "GET") {
                EXPECT_TRUE(http.body.contains("# TYPE vtr_bar_up gauge")) << http.body.data();
            }
        }
    }
}

// promtool's lint of the real exposition, with two bars of one name in the list: no series may
// come twice, or Prometheus refuses the whole scrape.
TEST_F(MetricsTest, PromtoolAcceptsTheExposition) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    {
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        DeviceRecord record = store.ReadDevice(1);
        record.setName(QStringLiteral("Rack A"));
        store.WriteDevice(1, record);
    }
    startService();
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        call("GET", QStringLiteral("/api/v1/bars/%1?fresh=1").arg(QLatin1String(address)));
    call("POST", QStringLiteral("/api/v1/bars/127.0.0.2/outlets/1/on"));
    call("POST", QStringLiteral("/api/v1/bars/127.0.0.2/outlets/9/on"));
    QByteArray body;
    RunUntil([&] {
        body = scrape();
        return Find(ParseExposition(body), QStringLiteral("vtr_input_rating_amperes")).size() == 4;
    });
    std::set<std::pair<QString, std::map<QString, QString>>> series;
    for (const Sample& sample : ParseExposition(body))
        EXPECT_TRUE(series.insert({sample.name, sample.labels}).second)
            << "twice: " << sample.name.toStdString();
    EXPECT_EQ(
        Find(ParseExposition(body), QStringLiteral("vtr_outlet_powered"), Bar("Rack A")).size(),
        16u);
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    check.write(body);
    check.closeWriteChannel();
    RunUntil([&] { return check.state() == QProcess::NotRunning; });
    ASSERT_EQ(check.state(), QProcess::NotRunning);
    EXPECT_EQ(check.exitCode(), 0)
        << check.readAllStandardOutput().toStdString() << check.readAllStandardError().toStdString()
        << body.toStdString();
}

// A process of the test, stopped with SIGTERM (then killed) when the test ends, however it ends.
// The event loop runs meanwhile: the simulated bars keep answering vtrd while it stops.
class Stopping {
  public:
    explicit Stopping(QProcess& process) : process_(process) {}
    ~Stopping() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        RunUntil([&] { return process_.state() == QProcess::NotRunning; });
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

  private:
    QProcess& process_;
};

// A real Prometheus server scrapes two vtrd, each with bars of its own, with a read token and
// the alert rules loaded, and its query API returns every bar of both.
TEST_F(MetricsTest, APrometheusServerScrapesTwoVtrd) {
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (prometheus.isEmpty())
        GTEST_SKIP() << "the prometheus server is not installed (Debian package prometheus)";
    addBar(5, QStringLiteral("Rack D"), TestDeviceConfig(), QStringLiteral("second.vtrData"));
    addBar(6, QStringLiteral("Rack E"), TestDeviceConfig(QStringLiteral("Vtr-2E20")),
           QStringLiteral("second.vtrData"));
    const QProcessEnvironment env = IsolatedEnvironment(dir_.path());

    QProcess vtrd[2];
    std::vector<std::unique_ptr<Stopping>> stops;
    QStringList targets;
    const char* stores[] = {"devices.vtrData", "second.vtrData"};
    for (int i = 0; i < 2; ++i) {
        const quint16 listen = FreeLoopbackPort();
        const QString ini = QStringLiteral("vtrd%1.ini").arg(i);
        writeFile(ini, "[vtrtool]\ndevicePort = " + QByteArray::number(port_) +
                           "\ndeviceListPath = " + stores[i] +
                           "\nexchangeTimeoutMs = 3000\n[vtrd]\nlisten = 127.0.0.1:" +
                           QByteArray::number(listen) + "\ntokensFile = tokens\nauditLog = audit" +
                           QByteArray::number(i) + ".log\npollIntervalS = 1\n");
        vtrd[i].setProcessEnvironment(env);
        vtrd[i].setWorkingDirectory(dir_.path());
        vtrd[i].start(ToolPath(QStringLiteral("vtrd")), {QStringLiteral("--settings"), path(ini)});
        stops.push_back(std::make_unique<Stopping>(vtrd[i]));
        QByteArray err;
        RunUntil([&] {
            err += vtrd[i].readAllStandardError();
            return err.contains("listening") || vtrd[i].state() == QProcess::NotRunning;
        });
        ASSERT_TRUE(err.contains("listening on port " + QByteArray::number(listen)))
            << err.toStdString();
        targets << QStringLiteral("'127.0.0.1:%1'").arg(listen);
    }

    writeFile(QStringLiteral("scrape-token"), kReadSecret + "\n");
    writeFile(QStringLiteral("prometheus.yml"),
              "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
              "rule_files:\n  - '" VTR_ALERT_RULES
              "'\n"
              "scrape_configs:\n  - job_name: vtrd\n    authorization:\n"
              "      credentials_file: '" +
                  path(QStringLiteral("scrape-token")).toUtf8() +
                  "'\n    static_configs:\n      - targets: [" +
                  targets.join(QLatin1Char(',')).toUtf8() + "]\n");
    const quint16 web = FreeLoopbackPort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setWorkingDirectory(dir_.path());
    server.start(prometheus,
                 {QStringLiteral("--config.file=") + path(QStringLiteral("prometheus.yml")),
                  QStringLiteral("--storage.tsdb.path=") + path(QStringLiteral("tsdb")),
                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(web)});
    const Stopping stopServer(server);

    // Asks the server's query API for `query` until `done` accepts the result (bounded).
    QJsonArray result;
    const auto query = [&](const QString& expression, const std::function<bool()>& done) {
        RunUntil(
            [&] {
                if (server.state() == QProcess::NotRunning)
                    return true;
                QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(web));
                url.setQuery(QUrlQuery{{QStringLiteral("query"), expression}});
                QNetworkReply* reply = network_.get(QNetworkRequest(url));
                RunUntil([&] { return reply->isFinished(); }, 5000);
                result = QJsonDocument::fromJson(reply->readAll())
                             .object()
                             .value(QStringLiteral("data"))
                             .toObject()
                             .value(QStringLiteral("result"))
                             .toArray();
                reply->deleteLater();
                return done();
            },
            60000);
    };
    std::set<QString> bars;
    std::set<QString> instances;
    query(QStringLiteral("vtr_bar_up == 1"), [&] {
        bars.clear();
        instances.clear();
        for (const QJsonValue& sample : result) {
            const QJsonObject metric = sample.toObject().value(QStringLiteral("metric")).toObject();
            bars.insert(metric.value(QStringLiteral("bar")).toString());
            instances.insert(metric.value(QStringLiteral("instance")).toString());
        }
        return bars.size() == 5;
    });
    EXPECT_EQ(bars, (std::set<QString>{"Rack A", "Rack B", "Rack C", "Rack D", "Rack E"}))
        << server.readAll().right(3000).toStdString();
    EXPECT_EQ(instances.size(), 2u);

    // The ratings of both vtrd's models, for every input: Rack C and Rack E have two.
    std::map<QString, double> ratings;
    query(QStringLiteral("vtr_input_rating_amperes"), [&] {
        ratings.clear();
        for (const QJsonValue& sample : result) {
            const QJsonObject object = sample.toObject();
            const QJsonObject metric = object.value(QStringLiteral("metric")).toObject();
            ratings[metric.value(QStringLiteral("bar")).toString() +
                    metric.value(QStringLiteral("input")).toString()] =
                object.value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
        }
        return ratings.size() == 7;
    });
    EXPECT_EQ(ratings, (std::map<QString, double>{{"Rack AA", 15},
                                                  {"Rack BA", 15},
                                                  {"Rack CA", 20},
                                                  {"Rack CB", 20},
                                                  {"Rack DA", 15},
                                                  {"Rack EA", 20},
                                                  {"Rack EB", 20}}));

    // The alert rules are loaded.
    QNetworkReply* reply = network_.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/rules").arg(web))));
    RunUntil([&] { return reply->isFinished(); });
    std::set<QString> rules;
    const QJsonArray groups = QJsonDocument::fromJson(reply->readAll())
                                  .object()
                                  .value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("groups"))
                                  .toArray();
    reply->deleteLater();
    for (const QJsonValue& group : groups) {
        for (const QJsonValue& rule : group.toObject().value(QStringLiteral("rules")).toArray())
            rules.insert(rule.toObject().value(QStringLiteral("name")).toString());
    }
    EXPECT_EQ(rules, (std::set<QString>{"VtrBarNotAnswering", "VtrInputAboveRating"}));
}

// The per-bar gauges are written without the client library's serializer, which takes most of
// a second for a large fleet; they must say what the library would say of the same series.
TEST(MetricsText, TheGaugeWriterSaysWhatTheLibrarySerializerSays) {
    StatusResult two;
    two.rows = {{1, 0, QStringLiteral("Web \"front\""), 1, nullptr},
                {2, 1, QStringLiteral("back\\slash\nline"), 0, nullptr},
                {8, 2, QStringLiteral("Küche"), 5, nullptr}};
    two.currentA = 16.25f;
    two.currentB = 0.1f;
    two.hasInputB = true;
    StatusResult one;
    one.rows = {{3, 0, QString(), 1, nullptr}};
    one.currentA = std::numeric_limits<float>::quiet_NaN();  // not shown
    const std::vector<BarGauges> bars = {
        {QStringLiteral("Rack \"2\""), QStringLiteral("127.0.0.2"), true, true, 12.345, two, 16.0f},
        {QStringLiteral("Lab"), QStringLiteral("127.0.0.3"), false, false, std::nullopt, one,
         std::nullopt},
        {QStringLiteral("Lab"), QStringLiteral("127.0.0.3"), true, false, 1.0, two,
         10.0f},  // twice
        {QStringLiteral("Silent"), QString(), false, false, std::nullopt, std::nullopt, 20.0f},
    };
    const QByteArray written = WriteBarGauges(bars);
    const std::string reference = prometheus::TextSerializer().Serialize(DescribeBarGauges(bars));
    const auto key = [](const Sample& s) {
        QString text = s.name;
        for (const auto& [label, value] : s.labels)
            text += QLatin1Char('|') + label + QLatin1Char('=') + value;
        return text;
    };
    std::map<QString, double> ours;
    for (const Sample& s : ParseExposition(written))
        ours[key(s)] = s.value;
    std::map<QString, double> theirs;
    for (const Sample& s : ParseExposition(QByteArray::fromStdString(reference)))
        theirs[key(s)] = s.value;
    // Up and reboot mark of three bars (the second Lab is the first again), one age, two
    // gauges for each of four outlets, two currents (the NaN is left out) and two ratings.
    EXPECT_EQ(ours.size(), 3u + 3u + 1u + 8u + 2u + 2u);
    ASSERT_EQ(ours.size(), theirs.size()) << written.toStdString() << "\n---\n" << reference;
    for (const auto& [series, value] : theirs) {
        ASSERT_TRUE(ours.count(series)) << series.toStdString();
        EXPECT_DOUBLE_EQ(ours[series], value) << series.toStdString();
    }
    EXPECT_TRUE(ours.count(QStringLiteral(
        "vtr_outlet_state_code|address=127.0.0.2|bar=Rack \"2\"|name=back\\slash\nline|outlet=2")));
    // Every family is announced once, in the library's words.
    for (const char* line :
         {"# TYPE vtr_bar_up gauge\n", "# TYPE vtr_input_rating_amperes gauge\n",
          "# HELP vtr_outlet_powered Whether the outlet has power in its last reported state.\n"}) {
        EXPECT_EQ(written.count(line), 1) << line;
        EXPECT_NE(reference.find(line), std::string::npos) << line;
    }
}

}  // namespace
