# vtrlink: network conversations with devices.
add_library(vtrlink INTERFACE)
target_link_libraries(vtrlink INTERFACE vtrcore Qt6::Network)
