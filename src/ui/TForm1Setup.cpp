// The Setup view: the baselines of the change tracking and filling the pages.
#include "ui/DeviceListPanel.h"
#include "ui/TForm1.h"
#include "ui/TuploadDLG.h"
#include "ui/setup/SetupView.h"

int TForm1::selectedDeviceSlot() const {
    return deviceList_->selectedSlot();
}

void TForm1::startConfiguration(const QString& fileName) {
    if (dialogs_.upload)
        dialogs_.upload->ClearUploadSelection(TuploadDLG::kAllSelections);
    tracker_.ClearPageMarks();
    setCurrentFileName(fileName);
    reference_ = working_;
    // Both copies now hold the same baud rate: an upload of the Device section alone does not
    // need a reboot until the rate is changed again.
    baudRateChanged_ = false;
    ShowSetupView();
    setupView_->showDevicePage();
}

void TForm1::configurationSaved(const QString& fileName) {
    tracker_.ClearPageMarks();
    setCurrentFileName(fileName);
    reference_ = working_;
}

void TForm1::FillActivePage() {
    setupView_->FillActivePage();
}
