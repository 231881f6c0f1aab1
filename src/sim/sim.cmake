# The device simulator library (vtrsimlib).
