# Message boxes, file dialogs, the program-wide error report and the address entry control.
target_sources(vtrui PRIVATE
  components/UEditIPAddr.cpp
  ui/ErrorReport.cpp
  ui/FileDialog.cpp
  ui/MessageBox.cpp
)
