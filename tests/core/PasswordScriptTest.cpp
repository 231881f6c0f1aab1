// The password script shared by vtrctl and fence_vtr: words split as a shell would without any
// expansion, and the first output line of a program run without a shell, bounded and without input.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QElapsedTimer>

#include "core/PasswordScript.h"

namespace {

TEST(SplitCommandLine, QuotesAndBackslashesWorkAsInAShellWithoutExpansion) {
    struct Case {
        const char* line;
        QStringList words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"pass  show\tbars/admin", {"pass", "show", "bars/admin"}},
        {"cat 'my pw file'", {"cat", "my pw file"}},
        {"cat \"my pw file\"", {"cat", "my pw file"}},
        {"cat my\\ pw", {"cat", "my pw"}},
        // Inside double quotes only \" \\ \$ \` are escapes; any other backslash stays.
        {R"("a\"b\\c\$d\`e\n")", {R"(a"b\c$d`e\n)"}},
        // Inside single quotes nothing is special.
        {R"('a\b"c')", {R"(a\b"c)"}},
        {R"(pre'mid'"post"\!)", {"premidpost!"}},
        {"cat ''", {"cat", ""}},
        {"echo $HOME ~ * `id` ;rm", {"echo", "$HOME", "~", "*", "`id`", ";rm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<QStringList> words = SplitCommandLine(QString::fromLatin1(c.line));
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(*words, c.words);
    }
    for (const char* broken : {"cat 'open", "cat \"open", "cat \"a\\\"", "trailing\\"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(SplitCommandLine(QString::fromLatin1(broken)).has_value());
    }
}

TEST(RunPasswordScript, TheFirstOutputLineIsThePassword) {
    struct Case {
        const char* script;
        const char* password;
    };
    const Case cases[] = {
        {"printf 'first\\nsecond\\n'", "first"},
        {"printf 'crlf\\r\\n'", "crlf"},
        {"printf 'no newline at the end'", "no newline at the end"},
        {"printf ' spaces kept \\n'", " spaces kept "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QString error;
        const std::optional<QString> password =
            RunPasswordScript(QString::fromLatin1(c.script), &error);
        ASSERT_TRUE(password.has_value()) << error.toStdString();
        EXPECT_EQ(*password, QString::fromLatin1(c.password));
    }
}

TEST(RunPasswordScript, FailuresSayWhyWithoutShowingWhatThePasswordWouldBe) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"false", "the password script \"false\" failed (exit code 1)"},
        // What a failing script printed is no message: it may be the password.
        {"sh -c 'echo Secret-1; exit 3'", "the password script \"sh\" failed (exit code 3)"},
        {"printf '\\nSecret-1\\n'", "the password script \"printf\" printed no password"},
        // Its input is empty: a script that reads it ends instead of waiting.
        {"cat", "the password script \"cat\" printed no password"},
        {"/nonexistent/pw-tool",
         "the password script \"/nonexistent/pw-tool\" could not be started"},
        {"cat 'Secret-1", "the password script has an unclosed quote or a trailing backslash"},
        {"", "the password script is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QString error;
        EXPECT_FALSE(RunPasswordScript(QString::fromLatin1(c.script), &error).has_value());
        EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.message))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Secret-1"))) << error.toStdString();
    }
}

TEST(RunPasswordScript, AScriptThatHangsIsStoppedAtTheBound) {
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(RunPasswordScript(QStringLiteral("sleep 30"), &error, 300).has_value());
    EXPECT_EQ(error, QStringLiteral("the password script \"sleep\" did not end within 0.3 s"));
    // Far below the script's own 30 s: it was killed, not waited for.
    EXPECT_LT(clock.elapsed(), 10000);
}

#ifdef VTR_SANITIZED
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The peak resident size of this process, in KiB.
long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Before the change every byte a script printed was kept until it ended: 200 MB of output made
// this process 200 MB larger, and one that printed without end grew until the bound.
TEST(RunPasswordScript, OnlyTheFirstLineIsKeptHoweverMuchTheScriptPrints) {
    const long before = PeakResidentKiB();
    QString error;
    const std::optional<QString> first = RunPasswordScript(
        QStringLiteral("sh -c 'echo Secret-1; head -c 200000000 /dev/zero; exit 0'"), &error);
    ASSERT_TRUE(first.has_value()) << error.toStdString();
    EXPECT_EQ(*first, QStringLiteral("Secret-1"));

    // A first line without end is refused, not taken whole.
    EXPECT_FALSE(RunPasswordScript(QStringLiteral("head -c 200000000 /dev/zero"), &error));
    EXPECT_EQ(error, QStringLiteral("the password script \"head\" printed more than %1 bytes "
                                    "without a line end")
                         .arg(kMaxPasswordScriptLineBytes));

    // One that prints lines without end is ended at its bound.
    EXPECT_FALSE(RunPasswordScript(QStringLiteral("yes Secret-1"), &error, 1000).has_value());
    EXPECT_EQ(error, QStringLiteral("the password script \"yes\" did not end within 1 s"));

    // AddressSanitizer holds freed memory in a quarantine of its own (256 MB), so there the peak
    // says nothing about what the code keeps.
    if (!kAddressSanitizer) {
        EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "KiB more at the peak";
    }
}

}  // namespace
