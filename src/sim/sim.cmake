# The device simulator library (vtrsimlib): simulated devices for tests, demos and vtrsim.
add_library(vtrsimlib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DeviceModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceSimulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceSpec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiscoveryResponder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RequestLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimulatedDevice.cpp
)
target_link_libraries(vtrsimlib PUBLIC vtrcore Qt6::Network)
