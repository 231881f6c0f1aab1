# Widget tests of the main window and its dialogs, on the offscreen platform, against simulated
# devices on loopback. They need the widget application object, so they bring their own main.
add_executable(gui_tests
  gui/GuiTestMain.cpp
  gui/DeviceListTest.cpp
  gui/ControlTest.cpp
  gui/DeviceOpsTest.cpp
)
target_link_libraries(gui_tests PRIVATE vtrui vtrsimlib Qt6::Test GTest::gtest)
target_include_directories(gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(gui_tests
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  DISCOVERY_TIMEOUT 60)

# Not a test: saves pictures of the main window for the README (scripts/screenshots.sh).
add_executable(gui_screenshots gui/ScreenshotTool.cpp)
target_link_libraries(gui_screenshots PRIVATE vtrui Qt6::Test)
