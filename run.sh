#!/usr/bin/env bash
# Installs the Debian packages the application needs when they are missing, builds VtrTool into
# build-app/ (no tests) and starts it.
# With --demo, also starts three simulated devices on loopback, records them in the demo's device
# list with their login saved, and points VtrTool at them.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
vtr_install_packages "${VTR_APP_PACKAGES[@]}"
if [ "${1:-}" = "--demo" ]; then
    shift
    source scripts/demo.sh
    vtr_demo_lock
    vtr_demo_build VtrTool vtrctl vtrsim
    vtr_demo_write_settings
    vtr_demo_start_devices
    vtr_demo_add_devices
    vtr_demo_print_guide
    echo "Starting VtrTool; the simulated devices stop when it is closed."
    # The demo's device list (VtrList.vtrData) stays in the demo folder.
    app="$VTR_DEMO_ROOT/src/app/VtrTool"
    status=0
    (cd "$VTR_DEMO_DIR" && VTRTOOL_SETTINGS="$VTR_DEMO_SETTINGS" "$app" "$@") || status=$?
    exit "$status"
fi
vtr_build "$VTR_APP_BUILD" "${VTR_APP_OPTIONS[@]}" -- VtrTool
exec "$VTR_APP_BUILD/src/app/VtrTool" "$@"
