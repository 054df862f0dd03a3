# Shared by scripts/build and scripts/test: the Debian packages each needs, installed when missing.

# Packages to build the plugin for every target, with its test host.
ZEK_BUILD_PACKAGES=(cmake ninja-build g++ gcc-multilib g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686
                    googletest nlohmann-json3-dev git)
# And to run the tests: wine for the Windows build (and the release's Windows tool), chromium for the
# audit's web pages.
ZEK_WINE_PACKAGES=(wine wine32:i386)
ZEK_TEST_PACKAGES=("${ZEK_WINE_PACKAGES[@]}" chromium)
# And to fuzz: clang with its libFuzzer and sanitizer runtimes.
ZEK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

zek_missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || echo "$package"
    done
}

# Installs the named packages that are missing: with apt-get as root, otherwise prints the line
# to run and stops.
zek_need_packages() {
    local missing
    mapfile -t missing < <(zek_missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0

    local arch_step=""
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
        arch_step="dpkg --add-architecture i386 && "
    fi
    local line="${arch_step}apt-get update && apt-get install -y ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}. Install them as root with:" >&2
        echo "  $line" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    [ -n "$arch_step" ] && dpkg --add-architecture i386
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# Every build of one commit carries the same build stamp, so the targets' outputs can be compared
# byte for byte and a release can be rebuilt exactly.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1798761600)
    export SOURCE_DATE_EPOCH
fi

# Configures and builds one preset; extra arguments go to the build (such as --target).
zek_build_preset() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" "$@"
}
