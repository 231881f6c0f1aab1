# Shared set-up of run.sh and test.sh: Debian packages and the CMake build.

VTR_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libssl-dev libgtest-dev libgmock-dev
              libbenchmark-dev fonts-wine xvfb xauth clang-format)

vtr_missing_packages() {
    local p missing=()
    for p in "${VTR_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    echo "${missing[@]:-}"
}

vtr_install_packages() {
    local missing
    missing=$(vtr_missing_packages)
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

vtr_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$(nproc)"
}
