# Configuration files, the model catalogue and old-layout conversion.
target_sources(vtrcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConfigFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileConversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageDescription.cpp
)
