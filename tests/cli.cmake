# End-to-end tests of vtrctl's device verbs: the real executable against simulated devices on
# loopback.
vtr_add_test(cli_device_tests
  SOURCES
    cli/StatusVerbTest.cpp
    cli/OutletVerbTest.cpp
    cli/TransferVerbTest.cpp
    cli/DiscoverVerbTest.cpp
    support/ScriptedPeer.cpp
  LIBS vtrsimlib vtrlink)
add_dependencies(cli_device_tests vtrctl)
