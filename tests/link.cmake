# Tests of the link area.
vtr_add_test(protocol_tests
  SOURCES link/ProtocolTest.cpp link/StatusResultTest.cpp
  LIBS vtrcore)
