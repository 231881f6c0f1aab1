# Configuration files, the model catalogue and old-layout conversion.
