# Tests of the simulator: a client built from the codec against in-process devices on loopback,
# and the vtrsim executable.
vtr_add_test(sim_tests
  SOURCES
    sim/SimControlTest.cpp
    sim/SimSectionTest.cpp
    sim/SimFaultTest.cpp
    sim/DeviceSpecTest.cpp
  LIBS vtrsimlib Qt6::Test)
vtr_add_test(vtrsim_tool_tests
  SOURCES sim/VtrsimToolTest.cpp
  LIBS vtrsimlib)
add_dependencies(vtrsim_tool_tests vtrsim)
