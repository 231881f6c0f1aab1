#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/StatusResult.h"

class Bar;

namespace prometheus {
struct MetricFamily;
}

// What the per-bar series of one scrape are made from: a copy of a bar's state, taken on the
// event loop's thread, so that the text can be written on another.
struct BarGauges {
    QString name;
    QString address;
    bool reachable = false;
    bool rebootPending = false;
    std::optional<double> answerAgeSeconds;
    std::optional<StatusResult> status;
    std::optional<float> rating;

    static BarGauges Of(const Bar& bar);
};

// The per-bar gauge families in the exposition format: written straight into the text, for a
// fleet of 10,000 bars in a few dozen milliseconds. A bar listed twice under one name and
// address is shown once (Prometheus refuses a scrape with a series twice).
QByteArray WriteBarGauges(const std::vector<BarGauges>& bars);
// The same series as the client library models them: what WriteBarGauges is checked against.
std::vector<prometheus::MetricFamily> DescribeBarGauges(const std::vector<BarGauges>& bars);

// What vtrd tells a Prometheus server at GET /metrics. The per-bar series are built afresh at
// each scrape from the bars' last statuses, so a bar that leaves the inventory or is renamed
// leaves nothing behind; the counters and the poll histogram are kept here, without bar labels.
class ServiceMetrics {
  public:
    // The exposition format's media type.
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    ServiceMetrics();
    ~ServiceMetrics();
    ServiceMetrics(const ServiceMetrics&) = delete;
    ServiceMetrics& operator=(const ServiceMetrics&) = delete;

    // Counts the failed jobs of the bar by kind and times its polls, for as long as it lives.
    void watch(Bar& bar);
    // Counts a finished action (on, off, cycle, reboot, configuration) with its result, "ok" or
    // an error kind; any other action name is left out, so a client cannot add series.
    void countAction(const QString& action, const QString& result);

    // Takes the series of the bars and the counters now and gives their text (the exposition
    // format) to `done`, soon, on this thread; the text is written meanwhile off the event loop.
    void render(const std::vector<std::unique_ptr<Bar>>& bars,
                std::function<void(const QByteArray&)> done) const;

  private:
    struct Kept;
    std::unique_ptr<Kept> kept_;
};
