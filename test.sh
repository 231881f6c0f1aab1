#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
vtr_install_packages
vtr_build build
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 300
