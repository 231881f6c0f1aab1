# vtrlink: network conversations with devices.
add_library(vtrlink STATIC
  link/DeviceCommand.cpp
  link/DeviceEndpoint.cpp
  link/DialogExchange.cpp
  link/Discovery.cpp
  link/MainExchange.cpp
  link/RebootExchange.cpp
)
target_link_libraries(vtrlink PUBLIC vtrcore Qt6::Network)
include(link/transfer.cmake)

# The protocol codec: pure functions over bytes, shared with the simulator.
target_sources(vtrcore PRIVATE
  link/OutletControl.cpp
  link/Protocol.cpp
  link/ResultMessages.cpp
  link/StatusResult.cpp
)
