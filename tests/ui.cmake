# Tests of the windows and controls: a QApplication, and message boxes and file dialogs recorded
# instead of shown.
#   vtr_add_widget_test(NAME SOURCES... LIBS...)
function(vtr_add_widget_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/QtWidgetTestMain.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} vtrui Qt6::Test GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    VTR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    VTR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

vtr_add_widget_test(ui_support_tests
  SOURCES ui/MessageBoxTest.cpp ui/FileDialogTest.cpp ui/ErrorReportTest.cpp)
vtr_add_widget_test(ipbox_tests
  SOURCES ui/UEditIPAddrTest.cpp)
