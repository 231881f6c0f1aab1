// The File menu: open, save, save as and new configurations.
#include "ui/TForm1.h"

void TForm1::Open1Click() {}

void TForm1::SaveClick() {}

void TForm1::SaveAsClick() {}

void TForm1::NewDeviceClick(int) {}
