# Sourced by the project's scripts:
#     missing_packages PACKAGE...   prints those of the Debian packages that
#                                   are not installed, one a line
#     install_packages PACKAGE...   installs them (with sudo when not root)
#     ensure_packages PACKAGE...    installs those that are missing
missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$package"
    done
}

install_packages() {
    [ $# -eq 0 ] && return 0
    echo "Installing missing packages: $*"
    local sudo=""
    [ "$EUID" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"
}

ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    install_packages "${missing[@]}"
}

# The packages every build of the project needs.
BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
    libsqlite3-dev)
