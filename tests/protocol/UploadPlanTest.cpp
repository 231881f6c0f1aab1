/*
 * Pins down the fixed rules of a configuration upload: which sections go out and in what order,
 * how long each reply may take, when a reboot follows, and which texts the user sees. A Selection
 * holds the ticked boxes, Sections() turns it into section numbers, and a Step ties one section to
 * its box, limit, reboot rule and label. Boxes 1 to 13 stand for sections 2 to 14, so a box is
 * always its section less one. The last test combines a selection with a ConfigImage to catch an
 * upload that would leave no administrator.
 */
#include "protocol/ResultMessages.h"
#include "protocol/UploadPlan.h"

#include <gtest/gtest.h>

#include "config/ConfigImage.h"
#include "core/VtrError.h"

using UploadPlan::Selection;

TEST(UploadPlan, TickedSectionsTravelInBoxOrder) {
    // Ticked out of order on purpose. Boxes 13, 7 and 1 give sections 14, 8 and 2, the users
    // section gives 4, and the result comes out ascending.
    Selection selection;
    selection.tickBox(13);
    selection.tickBox(7);
    selection.tickBox(1);
    selection.tickSection(kUsersSection);
    EXPECT_EQ(UploadPlan::Sections(selection), (std::vector<int>{2, 4, 8, 14}));
    EXPECT_EQ(UploadPlan::Sections(Selection::all()),
              (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(UploadPlan::Sections(Selection::none()).empty());
    EXPECT_TRUE(Selection::none().isEmpty());

    // Unticking box 7 drops section 8 again.
    selection.tickBox(7, false);
    selection.tickBox(0);   // no such box
    selection.tickBox(14);  // no such box
    EXPECT_EQ(UploadPlan::Sections(selection), (std::vector<int>{2, 4, 14}));
    // Asking about a box that does not exist answers false instead of throwing, unlike StepOfBox
    // below.
    EXPECT_FALSE(selection.boxTicked(14));
}

TEST(UploadPlan, StepsCarryTheirLimitsLabelsAndRebootRules) {
    using UploadPlan::RebootRule;
    struct Case {
        int section;
        int box;
        int limitMs;
        RebootRule reboot;
        const char* label;
    };
    // Label names cannot be worked out from the box number: box 12 has timedEventLBL and box 13
    // has Label14, so each is spelled out.
    const Case cases[] = {
        {2, 1, 1000, RebootRule::IfBaudRateChanged, "Label1"},
        {3, 2, 1000, RebootRule::Never, "Label2"},
        {4, 3, 2000, RebootRule::Never, "Label3"},
        {5, 4, 2000, RebootRule::Never, "Label4"},
        {6, 5, 2000, RebootRule::Always, "Label5"},
        {7, 6, 2000, RebootRule::Always, "Label6"},
        {8, 7, 2000, RebootRule::Always, "Label7"},
        {9, 8, 2000, RebootRule::Always, "Label8"},
        {10, 9, 2000, RebootRule::Never, "Label9"},
        {11, 10, 2000, RebootRule::Never, "Label10"},
        {12, 11, 2000, RebootRule::Never, "Label11"},
        {13, 12, 2000, RebootRule::Never, "timedEventLBL"},
        {14, 13, 2000, RebootRule::Always, "Label14"},
    };
    for (const Case& c : cases) {
        const UploadPlan::Step& step = UploadPlan::StepOfSection(c.section);
        EXPECT_EQ(step.section, c.section);
        EXPECT_EQ(step.box, c.box) << c.section;
        EXPECT_EQ(step.replyLimitMs, c.limitMs) << c.section;
        EXPECT_EQ(step.reboot, c.reboot) << c.section;
        EXPECT_STREQ(step.labelName, c.label);
        // The box, the page and the section name one another both ways.
        EXPECT_EQ(&UploadPlan::StepOfBox(c.box), &step) << c.section;
        EXPECT_EQ(UploadPlan::BoxOfPage(Section(c.section).page), c.box) << c.section;
        UploadPlan::Selection selection;
        selection.tickSection(c.section);
        EXPECT_TRUE(selection.boxTicked(c.box)) << c.section;
        EXPECT_TRUE(selection.sectionTicked(c.section)) << c.section;
    }
    EXPECT_EQ(UploadPlan::BoxCaption(13), QStringLiteral("Autoping"));
    EXPECT_EQ(UploadPlan::BoxCaption(5), QStringLiteral("IP Address"));
    EXPECT_EQ(UploadPlan::HeaderReplyLimitMs(), 1000);
    // A step lookup outside sections 2..14 or boxes 1..13 is a programming error and throws,
    // whereas ticking such a number is quietly ignored.
    EXPECT_THROW(UploadPlan::StepOfSection(1), AssertionFailure);
    EXPECT_THROW(UploadPlan::StepOfSection(15), AssertionFailure);
    EXPECT_THROW(UploadPlan::StepOfBox(0), AssertionFailure);
    EXPECT_THROW(UploadPlan::StepOfBox(14), AssertionFailure);
    UploadPlan::Selection none;
    // Header and reboot are no user choice and have no box, so ticking them leaves the selection
    // empty.
    none.tickSection(kHeaderSection);
    none.tickSection(kRebootSection);
    EXPECT_TRUE(none.isEmpty());
}

TEST(UploadPlan, RebootNeededAfterNetworkSectionsAndANewBaudRate) {
    for (int section = 2; section <= 14; ++section) {
        // Written out again instead of read from the steps, so a changed rule in the table shows
        // up here. The flag says whether the baud rate changed and matters to section 2 alone:
        // false gives no reboot, true gives one.
        const bool always =
            section == 6 || section == 7 || section == 8 || section == 9 || section == 14;
        EXPECT_EQ(UploadPlan::NeedsReboot(section, false), always) << section;
        EXPECT_EQ(UploadPlan::NeedsReboot(section, true), always || section == 2) << section;
    }
}

// Slots run from 0 to 15, so counts up to 16 pass unchanged and 17 or 255 are cut to 16. Without
// the cut a larger count would ask for records past the last slot.
TEST(UploadPlan, UserRecordsAreUserCountNeverBeyondSlot15) {
    struct Case {
        int userCount;
        int records;
    };
    for (const Case& c :
         {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{16, 16}, Case{17, 16}, Case{255, 16}})
        EXPECT_EQ(UploadPlan::UserRecordCount(c.userCount), c.records) << c.userCount;
}

TEST(UploadPlan, MessagesAreTheDialogsOwnTexts) {
    // An empty text means the header was accepted, so every other outcome needs some text.
    EXPECT_EQ(UploadPlan::HeaderRefusalMessage(quint16{0}), QString());
    EXPECT_EQ(UploadPlan::HeaderRefusalMessage(quint16{1}), QStringLiteral("Type Mismatch"));
    EXPECT_EQ(UploadPlan::HeaderRefusalMessage(quint16{2}),
              QStringLiteral("Username or Password is incorrect"));
    EXPECT_EQ(UploadPlan::HeaderRefusalMessage(quint16{3}), QStringLiteral("Invalid user rights"));
    // Without a defined message the upload still stops, with a text that says why.
    EXPECT_FALSE(UploadPlan::HeaderRefusalMessage(quint16{4}).isEmpty());
    // No code at all is also a refusal, not a success.
    EXPECT_FALSE(UploadPlan::HeaderRefusalMessage(std::nullopt).isEmpty());

    // The two texts differ on purpose: only the one for the header has XXXX before the address.
    EXPECT_EQ(ResultMessages::NoResponseToHeader(QStringLiteral("10.0.0.5")),
              QStringLiteral("No Response from Voltaro XXXX 10.0.0.5"));
    EXPECT_EQ(ResultMessages::NoResponseToSection(QStringLiteral("10.0.0.5")),
              QStringLiteral("No Response from Voltaro 10.0.0.5"));
    EXPECT_EQ(ResultMessages::TimeOutTitle(2001), QStringLiteral("Time Out 2001"));
    EXPECT_STREQ(UploadPlan::kUploadComplete, "Upload Complete");
    EXPECT_STREQ(UploadPlan::kOkLabel, "Ok");
    EXPECT_STREQ(UploadPlan::kFailedLabel, "Failed");
}

TEST(UploadPlan, AnUploadWithoutAnAdministratorIsCaught) {
    // Users of slots 0..2 with roles; `count` of them are used.
    const auto image = [](int count, std::array<quint8, 3> roles) {
        ConfigImage config;
        config.header().setUserCount(static_cast<quint8>(count));
        for (int s = 0; s < 3; ++s)
            config.user(s).setRole(roles[static_cast<size_t>(s)]);
        return config;
    };
    Selection users;
    users.tickSection(kUsersSection);
    // Box 1 is section 2, so this selection sends something but not the users.
    Selection device;
    device.tickBox(1);
    // Only slots below the user count matter: with count 2 and roles {0, 0, 1} the administrator
    // sits in slot 2, but slots 0 and 1 are the used ones, so the upload is caught. With count 0
    // even three administrators do not help. If the users section is not sent, the roles in the
    // image are not held against it.
    const struct {
        const char* what;
        ConfigImage config;
        Selection selection;
        bool caught;
    } cases[] = {
        {"an admin in slot 1", image(2, {0, 1, 0}), users, false},
        {"users only", image(3, {0, 0, 0}), users, true},
        {"the admin beyond the used slots", image(2, {0, 0, 1}), users, true},
        {"no users at all", image(0, {1, 1, 1}), users, true},
        {"the users section not sent", image(3, {0, 0, 0}), device, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadPlan::LeavesNoAdmin(c.config, c.selection), c.caught) << c.what;
}
