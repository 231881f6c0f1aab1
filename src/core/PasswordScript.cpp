/*
 * Splits a command line into words without a shell, then runs them as a child process and takes
 * the first line of its output as the password. The runner gets its words through the check that
 * refuses broken and empty lines, so nothing is started for those. It then reads, closes the
 * output channel and waits for the exit, all against one deadline, and judges the line only after
 * that. A bad exit is reported before an overlong or empty line. Error texts name the program but
 * not the captured line.
 */
#include "core/PasswordScript.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>

#include "core/Bytes.h"

std::optional<QStringList> SplitCommandLine(const QString& commandLine) {
    QStringList words;
    QString word;
    // Kept apart from word.isEmpty() so that an empty quoted word counts: a '' b gives three
    // words, the middle one empty.
    bool inWord = false;
    for (int i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\\')) {
            if (++i >= commandLine.size())
                return std::nullopt;
            word += commandLine.at(i);
        } else if (c == QLatin1Char('\'')) {
            const int end = commandLine.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return std::nullopt;
            word += commandLine.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            // Starts behind the opening quote and leaves i on the closing one, which the outer
            // loop's ++i then steps over. Text right behind the quote joins the same word, so "a"b
            // gives ab.
            for (++i;; ++i) {
                if (i >= commandLine.size())
                    return std::nullopt;
                const QChar q = commandLine.at(i);
                if (q == QLatin1Char('"'))
                    break;
                // The backslash is dropped only before one of these four characters; before any
                // other it stays, so "a\n" keeps all three characters.
                if (q == QLatin1Char('\\') && i + 1 < commandLine.size() &&
                    QStringLiteral("\"\\$`").contains(commandLine.at(i + 1)))
                    ++i;
                word += commandLine.at(i);
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

std::optional<QStringList> PasswordScriptWords(const QString& commandLine, QString* error) {
    std::optional<QStringList> words = SplitCommandLine(commandLine);
    if (!words) {
        *error =
            QStringLiteral("the password script has an unclosed quote or a trailing backslash");
        return std::nullopt;
    }
    if (words->isEmpty()) {
        *error = QStringLiteral("the password script is empty");
        return std::nullopt;
    }
    return words;
}

std::optional<QString> RunPasswordScript(const QString& commandLine, QString* error,
                                         int timeoutMs) {
    std::optional<QStringList> split = PasswordScriptWords(commandLine, error);
    if (!split)
        return std::nullopt;
    QStringList words = *split;
    const QString program = words.takeFirst();
    QProcess process;
    process.setProgram(program);
    process.setArguments(words);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("the password script \"%1\" could not be started: %2")
                     .arg(Bytes::printable(program), process.errorString());
        return std::nullopt;
    }
    // Only the first line is kept, and only so much of it: a script that prints without end
    // costs no memory, and what it prints after the line is read and dropped.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray line;
    bool tooLong = false;
    for (;;) {
        // Asks for at most one byte beyond the limit. A line of 4096 bytes with its line end fills
        // those 4097 bytes and passes; 4097 bytes without a line end are too long.
        line += process.read(kMaxPasswordScriptLineBytes + 1 - line.size());
        const int end = line.indexOf('\n');
        if (end >= 0) {
            line.truncate(end);
            break;
        }
        if (line.size() > kMaxPasswordScriptLineBytes) {
            tooLong = true;
            break;
        }
        // A script that has ended may still have output in the buffer, so reading goes on until
        // that is used up. A last line without a line end is accepted this way.
        if (process.state() == QProcess::NotRunning) {
            if (process.bytesAvailable() == 0)
                break;
            continue;
        }
        if (deadline.hasExpired())
            break;
        process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    process.closeReadChannel(QProcess::StandardOutput);
    // Only what is left of the deadline is spent here. If reading used up all of it, a script
    // still running is killed at once.
    if (process.state() != QProcess::NotRunning &&
        !process.waitForFinished(static_cast<int>(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(timeoutMs);
        std::fill(line.begin(), line.end(), '\0');
        *error = QStringLiteral("the password script \"%1\" did not end within %2 s")
                     .arg(Bytes::printable(program), QString::number(timeoutMs / 1000.0));
        return std::nullopt;
    }
    // A script that printed a line and then failed gives no password: the exit code decides, not
    // the output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fill(line.begin(), line.end(), '\0');
        *error = QStringLiteral("the password script \"%1\" failed (exit code %2)")
                     .arg(Bytes::printable(program), QString::number(process.exitCode()));
        return std::nullopt;
    }
    if (tooLong) {
        std::fill(line.begin(), line.end(), '\0');
        *error = QStringLiteral(
                     "the password script \"%1\" printed more than %2 bytes without a "
                     "line end")
                     .arg(Bytes::printable(program), QString::number(kMaxPasswordScriptLineBytes));
        return std::nullopt;
    }
    // For a script that ends its lines with CR LF; a line holding nothing but the CR then counts
    // as empty.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *error = QStringLiteral("the password script \"%1\" printed no password")
                     .arg(Bytes::printable(program));
        return std::nullopt;
    }
    return QString::fromLocal8Bit(line);
}
