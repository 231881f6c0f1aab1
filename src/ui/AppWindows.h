#pragma once

#include <QString>
#include <memory>

#include "devices/DeviceStore.h"

class TAboutBox;
class TEditDLG;
class TForm1;
class TOutletsDLG;
class TSelectGroupDLG;
class TaddDLG;
class TdownloadDLG;
class TtheConvertForm;
class TuploadDLG;

// The program's windows, created in start-up order: the main window first (it opens the device
// list store and installs the error report), then the dialogs. They live until this object goes.
class AppWindows {
  public:
    explicit AppWindows(const QString& storePath = DefaultDeviceStorePath());
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    TForm1& form1() { return *form1_; }
    TuploadDLG& uploadDLG() { return *upload_; }
    TdownloadDLG& downloadDLG() { return *download_; }
    TAboutBox& aboutBox() { return *about_; }
    TEditDLG& editDLG() { return *edit_; }
    TaddDLG& addDLG() { return *add_; }
    TtheConvertForm& convertForm() { return *convert_; }
    TOutletsDLG& outletsDLG() { return *outlets_; }
    TSelectGroupDLG& selectGroupDLG() { return *selectGroups_; }

  private:
    std::unique_ptr<TForm1> form1_;
    TuploadDLG* upload_ = nullptr;
    TdownloadDLG* download_ = nullptr;
    TAboutBox* about_ = nullptr;
    TEditDLG* edit_ = nullptr;
    TaddDLG* add_ = nullptr;
    TtheConvertForm* convert_ = nullptr;
    TOutletsDLG* outlets_ = nullptr;
    TSelectGroupDLG* selectGroups_ = nullptr;
};
