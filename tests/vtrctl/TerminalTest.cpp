// vtrctl on a terminal (a pseudo-terminal the test holds): Ctrl-C at the password prompt gives
// the echo back, Ctrl-C ends a progress line, and a finished download's progress shows 100 %.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <cstdlib>
#include <vector>

#include "CliDeviceFixture.h"

namespace {

// vtrctl running with a pseudo-terminal as its controlling terminal and standard streams.
class TerminalRun {
  public:
    // On any failure the constructor returns early with slave_ still -1, so valid() reports it;
    // tests check valid() before calling start().
    TerminalRun() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's own controlling
        // terminal, which would expose the test itself to the Ctrl-C it types.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        // ptsname returns a static buffer that a later call may overwrite, so the name is copied
        // into a QByteArray.
        slaveName_ = ptsname(master_);
        // Held open by the test, so the terminal's settings can be read after vtrctl ends.
        slave_ = open(slaveName_.constData(), O_RDWR | O_NOCTTY);
    }
    ~TerminalRun() {
        // Once awaitExit has reaped the child, its pid may belong to another process, so exited_
        // stops the kill here.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }

    bool valid() const { return master_ >= 0 && slave_ >= 0; }

    bool start(const QStringList& args, const QProcessEnvironment& env) {
        // Everything the child needs is made before fork: after it only exec-safe calls run.
        std::vector<QByteArray> argStore{ToolPath(QStringLiteral("vtrctl")).toLocal8Bit()};
        for (const QString& a : args)
            argStore.push_back(a.toLocal8Bit());
        std::vector<QByteArray> envStore;
        for (const QString& e : env.toStringList())
            envStore.push_back(e.toLocal8Bit());
        // These arrays only point into argStore and envStore, which must therefore stay alive
        // until execve. Both need the closing null pointer that execve uses to find their end.
        std::vector<char*> argv, envp;
        for (QByteArray& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (QByteArray& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray slaveName = slaveName_;

        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            // A new session has no controlling terminal yet. The open below, without O_NOCTTY,
            // makes the slave side that terminal, so a typed Ctrl-C turns into SIGINT for vtrctl.
            setsid();
            const int tty = open(slaveName.constData(), O_RDWR);  // the controlling terminal
            if (tty < 0)
                _exit(127);
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
            execve(argv[0], argv.data(), envp.data());
            // Reached only when execve failed. _exit skips the exit handlers and buffered output
            // inherited from the test process; awaitExit then returns 127.
            _exit(127);
        }
        return true;
    }

    // Runs the event loop (the simulated devices answer from it) until the terminal has shown
    // `wanted` or `timeoutMs` passed.
    bool awaitOutput(const QByteArray& wanted, int timeoutMs = 10000) {
        QEventLoop loop;
        QSocketNotifier notifier(master_, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
            // One activation reads at most 512 bytes; if more is waiting, the notifier fires
            // again. The search runs over the whole of output_, so text split between two reads is
            // still found.
            char buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0)
                output_.append(buffer, static_cast<int>(n));
            else
                notifier.setEnabled(false);
            if (output_.contains(wanted) || n <= 0)
                loop.quit();
        });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        // output_ keeps everything since the start, so text that an earlier call already read is
        // accepted at once, without entering the loop.
        if (!output_.contains(wanted)) {
            bound.start(timeoutMs);
            loop.exec();
        }
        return output_.contains(wanted);
    }

    // Waits (with the event loop running) for vtrctl to end; its exit code, or -1.
    int awaitExit(int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        // Polls with WNOHANG in steps of 20 ms, because a blocking waitpid would stop the
        // simulated devices that vtrctl may be waiting for. The terminal is not read meanwhile;
        // drain() fetches the rest after the end.
        while (clock.elapsed() < timeoutMs) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                drain();
                // An end by signal gives -1, as a time-out does. An expected 130 therefore shows
                // that vtrctl caught Ctrl-C and exited by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return -1;
    }

    // Bytes written to the master side arrive as if typed at the keyboard. A failed ASSERT leaves
    // only this helper, not the calling test.
    void type(const QByteArray& keys) {
        ASSERT_EQ(write(master_, keys.constData(), keys.size()), keys.size());
    }

    bool echoOn() const {
        termios settings{};
        // A failed tcgetattr also reads as echo off, so a true result is the stronger evidence.
        return tcgetattr(slave_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    const QByteArray& output() const { return output_; }

  private:
    // slave_ stays open in the test, so the master side does not report an end when vtrctl exits.
    // Without O_NONBLOCK the last read would hang.
    void drain() {
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        char buffer[512];
        ssize_t n = 0;
        while ((n = read(master_, buffer, sizeof buffer)) > 0)
            output_.append(buffer, static_cast<int>(n));
    }

    int master_ = -1;
    int slave_ = -1;
    QByteArray slaveName_;
    pid_t pid_ = -1;
    bool exited_ = false;
    QByteArray output_;
};

class TerminalUse : public CliDeviceTest {
  protected:
    QStringList args(const QString& verb, const QStringList& rest) const {
        return QStringList{QStringLiteral("--settings"), settingsPath_, verb} + rest +
               QStringList{QStringLiteral("--store"), storePath()};
    }
};

TEST_F(TerminalUse, CtrlCAtThePasswordPromptGivesTheEchoBack) {
    addDevice(2);
    TerminalRun terminal;
    ASSERT_TRUE(terminal.valid());
    // Establishes that the echo was on at first; otherwise finding it on at the end would prove
    // nothing.
    ASSERT_TRUE(terminal.echoOn());
    ASSERT_TRUE(terminal.start(args(QStringLiteral("status"), {address(2), "-u", kAdminName}),
                               environment(QString())));
    ASSERT_TRUE(terminal.awaitOutput("Password for ")) << terminal.output().toStdString();
    EXPECT_FALSE(terminal.echoOn());
    terminal.type("\x03");  // Ctrl-C
    // 130 is 128 + 2, the shells' convention for a program ended by SIGINT.
    EXPECT_EQ(terminal.awaitExit(), 130) << terminal.output().toStdString();
    EXPECT_TRUE(terminal.echoOn());
    EXPECT_TRUE(terminal.output().endsWith("\n")) << terminal.output().toStdString();
    // The prompt was cancelled before any request reached the device.
    EXPECT_TRUE(sim_.device(0).log().isEmpty());
}

TEST_F(TerminalUse, CtrlCEndsTheProgressLine) {
    // 60 requests at 100 ms each leave ample time to type Ctrl-C in the middle of the download.
    addDevice(2, [](SimDeviceConfig& c) { c.faults.replyDelayMs = 100; });  // 6 s in all
    TerminalRun terminal;
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.start(
        args(QStringLiteral("download"),
             {address(2), "-u", kAdminName, "-o", dir_.filePath(QStringLiteral("cut.vtrcfg"))}),
        environment()));
    // An outlet name on the progress line shows that the transfer is under way, so the Ctrl-C
    // below interrupts it rather than the login.
    ASSERT_TRUE(terminal.awaitOutput("Outlet")) << terminal.output().toStdString();
    terminal.type("\x03");
    EXPECT_EQ(terminal.awaitExit(), 130) << terminal.output().toStdString();
    // The progress line was ended: whatever the shell prints next starts on a line of its own.
    EXPECT_TRUE(terminal.output().endsWith("\n")) << terminal.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("cut.vtrcfg"))));
}

TEST_F(TerminalUse, ProgressOfAFinishedDownloadReaches100Percent) {
    addDevice(2);
    TerminalRun terminal;
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.start(
        args(QStringLiteral("download"),
             {address(2), "-u", kAdminName, "-o", dir_.filePath(QStringLiteral("all.vtrcfg"))}),
        environment()));
    ASSERT_TRUE(terminal.awaitOutput("saved to")) << terminal.output().toStdString();
    EXPECT_EQ(terminal.awaitExit(), 0);
    EXPECT_TRUE(terminal.output().contains("Downloading from 127.0.0.2: 100%  done"))
        << terminal.output().toStdString();
    // 59 of 60 requests make about 98 %, so a plain count of requests has no step that reads 99 %.
    EXPECT_FALSE(terminal.output().contains("99%")) << terminal.output().toStdString();
}

}  // namespace
