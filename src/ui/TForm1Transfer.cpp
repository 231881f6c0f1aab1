// Download and upload of a device's configuration from the main window.
#include "ui/TForm1.h"
#include "ui/TuploadDLG.h"

void TForm1::Upload1Click() {
    if (!dialogs_.upload)
        return;
    dialogs_.upload->show();
    dialogs_.upload->raise();
    dialogs_.upload->activateWindow();
}

void TForm1::Download1Click() {}

void TForm1::rebootMarkedByUpload(bool) {}
