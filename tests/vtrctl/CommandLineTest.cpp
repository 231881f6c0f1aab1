// vtrctl's own command line, before any verb runs: the version, help for a verb, and the
// nearest verb or option suggested for a mistyped one.
#include <gtest/gtest.h>

#include "support/CliRunner.h"

namespace {

// Starts vtrctl as a separate program for each command line and checks its exit code and output,
// with no device, store or settings file prepared. The shared helper passes on the caller's
// environment minus VTR_PASSWORD, so a password set in a developer's shell cannot reach a run.
// Where a text is compared whole, a change of wording, quoting or final newline in vtrctl fails
// the test.
CliResult Vtrctl(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VTR_PASSWORD"));
    return RunTool(QStringLiteral("vtrctl"), args, env);
}

TEST(CommandLine, VersionPrintsTheProjectsVersion) {
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const CliResult r = Vtrctl({QString::fromLatin1(option)});
        EXPECT_EQ(r.exitCode, 0);
        // VTR_VERSION must expand to a string literal, since it is joined to the literals on
        // either side at compile time.
        EXPECT_EQ(r.out, QByteArray("vtrctl " VTR_VERSION "\n"));
    }
}

TEST(CommandLine, HelpVerbPrintsWhatVerbHelpPrints) {
    const CliResult help = Vtrctl({"help", "status"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: vtrctl [--settings FILE] status [HOST...]"))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--timeout")) << help.out.toStdString();
    const CliResult option = Vtrctl({"status", "--help"});
    EXPECT_EQ(option.exitCode, 0);
    EXPECT_EQ(help.out, option.out);
}

TEST(CommandLine, MistypedVerbsAndOptionsSuggestTheNearest) {
    struct Case {
        QStringList args;
        const char* message;
    };
    // The closing hint depends on what was recognised: an unknown verb points to the general help,
    // an unknown option to the help of the verb before it. xyzzy and --frobnicate get no
    // suggestion, while staus, one letter short of status, does.
    const Case cases[] = {
        {{"staus", "127.0.0.1"},
         "vtrctl: unknown verb \"staus\"; did you mean \"status\"? See \"vtrctl --help\".\n"},
        {{"help", "rebot"},
         "vtrctl: unknown verb \"rebot\"; did you mean \"reboot\"? See \"vtrctl --help\".\n"},
        {{"xyzzy"}, "vtrctl: unknown verb \"xyzzy\". See \"vtrctl --help\".\n"},
        {{"status", "127.0.0.1", "--jsn"},
         "vtrctl: unknown option \"--jsn\"; did you mean \"--json\"? See \"vtrctl status "
         "--help\".\n"},
        // Two letters swapped.
        {{"status", "127.0.7.11", "--jsno"},
         "vtrctl: unknown option \"--jsno\"; did you mean \"--json\"? See \"vtrctl status "
         "--help\".\n"},
        {{"stauts", "127.0.0.1"},
         "vtrctl: unknown verb \"stauts\"; did you mean \"status\"? See \"vtrctl --help\".\n"},
        {{"cycle", "127.0.0.1", "--outlet", "1"},
         "vtrctl: unknown option \"--outlet\"; did you mean \"--outlets\"? See \"vtrctl cycle "
         "--help\".\n"},
        {{"status", "127.0.0.1", "--frobnicate"},
         "vtrctl: unknown option \"--frobnicate\". See \"vtrctl status --help\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliResult r = Vtrctl(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, QByteArray(c.message));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

}  // namespace
