#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts VtrTool.
# With --demo, also starts three simulated devices on loopback and points VtrTool at them.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
vtr_install_packages
if [ "${1:-}" = "--demo" ]; then
    shift
    source scripts/demo.sh
    vtr_build "$VTR_DEMO_BUILD"
    vtr_demo_write_settings
    vtr_demo_start_devices
    vtr_demo_print_guide
    echo "Starting VtrTool; the simulated devices stop when it is closed."
    # The demo's device list (VtrList.vtrData) stays in the demo folder.
    app="$PWD/$VTR_DEMO_BUILD/src/app/VtrTool"
    status=0
    (cd "$VTR_DEMO_DIR" && VTRTOOL_SETTINGS="$VTR_DEMO_SETTINGS" "$app" "$@") || status=$?
    exit "$status"
fi
vtr_build build
exec build/src/app/VtrTool "$@"
