// Where VtrTool's window opens: the rule for a saved position, the state file's place, and a
// fixed-size window closed and opened again on the offscreen platform.
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>

namespace {

// A window the size of the main window, fixed as its size is.
constexpr QSize kWindowSize(602, 560);

TEST(WindowPlacement, KeepsASavedPlaceOnlyWhileItsTopEdgeIsOnAScreen) {
    const QRect primary(0, 0, 1920, 1040);    // a taskbar below
    const QRect second(1920, 0, 1280, 1024);  // a smaller screen to the right
    const QList<QRect> screens{primary, second};
    const QPoint centred(659, 240);
    // The cases pin both limits from each side. At x = -502 the 602 wide window still shows 100
    // pixels and stays; at -503 it shows 99 and is centred. At y = 1008 there are 32 pixels left
    // above the bottom at 1040, which is enough, while 1009 leaves 31. On the second screen, 1000
    // leaves only 24 of its 1024. The x of 3300 lies beyond both screens, which end at 3200.
    const struct {
        const char* what;
        std::optional<QPoint> saved;
        QPoint expected;
    } cases[] = {
        {"nothing saved", std::nullopt, centred},
        {"on the primary screen", QPoint(100, 200), QPoint(100, 200)},
        {"on the second screen", QPoint(2000, 100), QPoint(2000, 100)},
        {"across both screens", QPoint(1800, 100), QPoint(1800, 100)},
        {"a screen that is gone", QPoint(3300, 100), centred},
        {"far away", QPoint(50000, -50000), centred},
        {"mostly off the left, 100 pixels left", QPoint(-502, 10), QPoint(-502, 10)},
        {"off the left but 99 pixels", QPoint(-503, 10), centred},
        {"title bar above the top", QPoint(100, -1), centred},
        {"only the title bar above the bottom", QPoint(100, 1008), QPoint(100, 1008)},
        {"title bar cut by the bottom", QPoint(100, 1009), centred},
        {"below the smaller screen's bottom", QPoint(2000, 1000), centred},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowPlacement::choose(c.saved, kWindowSize, screens, primary), c.expected);
    }
}

TEST(WindowPlacement, StateFileIsInTheUsersStateFolder) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // An unset variable and an empty one both read as empty text, so this flag is needed to
    // restore the right one.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    const QString home = QDir::homePath() + QStringLiteral("/.local/state/vtrtool/window.ini");
    const struct {
        const char* value;  // nullptr: unset
        QString expected;
    } cases[] = {
        {nullptr, home},
        {"", home},
        {"/var/tmp/state", QStringLiteral("/var/tmp/state/vtrtool/window.ini")},
        // Relative to the working folder: ignored, as the convention says.
        {"state", home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            qputenv("XDG_STATE_HOME", c.value);
        else
            qunsetenv("XDG_STATE_HOME");
        // EXPECT rather than ASSERT: a failure must not skip the restoring below, or later tests
        // in this process would see the changed variable.
        EXPECT_EQ(WindowPlacement::defaultStateFile(), c.expected);
    }
    if (wasSet)
        qputenv("XDG_STATE_HOME", saved);
    else
        qunsetenv("XDG_STATE_HOME");
}

class WindowPlacementOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
        screen_ = QGuiApplication::primaryScreen()->availableGeometry();
        // The centre of a QRect is rounded down to whole pixels. For an area of 1920 by 1040 this
        // gives 959 - 300 = 659 and 519 - 279 = 240, the centred point used in the first test.
        centred_ = screen_.center() - QRect(QPoint(), kWindowSize).center();
    }
    // Neither folder of this path exists in a new scratch folder, so the first save has to create
    // both.
    QString stateFile() const {
        return scratch_.filePath(QStringLiteral("state/vtrtool/window.ini"));
    }

    // Opens a window as VtrTool does, returns where it opened, and moves it to `moveTo` (if any)
    // before it closes.
    QPoint openAndClose(const std::optional<QPoint>& moveTo = std::nullopt) {
        QMainWindow window;
        window.setFixedSize(kWindowSize);
        WindowPlacement placement(stateFile());
        // The placement must manage the window before it is shown, since the opening position is
        // read right after show(). The place is expected on disk once close() returns.
        placement.manage(window);
        window.show();
        const QPoint opened = window.pos();
        if (moveTo)
            window.move(*moveTo);
        window.close();
        return opened;
    }
    void writeState(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(stateFile()).absolutePath()));
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when `file` goes out of scope, so the state is complete
        // for the next reader.
        file.write(text);
    }

    QTemporaryDir scratch_;
    QRect screen_;
    QPoint centred_;
};

TEST_F(WindowPlacementOnScreen, OpensWhereItWasClosed) {
    // Each call returns where the window opened and leaves its new place for the next: centred,
    // then (30, 20), then (50, 10). The last call does not move the window, so (50, 10) is saved
    // again.
    EXPECT_EQ(openAndClose(QPoint(30, 20)), centred_);  // the first start
    ASSERT_TRUE(QFileInfo(stateFile()).isFile());
    // The function stat() hides the type of the same name, so `struct` is required here.
    struct stat info {};
    ASSERT_EQ(::stat(qPrintable(QFileInfo(stateFile()).absolutePath()), &info), 0);
    // The mask drops the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(openAndClose(QPoint(50, 10)), QPoint(30, 20));
    EXPECT_EQ(openAndClose(), QPoint(50, 10));
    EXPECT_EQ(WindowPlacement(stateFile()).load(), QPoint(50, 10));
}

TEST_F(WindowPlacementOnScreen, OpensCentredWhenTheSavedPlaceIsUnusable) {
    // The last state starts with a zero byte, so its length of 10 is given; otherwise the text
    // would end before its first byte.
    const struct {
        const char* what;
        QByteArray state;
    } cases[] = {
        {"off every screen", "[mainWindow]\nx=5000\ny=5000\n"},
        {"not numbers", "[mainWindow]\nx=left\ny=top\n"},
        {"one coordinate", "[mainWindow]\nx=10\n"},
        {"not a settings file", QByteArray("\x00\xff\x13garbage", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeState(c.state);
        // Every case overwrites the file the one before left behind, and the move to (40, 30)
        // proves that a bad file does not stop the next save.
        EXPECT_EQ(openAndClose(QPoint(40, 30)), centred_);
        EXPECT_EQ(WindowPlacement(stateFile()).load(), QPoint(40, 30));  // replaced at close
    }
}

TEST_F(WindowPlacementOnScreen, AStateFileThatCannotBeWrittenOnlyCostsThePlace) {
    // The state folder's parent is a file: nothing can be made there.
    QFile blocker(scratch_.filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(WindowPlacement(stateFile()).save(QPoint(1, 2)));
    // The move to (40, 30) cannot be stored, so the second window opens centred as well.
    EXPECT_EQ(openAndClose(QPoint(40, 30)), centred_);
    EXPECT_EQ(openAndClose(), centred_);
}

}  // namespace
