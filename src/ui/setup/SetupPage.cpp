#include "ui/setup/SetupPage.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "config/ConfigImage.h"

#include "ui/setup/ChangeTracker.h"
#include "widgets/ErrorReport.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"

namespace {

// Set while the focus is being sent back to a field that failed its check: the field the user
// went to is left again by that, and its own check must not answer with a second box (two bad
// fields would otherwise send the focus to and fro for ever).
bool returningFocus = false;

bool leftByTheUser(const QFocusEvent* event) {
    // A message box or a menu taking the focus is not the user leaving the field.
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

}  // namespace

SetupPage::SetupPage(int index, SetupContext& context, QWidget* parent)
    : QWidget(parent), index_(index), context_(context) {
    setObjectName(QStringLiteral("setupPage%1").arg(index));
    title_ = FormBuilder::label(this, "", QString(), 8, 6);
    title_->setObjectName(QStringLiteral("pageTitle%1").arg(index));
    title_->setGeometry(8, 6, 388, 18);
    title_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    title_->setIndent(4);
}

void SetupPage::setTitle(const QString& text) {
    title_->setText(text);
}

void SetupPage::RefreshPageMark() {
    context_.tracker.RefreshPageMark(index_);
}

void SetupPage::refuse(const QString& text, QWidget* field, bool beep, bool focusBack) {
    MessageBox::error(text, beep ? MessageBox::Beep::Yes : MessageBox::Beep::No, this);
    if (!focusBack || !field)
        return;
    returningFocus = true;
    QTimer::singleShot(0, field, [target = QPointer<QWidget>(field)] {
        if (target)
            target->setFocus(Qt::OtherFocusReason);
        returningFocus = false;
    });
}

bool SetupPage::RequireValue(const QString& label, QLineEdit* field) {
    if (!field->text().isEmpty())
        return true;
    refuse(label + QStringLiteral(" requires a value"), field, false, true);
    return false;
}

void SetupPage::onExit(QWidget* field, std::function<void()> handler) {
    exits_.push_back({field, std::move(handler)});
    field->installEventFilter(this);
}

void SetupPage::useFocusColour(QCheckBox* box) {
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Button);
    colouredBoxes_.push_back(box);
    box->installEventFilter(this);
}

void SetupPage::keepLastGood(QWidget* field, std::function<ImageBytes()> where) {
    lastGood_.push_back({field, std::move(where), {}, {}});
    field->installEventFilter(this);
}

void SetupPage::remember(LastGood& good) {
    good.at = good.where();
    good.bytes =
        QByteArray(reinterpret_cast<const char*>(working().data() + good.at.offset), good.at.size);
}

void SetupPage::restoreLastGood(QWidget* field) {
    for (LastGood& good : lastGood_) {
        // Only where the field still edits the bytes it was remembered for.
        if (good.field == field && good.where() == good.at && !good.bytes.isEmpty())
            std::copy(good.bytes.begin(), good.bytes.end(), working().data() + good.at.offset);
    }
}

void SetupPage::shown() {
    if (--showing_ > 0)
        return;
    // What the page now shows is the last good value of every field.
    for (LastGood& good : lastGood_)
        remember(good);
}

void SetupPage::guardedFill(SetupPage& page) {
    guarded([&page] {
        const Showing showing(page);
        page.fill();
    });
}

void SetupPage::guarded(const std::function<void()>& handler) {
    ErrorReport::run(handler);
}

bool SetupPage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn) {
        for (LastGood& good : lastGood_) {
            if (good.field == watched)
                remember(good);
        }
    }
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        for (QCheckBox* box : colouredBoxes_) {
            if (box == watched)
                box->setBackgroundRole(type == QEvent::FocusIn ? QPalette::Highlight
                                                               : QPalette::Button);
        }
    }
    if (type == QEvent::FocusOut && !returningFocus &&
        leftByTheUser(static_cast<QFocusEvent*>(event))) {
        for (const Exit& exit : exits_) {
            if (exit.field == watched)
                guarded(exit.handler);
        }
    }
    return QWidget::eventFilter(watched, event);
}
