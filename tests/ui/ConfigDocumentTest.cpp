// The configuration being edited, without widgets: baselines, page marks and the upload
// selection that the tracker owns and the upload dialog only shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>

#include "config/ModelCatalogue.h"
#include "core/Settings.h"
#include "ui/TuploadDLG.h"
#include "ui/setup/ConfigDocument.h"

namespace {

QList<int> TickedBoxes(const UploadPlan::Selection& selection) {
    QList<int> boxes;
    for (int box = 1; box <= UploadPlan::kBoxCount; ++box)
        if (selection.boxTicked(box))
            boxes << box;
    return boxes;
}

class ConfigDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeNewConfiguration(document.working(), ModelByTag(0), InstallationSettings());
        document.startBaseline(QStringLiteral("a.vtrcfg"));
    }
    // An edit of the Telnet Server page's section, as the page stores it.
    void editTelnet(quint16 port) {
        document.working().telnetServer().setPort(port);
        document.tracker().RefreshPageMark(kTelnetPage);
    }
    static constexpr int kTelnetPage = 6;  // upload box 7

    ConfigDocument document;
};

TEST_F(ConfigDocumentTest, TheSelectionFollowsMarksAndTheUsersClicksUntilTheNextBaseline) {
    ChangeTracker& tracker = document.tracker();
    QSignalSpy boxes(&tracker, &ChangeTracker::uploadBoxChanged);

    editTelnet(600);  // page 6, box 7
    EXPECT_TRUE(tracker.isMarked(kTelnetPage));
    EXPECT_EQ(TickedBoxes(tracker.uploadSelection()), QList<int>{7});

    // The user also sends the Device section, and leaves Telnet out for now.
    tracker.setUploadBox(1, true);
    tracker.setUploadBox(7, false);
    EXPECT_EQ(TickedBoxes(tracker.uploadSelection()), QList<int>{1});
    EXPECT_TRUE(tracker.isMarked(kTelnetPage)) << "a cleared box keeps the page's mark";

    // A further edit of the page ticks its box again; one signal per real change.
    boxes.clear();
    editTelnet(601);
    EXPECT_EQ(TickedBoxes(tracker.uploadSelection()), (QList<int>{1, 7}));
    ASSERT_EQ(boxes.size(), 1);
    editTelnet(601);
    EXPECT_EQ(boxes.size(), 1);

    // Back to the reference value: mark and box go, the Device box stays.
    editTelnet(document.reference().telnetServer().port());
    EXPECT_FALSE(tracker.isMarked(kTelnetPage));
    EXPECT_EQ(TickedBoxes(tracker.uploadSelection()), QList<int>{1});

    // Boxes beyond 1..13 are ignored.
    tracker.setUploadBox(0, true);
    tracker.setUploadBox(14, true);
    EXPECT_EQ(TickedBoxes(tracker.uploadSelection()), QList<int>{1});

    editTelnet(602);
    document.saved(QStringLiteral("b.vtrcfg"));
    EXPECT_FALSE(document.hasUnsavedEdits());
    EXPECT_EQ(TickedBoxes(tracker.uploadSelection()), (QList<int>{1, 7}))
        << "a save keeps what the next upload sends";
    EXPECT_EQ(document.fileName(), QStringLiteral("b.vtrcfg"));

    document.startBaseline(QString());
    EXPECT_TRUE(tracker.uploadSelection().isEmpty());
}

TEST_F(ConfigDocumentTest, AnUploadMakesItsSectionsTheReferenceAndKeepsTheOthersMarked) {
    editTelnet(600);
    document.working().device().setBaudRate(document.reference().device().baudRate() + 1);
    document.baudRateFlag() = true;
    document.tracker().RefreshPageMark(0);
    ASSERT_TRUE(document.tracker().isMarked(0));

    document.sectionsUploaded({kTelnetServerSection});
    EXPECT_FALSE(document.tracker().isMarked(kTelnetPage));
    EXPECT_TRUE(document.working().sectionEquals(document.reference(), kTelnetServerSection));
    EXPECT_TRUE(document.tracker().isMarked(0));
    EXPECT_TRUE(document.baudRateChanged()) << "the Device section is still to go";

    document.sectionsUploaded({kDeviceSection});
    EXPECT_FALSE(document.hasUnsavedEdits());
    EXPECT_FALSE(document.baudRateChanged());
}

TEST_F(ConfigDocumentTest, TheUploadDialogsBoxesShowTheOwnersSelectionBothWays) {
    ChangeTracker& tracker = document.tracker();
    tracker.setUploadBox(3, true);
    TuploadDLG dialog;
    dialog.setSelectionOwner(&tracker);
    auto box = [&](int n) {
        return dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n));
    };
    EXPECT_TRUE(box(3)->isChecked()) << "the boxes start from the owner's selection";

    box(5)->click();  // the user ticks a box
    EXPECT_TRUE(tracker.uploadSelection().boxTicked(5));
    editTelnet(600);  // a page mark ticks its box
    EXPECT_TRUE(box(7)->isChecked());
    dialog.ClearUploadSelection(TuploadDLG::kAllSelections);
    EXPECT_TRUE(tracker.uploadSelection().isEmpty());
    for (int n = 1; n <= TuploadDLG::kSelectionCount; ++n)
        EXPECT_FALSE(box(n)->isChecked()) << n;
}

}  // namespace
