# shellcheck shell=bash disable=SC2034  # the lists and names are used by the scripts sourcing it
# Shared set-up of run.sh, test.sh and the other scripts: Debian packages and the CMake build.

# What building and running the programs needs (run.sh, scripts/package.sh).
# qt6-httpserver-dev's CMake files need qt6-websockets-dev, which it does not pull in; vtrd's
# /metrics is written with prometheus-cpp-dev's core library.
VTR_APP_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-httpserver-dev
                  qt6-websockets-dev libssl-dev fonts-wine prometheus-cpp-dev)
# What making the Debian packages adds (scripts/package.sh and the package test).
VTR_PACKAGING_PACKAGES=(dpkg-dev file)
# What the test suite, the benchmarks and the checks add (test.sh): the package test reads the
# manual pages, checks the desktop entry and runs lintian; the fence agent's tests check its
# metadata against the fence agents' schema (from fence-agents) with xmllint and drive it through
# Pacemaker's stonith_admin; the service's tests speak HTTP to vtrd with curl and switch outlets
# through it with the lab's own client, pduclient, over TLS with a certificate openssl makes,
# and from Python with requests (Debian's python3, /usr/bin/python3); they check its metrics and
# alert rules with promtool and have a Prometheus server scrape it (both from prometheus), and
# drive its fleet page in headless Chromium through Selenium (chromium, chromium-driver,
# python3-selenium); vtrd's package is checked with systemd-analyze (systemd) and run under
# systemd in a container (debootstrap, systemd-nspawn).
VTR_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang-format ccache
                   "${VTR_PACKAGING_PACKAGES[@]}" man-db desktop-file-utils lintian
                   libxml2-utils fence-agents pacemaker-cli-utils curl openssl pdudaemon-client
                   python3-requests chromium chromium-driver python3-selenium systemd
                   debootstrap systemd-container prometheus)
# What scripts/fuzz.sh adds: clang and its libFuzzer.
VTR_FUZZ_PACKAGES=("${VTR_APP_PACKAGES[@]}" clang libclang-rt-dev)

# The packages among the given ones that are not installed.
vtr_missing_packages() {
    local p missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    echo "${missing[@]:-}"
}

# Installs the given Debian packages that are missing (all of the app and test packages when none
# are given): as root with apt-get, otherwise it prints the apt-get line to run and exits.
vtr_install_packages() {
    local missing
    [ $# -gt 0 ] || set -- "${VTR_APP_PACKAGES[@]}" "${VTR_TEST_PACKAGES[@]}"
    missing=$(vtr_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing. Install them as root, then run this again:" >&2
        echo "  apt-get install -y --no-install-recommends $missing" >&2
        exit 1
    fi
    echo "Installing: $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    if ! apt-get install -y --no-install-recommends $missing; then
        apt-get update
        apt-get install -y --no-install-recommends $missing
    fi
}

# Configures a build folder when it has none yet, and builds it:
#   vtr_build DIR [CMAKE_OPTION...] [-- TARGET...]
# The options apply only to a new folder; an existing one keeps its own (CMake re-reads the
# lists itself when they change). Without targets everything is built.
vtr_build() {
    local dir=$1 options=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja ${options[@]+"${options[@]}"}
    fi
    cmake --build "$dir" -j "$(nproc)" ${1+--target "$@"}
}

# The build folder of run.sh and the demo: only the programs, no tests or benchmarks, so that it
# and test.sh's build/ never rebuild each other.
VTR_APP_BUILD=build-app
VTR_APP_OPTIONS=(-DVTR_BUILD_TESTS=OFF -DVTR_BUILD_BENCH=OFF)
