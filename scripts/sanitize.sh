#!/usr/bin/env bash
# Builds the whole tree with clang under AddressSanitizer and UndefinedBehaviorSanitizer, with
# the fuzz targets (they share the instrumentation), and runs the whole suite there.
#   scripts/sanitize.sh [BUILD_DIR]      (default build-sanitize)
# scripts/fuzz.sh SECONDS BUILD_DIR then runs the fuzz targets of the same build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-sanitize}
source scripts/setup.sh
vtr_install_packages "${VTR_TEST_PACKAGES[@]}" "${VTR_FUZZ_PACKAGES[@]}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    # Unoptimised, with line tables (all a sanitizer's report needs for file and line): this
    # build takes two fifths less time than an optimised one with full debug information.
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVTR_SANITIZE=ON -DVTR_FUZZ=ON \
        -DVTR_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only -DNDEBUG"
fi
cmake --build "$dir" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}
cd "$dir"
# The package test checks release packages; a sanitizer build makes none worth installing.
ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE install
