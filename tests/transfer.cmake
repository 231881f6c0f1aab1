# Tests of download and upload.
vtr_add_test(transfer_tests
  SOURCES
    link/transfer/DownloadPlanTest.cpp
    link/transfer/UploadPlanTest.cpp
    link/transfer/DownloadEngineTest.cpp
    link/transfer/UploadEngineTest.cpp
    support/ScriptedPeer.cpp
  LIBS vtrlink)

# The same engines end to end against the device simulator.
vtr_add_test(transfer_sim_tests
  SOURCES link/transfer/TransferSimTest.cpp
  LIBS vtrlink vtrsimlib)
