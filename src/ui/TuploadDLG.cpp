/*
 * Sends the ticked sections of a configuration image to a device and shows the outcome of each
 * beside its box. The ticks belong to a ChangeTracker: a click is passed to it, and the boxes then
 * show what it holds. setMainWindowLink() creates the engine and setSelectionOwner() attaches the
 * tracker; until both have been called, "Ok" does nothing. "Ok" checks the entries and runs the
 * engine through the lent runner; section results arrive as signals during the run, and
 * reportEnd() handles the final result.
 */
#include "ui/TuploadDLG.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "config/ImageLayout.h"
#include "config/RecordLists.h"
#include "core/Settings.h"
#include "core/VtrError.h"
#include "net/UploadEngine.h"
#include "protocol/ResultMessages.h"
#include "protocol/UploadPlan.h"
#include "ui/ExchangeRunner.h"
#include "ui/setup/ChangeTracker.h"
#include "widgets/ErrorReport.h"
#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

namespace {

constexpr int kRowHeight = 19;
// A request carries at most this many characters of the user name.
constexpr int kCredentialLength = 20;
constexpr int kMargin = 8;
constexpr int kGroupTop = 96;
// Grows with the number of boxes and carries the buttons and the window height along: ten rows,
// for example, would give 22 + 190 + 6 = 218.
constexpr int kGroupHeight = 22 + TuploadDLG::kSelectionCount * kRowHeight + 6;
// The buttons stand below the " Upload: " box, not on its edge.
constexpr int kButtonTop = kGroupTop + kGroupHeight + kMargin;
constexpr int kButtonHeight = 25;
// The colours of a section's result label: "Ok" and "Failed".
const QColor kOkColour(0x00, 0x80, 0x00);
const QColor kFailedColour(0xFF, 0x00, 0x00);

}  // namespace

// CustomizeWindowHint with only the title hint leaves the title bar without a close button.
TuploadDLG::TuploadDLG(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("uploadDLG"));
    setWindowTitle(QStringLiteral("Upload"));
    setFont(FormFont());
    setFixedSize(262, kButtonTop + kButtonHeight + kMargin);

    label(this, "Label12", QStringLiteral("Upload to: "), 16, 15);
    ipAddress = new CEditIPAddr(this);
    ipAddress->setObjectName(QStringLiteral("ipAddress"));
    ipAddress->setGeometry(96, 11, 113, 21);
    ipAddress->setMinimumWidth(100);
    label(this, "Label13", QStringLiteral("User Name:"), 16, 42);
    uName = edit(this, "uName", 96, 38, 121);
    label(this, "Label15", QStringLiteral("Password:"), 16, 69);
    uPass = edit(this, "uPass", 96, 65, 121, 21, 20, true);

    uploadGroup_ = new QGroupBox(QStringLiteral(" Upload: "), this);
    uploadGroup_->setObjectName(QStringLiteral("GroupBox1"));
    uploadGroup_->setGeometry(16, kGroupTop, 230, kGroupHeight);
    for (int i = 0; i < kSelectionCount; ++i) {
        // Box numbers start at 1 in the plan, the tracker and the object names, while the arrays
        // start at 0: i = 0 is "CheckBox1", box 1 and selections[0].
        const UploadPlan::Step& step = UploadPlan::StepOfBox(i + 1);
        const QByteArray name = "CheckBox" + QByteArray::number(i + 1);
        const int top = 20 + i * kRowHeight;
        QCheckBox* box =
            checkBox(uploadGroup_, name.constData(), UploadPlan::BoxCaption(i + 1), 12, top, 110);
        selections[static_cast<size_t>(i)] = box;
        // toggled() is also emitted when code calls setChecked(), so showingSelection_ keeps a
        // tick that is merely being displayed from going back to the tracker as a user's choice.
        connect(box, &QCheckBox::toggled, this, [this, i](bool ticked) {
            if (!showingSelection_)
                setUploadSelection(i + 1, ticked);
        });
        QLabel* result = label(uploadGroup_, step.labelName, QString(), 140, top + 2);
        // The label is created without text, so it is given room here for the result written
        // later.
        result->resize(80, 15);
        results[static_cast<size_t>(i)] = result;
    }

    OkBTN = button(this, "OkBTN", QStringLiteral("Ok"), 90, kButtonTop);
    OkBTN->setDefault(true);
    Button2 = button(this, "Button2", QStringLiteral("Cancel"), 171, kButtonTop);
    // Qt does not support exceptions leaving a slot, hence the wrapper around the handler.
    connect(OkBTN, &QPushButton::clicked, this,
            [this] { ErrorReport::run([this] { OkBTNClick(); }); });
    connect(Button2, &QPushButton::clicked, this, &TuploadDLG::Button2Click);
}

TuploadDLG::~TuploadDLG() = default;

// May be called before every showing. The callbacks are replaced each time, but the engine only
// when there is an image and no upload is running, because replacing it destroys the old one.
void TuploadDLG::setMainWindowLink(const MainWindowLink& link) {
    link_ = link;
    if (!link_.image || isUploading())
        return;
    // The engine is built for this link's image, so a new link gets a new engine. The old one's
    // signal connections vanish with it and have to be made again.
    engine_ = std::make_unique<UploadEngine>(uploadTCP_, *link_.image);
    engine_->setReplyLimitOverrideMs(replyLimitOverrideMs_);
    connect(engine_.get(), &UploadEngine::sectionFinished, this, &TuploadDLG::showSectionResult);
    connect(engine_.get(), &UploadEngine::timedOut, this,
            [this](int elapsedMs) { setWindowTitle(ResultMessages::TimeOutTitle(elapsedMs)); });
    // "Cancel" follows the engine, also when the main window closes during an upload and
    // nobody waits for the result any more.
    connect(engine_.get(), &UploadEngine::finished, this,
            [this](const UploadResult&) { Button2->setEnabled(true); });
}

// Kept as well as applied, so that an engine created by a later setMainWindowLink() gets the same
// limit.
void TuploadDLG::setReplyLimitOverrideMs(int ms) {
    replyLimitOverrideMs_ = ms;
    if (engine_)
        engine_->setReplyLimitOverrideMs(ms);
}

bool TuploadDLG::isUploading() const {
    return engine_ && engine_->isRunning();
}

void TuploadDLG::setSelectionOwner(ChangeTracker* tracker) {
    // Drops all connections from the former tracker, including the one for destroyed(); otherwise
    // its later destruction would reset selectionOwner_ although a new tracker is in place.
    if (selectionOwner_)
        disconnect(selectionOwner_, nullptr, this, nullptr);
    selectionOwner_ = tracker;
    if (!tracker)
        return;
    connect(tracker, &ChangeTracker::uploadBoxChanged, this, &TuploadDLG::showUploadBox);
    connect(tracker, &QObject::destroyed, this, [this] { selectionOwner_ = nullptr; });
    // The signal reports only later changes, so the present ticks are copied once by hand.
    for (int n = 1; n <= kSelectionCount; ++n)
        showUploadBox(n, tracker->uploadSelection().boxTicked(n));
}

void TuploadDLG::showUploadBox(int n, bool ticked) {
    if (n < 1 || n > kSelectionCount)
        return;
    // The former value is restored instead of false, so a nested call does not lift the guard
    // while an outer one still needs it.
    const bool showing = showingSelection_;
    showingSelection_ = true;
    selections[static_cast<size_t>(n - 1)]->setChecked(ticked);
    showingSelection_ = showing;
}

void TuploadDLG::ClearUploadSelection(int n) {
    if (n == kAllSelections) {
        for (int box = 1; box <= kSelectionCount; ++box)
            setUploadSelection(box, false);
    } else {
        setUploadSelection(n, false);
    }
}

// The tracker has the last word: the box is set to what the tracker holds afterwards, not to what
// was asked. If box 3 is ticked but boxTicked(3) still answers false, the tick is taken off again.
void TuploadDLG::setUploadSelection(int n, bool ticked) {
    if (n < 1 || n > kSelectionCount)
        return;
    if (selectionOwner_)
        selectionOwner_->setUploadBox(n, ticked);  // the box follows the owner's signal
    // Without an owner the box keeps what it was given and nothing can be sent.
    showUploadBox(n, selectionOwner_ ? selectionOwner_->uploadSelection().boxTicked(n) : ticked);
}

void TuploadDLG::ClearUploadFields() {
    ipAddress->setText(QString());
    uName->clear();
    uPass->clear();
}

// Only the first 20 characters of the entry are compared, as a request carries no more: a
// 25-character entry matches a login equal to its first 20. An entry for another user keeps its
// password.
void TuploadDLG::passwordChanged(const QString& userName, const QString& password) {
    if (uName->text().left(kCredentialLength) == userName)
        uPass->setText(password);
}

void TuploadDLG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Each showing starts with blank results and with the main window's current entries, so what was
// typed at an earlier showing is not kept. The ticks are left alone, since they belong to the
// tracker.
void TuploadDLG::FormShow() {
    for (QLabel* result : results)
        result->clear();
    const MainWindowFields fields = mainFields_ ? mainFields_() : MainWindowFields();
    if (fields.deviceSelected) {
        ipAddress->setText(fields.address);
        uName->setText(fields.userName);
        uPass->setText(fields.password);
    } else {
        ClearUploadFields();
    }
}

void TuploadDLG::keyPressEvent(QKeyEvent* event) {
    // No close box: the dialog is left by "Cancel" or by a completed upload, not by Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString TuploadDLG::addressText() {
    // Letters typed into a field are no address: the check then says so in the user's words.
    try {
        return ipAddress->text();
    } catch (const VtrError&) {
        return QString();
    }
}

void TuploadDLG::OkBTNClick() {
    if (!engine_ || !link_.runner || !link_.checkAddress || !selectionOwner_ ||
        engine_->isRunning())
        return;  // a second "Ok" never starts a second upload on the connection
    const QString address = addressText();
    if (!link_.checkAddress(address))
        return;
    const DeviceEndpoint endpoint =
        DeviceEndpoint::fromText(address, InstallationSettings::current().devicePort);
    const Protocol::Credentials credentials{uName->text(), uPass->text()};
    // Taken once, so that the two checks below and the engine all work with the same set of
    // sections.
    const UploadPlan::Selection selection = selectionOwner_->uploadSelection();
    if (!usersHavePasswords(selection))
        return;
    // Asked after the password check because this one is a question the user may override, while a
    // missing password ends the attempt.
    if (link_.image && UploadPlan::LeavesNoAdmin(*link_.image, selection) &&
        !MessageBox::confirm(QLatin1String(UploadPlan::kNoAdminQuestion), MessageBox::Beep::Yes,
                             this))
        return;
    // Asked anew for every upload and passed on before the start; without a callback it counts as
    // unchanged.
    engine_->setBaudRateChanged(link_.baudRateChanged && link_.baudRateChanged());

    // Disabled before the run because the engine's finished() signal is what enables it again.
    Button2->setEnabled(false);
    UploadEngine* engine = engine_.get();
    bool started = false;
    // The main window refuses clicks meanwhile: the reboot marks go to its selected device, so
    // the selection must not move under the upload.
    const std::optional<UploadResult> result = link_.runner->run(
        engine, &UploadEngine::finished,
        [engine, endpoint, credentials, selection, &started] {
            // Endpoint, credentials and selection are captured by value; only the flag is a
            // reference, to tell the code after run() whether the engine took the job.
            started = engine->start(endpoint, credentials, selection);
            return started;
        },
        ExchangeRunner::Input::Refused);
    if (!result) {
        // An engine that never started sends no finished() signal, so the button must be enabled
        // here. After a successful start the handler from setMainWindowLink() does it.
        if (!started)
            Button2->setEnabled(true);
        return;  // abandoned: the window may be going away
    }
    reportEnd(*result);
}

// Checks the image only when the Users section is to be sent; otherwise users without a password
// do not hold up the upload. On false the user has already been told why.
bool TuploadDLG::usersHavePasswords(const UploadPlan::Selection& selection) {
    if (!link_.image || !selection.sectionTicked(kUsersSection))
        return true;
    const QStringList names = RecordLists::UsersWithoutPassword(*link_.image);
    if (names.isEmpty())
        return true;
    // Such a user could never log in, and the device refuses the empty password anyway.
    const QString text =
        names.size() == 1
            ? QStringLiteral("User %1 has no password.").arg(names.first())
            : QStringLiteral("Users %1 have no password.").arg(names.join(QStringLiteral(", ")));
    MessageBox::error(text + QStringLiteral("\rEnter one on the Users page before uploading "
                                            "the users."),
                      MessageBox::Beep::Yes, this);
    return false;
}

void TuploadDLG::showSectionResult(const UploadSectionResult& result) {
    if (!result.ok())
        MessageBox::error(result.message, MessageBox::Beep::No, this);
    // The result carries the box number counted from 1, so box 4 writes to results[3].
    QLabel* label = results[static_cast<size_t>(result.box - 1)];
    label->setText(result.labelText());
    QPalette palette = label->palette();
    // Set for both outcomes, since the labels are reused: a section that failed before must not
    // keep its red when it succeeds.
    palette.setColor(QPalette::WindowText, result.ok() ? kOkColour : kFailedColour);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (result.ok() && result.rebootNeeded && link_.rebootNeeded) {
        // The main window marks the selected device for a reboot in either case; this decides
        // whether the mark is also written to the store, which it is not for the Device section.
        const bool toStore = result.section != kDeviceSection;
        // This runs inside the engine's signal, so an error while marking the record is kept out
        // of the running upload.
        ErrorReport::run([this, toStore] { link_.rebootNeeded(toStore); });
    }
}

void TuploadDLG::reportEnd(const UploadResult& result) {
    switch (result.status) {
        // Completed means that the series ran to its end, not that each section was accepted. With
        // three sections and one refused, `sent` holds two, `failed` names one, and the dialog
        // stays open.
        case UploadResult::Status::Completed: {
            QList<int> sent;
            QStringList failed;
            for (const UploadSectionResult& section : result.sections) {
                if (section.ok())
                    sent << section.section;
                else
                    failed << UploadPlan::BoxCaption(section.box);
            }
            if (failed.isEmpty()) {
                MessageBox::information(result.message, MessageBox::Beep::No, this);
                // Hidden before the uploaded callback runs, because that callback may ask the user
                // about the new login password.
                hide();
            } else {
                // The dialog stays with every section's result beside its box.
                MessageBox::error(
                    QLatin1String(kIncompleteMessage).arg(failed.join(QStringLiteral(", "))),
                    MessageBox::Beep::No, this);
            }
            // Called after a partial success too, with just the accepted sections, so the refused
            // ones are not recorded as uploaded.
            if (link_.uploaded)
                ErrorReport::run([this, sent] { link_.uploaded(sent); });
            return;
        }
        case UploadResult::Status::NoHeaderResponse:
        case UploadResult::Status::HeaderRefused:
            // Nothing else was sent; the user may correct the entries and try again.
            MessageBox::error(result.message, MessageBox::Beep::No, this);
            return;
        case UploadResult::Status::ConnectionFailed:
            // The failure arrives as a value in the result, not as a throw, so it is turned into
            // an exception for the common error report.
            ErrorReport::report(std::make_exception_ptr(result.error.toException()));
            return;
        case UploadResult::Status::Cancelled:
            return;
    }
}

void TuploadDLG::Button2Click() {
    // Tested here as well as through the disabled button, so a direct call cannot hide the dialog
    // during an upload.
    if (!isUploading())
        hide();
}

QString TuploadDLG::deviceAddress() const {
    return ipAddress->text();
}

// Lets the main window keep this entry in step with the device selected in its list; FormShow()
// fills it again at the next showing.
void TuploadDLG::setDeviceAddress(const QString& text) {
    ipAddress->setText(text);
}
