# The main window, its views and the device dialogs.
target_sources(vtrui PRIVATE
  ui/DeviceListBox.cpp
  ui/Fonts.cpp
  ui/FormBuilder.cpp
  ui/TAboutBox.cpp
  ui/TEditDLG.cpp
  ui/TForm1.cpp
  ui/TForm1Control.cpp
  ui/TForm1List.cpp
  ui/TaddDLG.cpp
  ui/TdownloadDLG.cpp
  ui/TuploadDLG.cpp
  ui/AppWindows.cpp
)
