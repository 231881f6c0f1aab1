#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

// Runs one of the project's executables the way a user would, with a bounded wait.
struct CliResult {
    int exitCode = -1;
    bool crashed = false;
    bool timedOut = false;
    QByteArray out;
    QByteArray err;
};

// The system's environment with nothing of this machine's user: HOME and the XDG folders of
// settings and data lie below `folder`, and no VTRTOOL_SETTINGS names a file.
inline QProcessEnvironment IsolatedEnvironment(const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VTRTOOL_SETTINGS"));
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    return env;
}

inline QString ToolPath(const QString& name) {
    return QStringLiteral(VTR_BINARY_DIR "/tools/%1/%1").arg(name);
}

// What a process left behind once it ended; one still running when its bound passed is killed
// and marked as timed out.
inline CliResult CollectResult(QProcess& process) {
    CliResult result;
    if (process.state() != QProcess::NotRunning) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline CliResult RunTool(const QString& name, const QStringList& args,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                         const QByteArray& input = QByteArray(), int timeoutMs = 30000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(ToolPath(name), args);
    CliResult result;
    if (!process.waitForStarted(timeoutMs)) {
        result.timedOut = true;
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(timeoutMs);
    return CollectResult(process);
}

// Runs a tool while this process's event loop keeps running, so that in-process simulated
// devices and peers answer it. The wait is bounded; a process still running then is killed.
// `whileRunning` gets the process id once it has started; `prepare` may set up the process
// before it starts (e.g. send its output to a file).
inline CliResult RunToolInEventLoop(const QString& name, const QStringList& args,
                                    const QProcessEnvironment& env, const QString& workingDir,
                                    const QByteArray& input = QByteArray(), int timeoutMs = 30000,
                                    const std::function<void(qint64 pid)>& whileRunning = {},
                                    const std::function<void(QProcess&)>& prepare = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDir);
    if (prepare)
        prepare(process);
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (whileRunning)
        QObject::connect(&process, &QProcess::started, &loop,
                         [&] { whileRunning(process.processId()); });
    process.start(ToolPath(name), args);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    bound.start(timeoutMs);
    loop.exec();
    return CollectResult(process);
}
