#include "ui/TdownloadDLG.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <optional>

#include "config/ImageLayout.h"
#include "core/Settings.h"
#include "core/VtrError.h"
#include "net/DownloadEngine.h"
#include "protocol/DownloadPlan.h"
#include "ui/ExchangeRunner.h"
#include "widgets/ErrorReport.h"
#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

TdownloadDLG::TdownloadDLG(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("downloadDLG"));
    setWindowTitle(QStringLiteral("Download"));
    setFont(FormFont());
    setFixedSize(262, 160);

    label(this, "Label1", QStringLiteral("Download from: "), 8, 15);
    ipAddress = new CEditIPAddr(this);
    ipAddress->setObjectName(QStringLiteral("ipAddress"));
    ipAddress->setGeometry(104, 11, 113, 21);
    ipAddress->setMinimumWidth(100);
    label(this, "Label2", QStringLiteral("User Name:"), 8, 42);
    userName = edit(this, "userName", 104, 38, 121, 21, 20);
    label(this, "Label3", QStringLiteral("Password:"), 8, 69);
    userPassword = edit(this, "userPassword", 104, 65, 121, 21, 20, true);
    theGauge = new QProgressBar(this);
    theGauge->setObjectName(QStringLiteral("theGauge"));
    theGauge->setGeometry(8, 96, 246, 18);
    theGauge->setRange(0, DownloadPlan::kGaugeMaximum);
    theGauge->setValue(0);
    Button1 = button(this, "Button1", QStringLiteral("&Download"), 96, 124);
    Button1->setDefault(true);
    Button2 = button(this, "Button2", QStringLiteral("&Close"), 177, 124);
    connect(Button1, &QPushButton::clicked, this,
            [this] { ErrorReport::run([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, &TdownloadDLG::Button2Click);
    connect(&downloadTcp_, &DialogExchange::connected, this, [this] {
        connectionMade_ = true;
        setWindowTitle(QStringLiteral("connected"));
    });
}

TdownloadDLG::~TdownloadDLG() = default;

void TdownloadDLG::setMainWindowLink(const MainWindowLink& link) {
    link_ = link;
    if (!link_.image || (engine_ && engine_->isRunning()))
        return;
    engine_ = std::make_unique<DownloadEngine>(downloadTcp_, fetched_);
    if (replyLimitMs_ > 0)
        engine_->setReplyLimitMs(replyLimitMs_);
    connect(engine_.get(), &DownloadEngine::progress, this,
            [this](int value, int, const QString&) { onProgress(value); });
    // Whatever waits for the result, the window's state follows the engine: a wait abandoned
    // while the main window closes leaves nothing half set.
    connect(engine_.get(), &DownloadEngine::finished, this, [this](const DownloadResult& result) {
        // A stopped series reports no progress after its last stored reply.
        onProgress(result.gaugeValue);
        if (connectionMade_)
            setWindowTitle(QStringLiteral("Disconnected"));
        connectionMade_ = false;
    });
}

void TdownloadDLG::setDeviceAddress(const QString& text) {
    ipAddress->setText(text);
}

void TdownloadDLG::setCredentials(const QString& userName, const QString& password) {
    this->userName->setText(userName);
    userPassword->setText(password);
}

void TdownloadDLG::setReplyLimitMs(int ms) {
    replyLimitMs_ = ms;
    if (engine_ && ms > 0)
        engine_->setReplyLimitMs(ms);
}

bool TdownloadDLG::isDownloading() const {
    return engine_ && engine_->isRunning();
}

void TdownloadDLG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TdownloadDLG::FormShow() {
    ipAddress->setFocus();
    theGauge->setValue(0);
    closeRequested_ = false;
}

QString TdownloadDLG::addressText() {
    // Letters typed into a field are no address: the check below then says so in the user's
    // words.
    try {
        return ipAddress->text();
    } catch (const VtrError&) {
        return QString();
    }
}

void TdownloadDLG::onProgress(int value) {
    theGauge->setValue(std::min(gaugeBase_ + value, theGauge->maximum()));
}

void TdownloadDLG::Button1Click() {
    if (!engine_ || !link_.runner || !link_.checkAddress || engine_->isRunning())
        return;  // one series at a time on the connection
    const QString address = addressText();
    if (!link_.checkAddress(address))
        return;
    const DeviceEndpoint endpoint =
        DeviceEndpoint::fromText(address, InstallationSettings::current().devicePort);
    const Protocol::Credentials credentials{userName->text(), userPassword->text()};
    theGauge->setMaximum(DownloadPlan::kGaugeMaximum);
    gaugeBase_ = theGauge->value();
    closeRequested_ = false;
    // What the series does not fetch (the users after the last one, a section without an
    // answer) is zero, never something of the configuration edited before.
    fetched_ = ConfigImage();

    DownloadEngine* engine = engine_.get();
    const std::optional<DownloadResult> result = link_.runner->run(
        engine, &DownloadEngine::finished,
        [engine, endpoint, credentials] { return engine->start(endpoint, credentials); },
        ExchangeRunner::Input::Allowed);
    if (!result)
        return;
    endSeries(*result);
}

void TdownloadDLG::endSeries(const DownloadResult& result) {
    switch (result.status) {
        case DownloadResult::Status::Completed:
            if (!result.partial() || partialAccepted(result)) {
                // Only a series the user takes replaces the working copy.
                if (link_.image)
                    *link_.image = fetched_;
                accept();
                return;
            }
            break;
        case DownloadResult::Status::Refused:
            // A refusal code without a meaning has no message.
            if (!result.message.isEmpty())
                MessageBox::error(result.message, MessageBox::Beep::No, this);
            break;
        case DownloadResult::Status::FirmwareRejected: {
            // The program's boxes mark their line breaks with "\r".
            QString text = result.message;
            text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
            MessageBox::error(text, MessageBox::Beep::Yes, this);
            break;
        }
        case DownloadResult::Status::ConnectionFailed:
        case DownloadResult::Status::ConnectionLost:
            ErrorReport::report(std::make_exception_ptr(result.error.toException()));
            break;
        case DownloadResult::Status::Cancelled:
            break;
    }
    // A stopped download leaves the dialog open for another try, unless "&Close" was pressed
    // meanwhile.
    if (closeRequested_)
        QDialog::reject();
}

bool TdownloadDLG::partialAccepted(const DownloadResult& result) {
    // Taking such a series silently would make stale regions look like the device's own
    // settings (and save them under the device's name), so the user decides.
    QStringList lines;
    if (!result.silentSections().isEmpty())
        lines << QLatin1String(kNoAnswerLine).arg(result.silentTitles());
    if (!result.wrongSizeSections().isEmpty())
        lines << QLatin1String(kWrongSizeLine).arg(result.wrongSizeTitles());
    return MessageBox::confirm(
        QLatin1String(kPartialQuestion).arg(lines.join(QStringLiteral(".\r"))),
        MessageBox::Beep::Yes, this);
}

void TdownloadDLG::Button2Click() {
    reject();
}

void TdownloadDLG::reject() {
    if (isDownloading()) {
        closeRequested_ = true;
        return;
    }
    QDialog::reject();
}
