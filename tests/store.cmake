# Tests of the store area.
vtr_add_test(store_tests
  SOURCES config/DeviceRecordTest.cpp config/DeviceStoreTest.cpp
  LIBS vtrcore)

vtr_add_test(vtrctl_devices_tests
  SOURCES vtrctl/DevicesVerbTest.cpp
  LIBS vtrcore Qt6::Core)
add_dependencies(vtrctl_devices_tests vtrctl)
