#!/usr/bin/env bash
# Starts only the three simulated devices of the demo (no VtrTool) and prints the settings file
# to give vtrctl; runs until Ctrl-C, then stops them. Installs and builds like run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
vtr_install_packages
source scripts/demo.sh
vtr_build "$VTR_DEMO_BUILD"
vtr_demo_write_settings
vtr_demo_start_devices
vtr_demo_print_guide
echo "Settings file: $VTR_DEMO_SETTINGS"
echo "The simulated devices run until Ctrl-C."
wait "$VTR_DEMO_SIM_PID" || true
