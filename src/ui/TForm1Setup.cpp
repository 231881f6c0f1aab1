// The Setup view: the baselines of the change tracking and filling the pages.
#include "ui/DeviceListPanel.h"
#include "ui/TForm1.h"
#include "ui/setup/SetupView.h"

int TForm1::selectedDeviceSlot() const {
    return deviceList_->selectedSlot();
}

void TForm1::startConfiguration(const QString& fileName) {
    document_->startBaseline(fileName);
    ShowSetupView();
    setupView_->showDevicePage();
}

void TForm1::configurationSaved(const QString& fileName) {
    document_->saved(fileName);
}

void TForm1::FillActivePage() {
    setupView_->FillActivePage();
}
