/*
 * Drives FileDialog through its test hook instead of a user. Queued paths and cancels answer the
 * open and save calls in order, and each call is recorded as a request that the tests read back.
 * The queue, the record and the initial folder are shared between tests, so the fixture restarts
 * the hook and sets the folder around each one. The filter conversion takes a string and returns
 * one, so it is tested without the fixture.
 */
#include <gtest/gtest.h>

#include "widgets/FileDialog.h"

namespace {

const QString kFilter = QStringLiteral("Voltaro Configuration Files (*.vtrcfg)|*.vtrcfg");

// Only the title must be given; an empty folder makes the dialog fall back to the initial folder,
// as the first request below shows.
FileDialog::Options options(const QString& title, const QString& folder = QString(),
                            const QString& fileName = QString(),
                            const QString& defaultSuffix = QString()) {
    FileDialog::Options o;
    o.title = title;
    o.filter = kFilter;
    o.folder = folder;
    o.fileName = fileName;
    o.defaultSuffix = defaultSuffix;
    return o;
}

class FileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FileDialog::disableTestHook();
        FileDialog::enableTestHook();
        FileDialog::setInitialFolder(QStringLiteral("/home/admin/Documents"));
    }
    void TearDown() override {
        FileDialog::setInitialFolder(QString());
        FileDialog::disableTestHook();
        FileDialog::enableTestHook();
    }
};

TEST_F(FileDialogTest, AnswersFromTheQueueAndRecordsEachRequest) {
    FileDialog::setNextPath(QStringLiteral("/tmp/a.vtrcfg"));
    FileDialog::setNextCancel();

    EXPECT_EQ(FileDialog::getOpenFileName(options(QStringLiteral("Open"))),
              QStringLiteral("/tmp/a.vtrcfg"));
    // This call meets the queued cancel, so its answer is empty, yet it is still recorded as a
    // request.
    EXPECT_EQ(FileDialog::getSaveFileName(
                  options(QStringLiteral("SaveAs"), QStringLiteral("/srv"), QStringLiteral("x"))),
              QString());
    // Nothing queued: the user cancelled.
    EXPECT_EQ(FileDialog::getOpenFileName(options(QStringLiteral("Open"))), QString());
    // Two cancels later the last name is still the one picked first: cancelling does not overwrite
    // it.
    EXPECT_EQ(FileDialog::lastFileName(), QStringLiteral("/tmp/a.vtrcfg"));

    const QList<FileDialog::Request>& requests = FileDialog::requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).mode, FileDialog::Mode::Open);
    EXPECT_EQ(requests.at(0).options.title, QStringLiteral("Open"));
    EXPECT_EQ(requests.at(0).options.filter, kFilter);
    EXPECT_EQ(requests.at(0).options.folder, QStringLiteral("/home/admin/Documents"));
    EXPECT_EQ(requests.at(1).mode, FileDialog::Mode::Save);
    EXPECT_EQ(requests.at(1).options.folder, QStringLiteral("/srv"));
    EXPECT_EQ(requests.at(1).options.fileName, QStringLiteral("x"));
}

TEST_F(FileDialogTest, TheDefaultSuffixCompletesANameWithoutExtension) {
    const FileDialog::Options save =
        options(QStringLiteral("Save"), QString(), QString(), QStringLiteral("vtrcfg"));
    FileDialog::setNextPath(QStringLiteral("/tmp/bar"));
    // This name already has an extension, so the suffix is not added, although it differs from
    // vtrcfg.
    FileDialog::setNextPath(QStringLiteral("/tmp/bar.old"));
    EXPECT_EQ(FileDialog::getSaveFileName(save), QStringLiteral("/tmp/bar.vtrcfg"));
    EXPECT_EQ(FileDialog::getSaveFileName(save), QStringLiteral("/tmp/bar.old"));
}

// A name followed by its pattern becomes the name with the pattern in brackets; semicolons between
// patterns become spaces, and pairs are joined by two semicolons. A name that already shows its
// pattern does not get it twice, and text without a pipe passes unchanged.
TEST(FileDialogFilter, PipeSeparatedPairsBecomeToolkitFilters) {
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"Voltaro Configuration Files (*.vtrcfg)|*.vtrcfg",
         "Voltaro Configuration Files (*.vtrcfg)"},
        {"Configs|*.vtrcfg|All|*.*", "Configs (*.vtrcfg);;All (*.*)"},
        {"Old|*.cfg;*.bak", "Old (*.cfg *.bak)"},
        {"Images (*.png);;All (*)", "Images (*.png);;All (*)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileDialog::toolkitFilter(QString::fromLatin1(c.given)),
                  QString::fromLatin1(c.expected))
            << c.given;
    }
}

}  // namespace
