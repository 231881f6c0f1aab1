# Widget tests of the main window and its dialogs, on the offscreen platform, against simulated
# devices on loopback.
vtr_add_test(gui_tests WIDGETS
  SOURCES gui/DeviceListTest.cpp gui/ControlTest.cpp gui/DeviceOpsTest.cpp
  LIBS vtrsimlib)

# Not a test: saves pictures of the main window for the README (scripts/screenshots.sh).
add_executable(gui_screenshots gui/ScreenshotTool.cpp)
target_link_libraries(gui_screenshots PRIVATE vtrui Qt6::Test)
