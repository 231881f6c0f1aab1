// The private runtime folder every program prepares when XDG_RUNTIME_DIR is unset: the folder
// checks themselves, and the programs started without the variable (as root in a plain shell).
#include "core/RuntimeFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

namespace {

constexpr char kVariable[] = "XDG_RUNTIME_DIR";

// lstat looks at the entry itself, so a link reports its own mode and not its target's. The mask
// 07777 drops the file type and keeps the permission bits with setuid, setgid and sticky. A path
// that cannot be read gives 0, which cannot pass for 0700.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Each case runs with the variable unset and puts it back afterwards.
class RuntimeFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        saved_ = qgetenv(kVariable);
        // Kept apart from the value, so that a variable set to an empty text is put back as empty
        // instead of being removed.
        hadVariable_ = qEnvironmentVariableIsSet(kVariable);
        qunsetenv(kVariable);
    }
    // gtest runs this even when a fatal assertion ends the test body early, so a value set by one
    // test does not reach the next one in the same process.
    void TearDown() override {
        if (hadVariable_)
            qputenv(kVariable, saved_);
        else
            qunsetenv(kVariable);
    }
    QString path(const QString& name) const { return scratch_.filePath(name); }

    // Made anew for each test and removed with its contents when the fixture goes.
    QTemporaryDir scratch_;
    QByteArray saved_;
    bool hadVariable_ = false;
};

TEST_F(RuntimeFolder, UsesOnlyAPrivateFolderOfThisUser) {
    struct Case {
        const char* what;
        const char* folder;
        // Brings the path into its starting state; it runs before the folder is offered.
        std::function<void(const QString& folder)> prepare;
        bool usable;
    };
    const auto nothing = [](const QString&) {};
    const Case cases[] = {
        {"missing: created", "new", nothing, true},
        {"private already", "private",
         [](const QString& f) { ASSERT_EQ(::mkdir(qPrintable(f), 0700), 0); }, true},
        {"readable by others: tightened", "open",
         [](const QString& f) {
             // A failed ASSERT leaves only this lambda: the failure is recorded, but the loop goes
             // on to the checks below.
             ASSERT_EQ(::mkdir(qPrintable(f), 0700), 0);
             // mkdir's mode is cut down by the umask, so the open mode needs its own chmod.
             ASSERT_EQ(::chmod(qPrintable(f), 0777), 0);
         },
         true},
        {"a link to a private folder", "link",
         [](const QString& f) {
             // The target would pass by itself (a folder, mode 0700, same owner), so a refusal can
             // only be due to the link.
             ASSERT_EQ(::mkdir(qPrintable(f + ".real"), 0700), 0);
             ASSERT_EQ(::symlink(qPrintable(f + ".real"), qPrintable(f)), 0);
         },
         false},
        {"a file", "file",
         [](const QString& f) {
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false},
        {"under a missing folder", "missing/runtime", nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = path(QString::fromLatin1(c.folder));
        c.prepare(folder);
        // A usable case before this one has set the variable, and a variable that is set is kept
        // without using the folder offered.
        qunsetenv(kVariable);

        EXPECT_EQ(PrepareRuntimeFolder(folder), c.usable);
        if (c.usable) {
            EXPECT_EQ(qgetenv(kVariable), QFile::encodeName(folder));
            // The mode must be exactly 0700 however the folder began: the 0777 one has been
            // tightened.
            EXPECT_EQ(ModeOf(folder), mode_t(0700));
            EXPECT_TRUE(QFileInfo(folder).isDir());
        } else {
            EXPECT_FALSE(qEnvironmentVariableIsSet(kVariable));
        }
    }
}

TEST_F(RuntimeFolder, RefusesAnotherUsersFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const QString folder = path(QStringLiteral("runtime-nobody"));
    ASSERT_EQ(::mkdir(qPrintable(folder), 0700), 0);
    // The mode is already 0700, so the owner is the only thing left to refuse.
    ASSERT_EQ(::chown(qPrintable(folder), 65534, 65534), 0);

    EXPECT_FALSE(PrepareRuntimeFolder(folder));
    EXPECT_FALSE(qEnvironmentVariableIsSet(kVariable));
    EXPECT_EQ(ModeOf(folder), mode_t(0700));  // not touched
}

TEST_F(RuntimeFolder, KeepsAVariableThatIsSetAndTakesAnEmptyOneAsUnset) {
    const QString folder = path(QStringLiteral("runtime"));
    qputenv(kVariable, "/run/user/elsewhere");
    EXPECT_TRUE(PrepareRuntimeFolder(folder));
    EXPECT_EQ(qgetenv(kVariable), QByteArray("/run/user/elsewhere"));
    // With the variable set, the folder offered is not even created.
    EXPECT_FALSE(QFileInfo::exists(folder));

    // An empty value counts as unset, so now the same folder is made and the variable points to
    // it.
    qputenv(kVariable, "");
    EXPECT_TRUE(PrepareRuntimeFolder(folder));
    EXPECT_EQ(qgetenv(kVariable), QFile::encodeName(folder));
}

TEST_F(RuntimeFolder, DefaultIsQtsOwnFallbackUnderAnExistingTemporaryFolder) {
    const QString folder = DefaultRuntimeFolder();
    EXPECT_TRUE(folder.startsWith(QDir::tempPath() + QStringLiteral("/runtime-")))
        << qPrintable(folder);
    // "/runtime-" has 9 characters; a longer result means something follows the dash.
    EXPECT_GT(folder.size(), QDir::tempPath().size() + 9);

    // A TMPDIR that does not exist leaves no folder to offer (not one at the file system root).
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // QDir::tempPath() reads TMPDIR on Unix. The checks up to the restore are EXPECTs because a
    // fatal one would return early and leave TMPDIR pointing at a missing folder; TearDown puts
    // back only the other variable.
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("missing"))));
    EXPECT_EQ(DefaultRuntimeFolder(), QString());
    EXPECT_FALSE(PrepareRuntimeFolder());
    EXPECT_FALSE(qEnvironmentVariableIsSet(kVariable));
    // Null means TMPDIR was unset, which differs from set but empty.
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
}

// The programs started without the variable print nothing on stderr (the window program used to
// print "QStandardPaths: XDG_RUNTIME_DIR not set" as its platform started) and leave the
// folder private. TMPDIR keeps the folder inside the test's own scratch folder.
TEST_F(RuntimeFolder, ProgramsStartQuietlyWithoutTheVariable) {
    const QString bin = QStringLiteral(VTR_BINARY_DIR);
    // With --help a program prints to stdout and ends by itself, so no device or window is needed.
    const struct {
        QString program;
        QStringList arguments;
    } programs[] = {
        {bin + QStringLiteral("/src/app/VtrTool"), {QStringLiteral("--help")}},
        {bin + QStringLiteral("/tools/vtrctl/vtrctl"), {QStringLiteral("--help")}},
        {bin + QStringLiteral("/tools/vtrsim/vtrsim"), {QStringLiteral("--help")}},
    };
    const QString tmp = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(kVariable));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A value from the shell that runs the tests must not reach the programs.
    env.remove(QStringLiteral("VTRTOOL_SETTINGS"));

    for (const auto& p : programs) {
        SCOPED_TRACE(qPrintable(p.program));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(p.program, p.arguments);
        // False both when the program could not be started and when 30 seconds ran out;
        // errorString() tells which.
        ASSERT_TRUE(process.waitForFinished(30000)) << qPrintable(process.errorString());
        // Checked along with the exit code, which means nothing after a crash.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
        EXPECT_FALSE(process.readAllStandardOutput().isEmpty());
    }
    // Three runs must leave one folder between them: its name may not vary from program to program
    // or from run to run.
    const QStringList made = QDir(tmp).entryList({QStringLiteral("runtime-*")}, QDir::Dirs);
    ASSERT_EQ(made.size(), 1) << qPrintable(made.join(QLatin1Char(' ')));
    EXPECT_EQ(ModeOf(QDir(tmp).filePath(made.first())), mode_t(0700));
}

}  // namespace
