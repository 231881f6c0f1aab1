# Download and upload engines.
target_sources(vtrlink PRIVATE
  link/DownloadPlan.cpp
  link/DownloadEngine.cpp
  link/UploadPlan.cpp
  link/UploadEngine.cpp
)
