#!/usr/bin/env bash
# Starts only the three simulated devices of the demo (no VtrTool), records them in the demo's
# device list with their login and prints how to reach them with vtrctl; runs until Ctrl-C, then
# stops them.
# Installs and builds like run.sh (vtrctl and vtrsim only).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
vtr_install_packages "${VTR_APP_PACKAGES[@]}"
source scripts/demo.sh
vtr_demo_lock
vtr_demo_build vtrctl vtrsim
vtr_demo_write_settings
vtr_demo_start_devices
vtr_demo_add_devices
vtr_demo_print_guide
echo "The simulated devices run until Ctrl-C."
wait "$VTR_DEMO_SIM_PID" || true
