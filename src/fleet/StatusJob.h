#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

#include "fleet/DeviceJob.h"
#include "net/DeviceCommand.h"
#include "protocol/StatusResult.h"

// A job made of "C" requests through the main exchange, each answered by a status reply. A
// refused reply ends the job with exit code 1, a failed exchange with exit code 3; the store is
// never touched. The connection's objects exist only while a request runs.
class StatusJob : public DeviceJob {
    Q_OBJECT

  public:
    static constexpr const char* kRefused = "user name or password refused";

    explicit StatusJob(FleetHost host);
    ~StatusJob() override;
    // The last status the device accepted.
    const std::optional<StatusResult>& status() const { return status_; }

    // One connection at a time, and no file.
    int descriptorsInUse() const override { return 1; }
    void describe(JsonOut& entry) const override;
    QString line() const override;
    QString details() const override;

  protected:
    using Next = std::function<void(const StatusResult&)>;
    // Sends one request; `next` runs with the accepted status.
    void send(const QByteArray& request, Next next);
    void query(Next next);
    // Runs `action` after `ms` from the event loop.
    void later(int ms, std::function<void()> action);

    void timerEvent(QTimerEvent* event) override;

  private:
    void onFinished(const CommandOutcome& outcome);
    // Lets go of the command once the job has ended (it may be telling us right now).
    void dropCommand();

    std::unique_ptr<DeviceCommand> command_;
    Next next_;
    std::optional<StatusResult> status_;
    int delayTimer_ = 0;
    std::function<void()> delayed_;
};

// One status query.
class StatusQueryJob : public StatusJob {
    Q_OBJECT

  public:
    using StatusJob::StatusJob;
    void start() override {
        query([this](const StatusResult&) { succeed(); });
    }
};
