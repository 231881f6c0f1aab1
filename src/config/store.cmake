# The device list store.
