#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts VtrTool.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
vtr_install_packages
vtr_build build
exec build/src/app/VtrTool "$@"
