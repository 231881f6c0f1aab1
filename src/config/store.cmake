# The device list store.
target_sources(vtrcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DeviceRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceStore.cpp
)
