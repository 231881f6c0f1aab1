/*
 * Builds the main window and its dialogs, then hands the dialogs over to it in one call once they
 * all exist.
 */
#include "ui/AppWindows.h"

#include "ui/TAboutBox.h"
#include "ui/TEditDLG.h"
#include "ui/TForm1.h"
#include "ui/TaddDLG.h"
#include "ui/TdownloadDLG.h"
#include "ui/TtheConvertForm.h"
#include "ui/TuploadDLG.h"
#include "ui/setup/TOutletsDLG.h"
#include "ui/setup/TSelectGroupDLG.h"
#include "widgets/Fonts.h"

AppWindows::AppWindows(const QString& storePath) {
    // Fonts are registered before the first form is built, so that the forms can find them.
    RegisterFormFonts();
    form1_ = std::make_unique<TForm1>(storePath);
    // The dialogs belong to the main window, so they centre on it and go with it.
    TForm1* owner = form1_.get();
    outlets_ = new TOutletsDLG(owner);
    selectGroups_ = new TSelectGroupDLG(owner);
    upload_ = new TuploadDLG(owner);
    download_ = new TdownloadDLG(owner);
    about_ = new TAboutBox(owner);
    edit_ = new TEditDLG(owner);
    add_ = new TaddDLG(owner);
    convert_ = new TtheConvertForm(owner);
    form1_->attachDialogs(
        {upload_, download_, about_, edit_, add_, convert_, outlets_, selectGroups_});
}

// Defined here because unique_ptr needs the complete TForm1 to delete it.
AppWindows::~AppWindows() = default;
