# vtrlink: network conversations with devices.
add_library(vtrlink STATIC
  link/DeviceEndpoint.cpp
  link/DialogExchange.cpp
  link/MainExchange.cpp
)
target_link_libraries(vtrlink PUBLIC vtrcore Qt6::Network)
include(link/transfer.cmake)

# The protocol codec: pure functions over bytes, shared with the simulator.
target_sources(vtrcore PRIVATE
  link/Protocol.cpp
)
