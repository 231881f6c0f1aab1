# Tests of download and upload.
