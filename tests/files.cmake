# Tests of the files area.
vtr_add_test(files_tests
  SOURCES config/ConfigFileTest.cpp config/FileConversionTest.cpp config/ModelCatalogueTest.cpp
          config/ImageDescriptionTest.cpp
  LIBS vtrcore)
vtr_add_test(files_cli_tests
  SOURCES tools/FileVerbsTest.cpp
  LIBS vtrcore)
add_dependencies(files_cli_tests vtrctl)
