# Tests of the link area.
vtr_add_test(protocol_tests
  SOURCES link/ProtocolTest.cpp link/StatusResultTest.cpp
  LIBS vtrcore)
vtr_add_test(exchange_tests
  SOURCES link/ExchangeTest.cpp link/RebootTest.cpp link/DiscoveryTest.cpp
          support/ScriptedPeer.cpp
  LIBS vtrlink Qt6::Test)
vtr_add_test(link_sim_tests
  SOURCES link/EndToEndTest.cpp
  LIBS vtrlink vtrsimlib Qt6::Test)
