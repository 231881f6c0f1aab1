# Download and upload engines.
