#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
vtr_install_packages
# The suite needs no debug information, and a build without it takes a sixth less time (for a
# new build folder; an existing one keeps its own flags).
vtr_build build "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 300
