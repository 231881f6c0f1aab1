# Tests of the simulator.
