# Tests of the files area.
