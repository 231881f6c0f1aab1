# Tests of the windows and controls: a QApplication, and message boxes and file dialogs recorded
# instead of shown.
vtr_add_test(ui_support_tests WIDGETS
  SOURCES ui/MessageBoxTest.cpp ui/FileDialogTest.cpp ui/ErrorReportTest.cpp)
vtr_add_test(ipbox_tests WIDGETS
  SOURCES ui/UEditIPAddrTest.cpp)
