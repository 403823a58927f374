#!/usr/bin/env bash
# Installs what building, running and testing Quorvel I/O needs on Debian 12
# (with --run: only what building and running the program needs).
# Idempotent: installs only the packages that are missing.
set -euo pipefail

# What building and running the program needs (--run, as scripts/run.sh asks).
packages=(
    cmake ninja-build g++ pkg-config git
    qt6-base-dev qt6-base-dev-tools
    libarchive-dev libssl-dev openssl ca-certificates rapidjson-dev
    libjack-jackd2-dev libpipewire-0.3-dev
    xvfb xauth fonts-dejavu-core
)
# What the tests, the benchmarks and the package add.
if [ "${1:-}" != --run ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev
        qt6-base-private-dev
        openbox libxcb1-dev
        jackd2 pipewire pipewire-jack wireplumber
        # The updater's administrator path, tested for real: pkexec and sudo.
        pkexec sudo
        # The Debian package: shlibdeps, lintian and the metadata validators.
        dpkg-dev file lintian appstream desktop-file-utils
    )
fi

# One query for all (a second run of scripts/run.sh waits on nothing else).
declare -A installed=()
while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
# jackd2 asks whether to enable realtime scheduling; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo[@]}" debconf-set-selections 2>/dev/null || true
export DEBIAN_FRONTEND=noninteractive
for attempt in 1 2 3 4 5 6; do
    if "${sudo[@]}" apt-get update -qq &&
        "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
        exit 0
    fi
    echo "apt-get failed (another apt running?); retrying in 10 s" >&2
    sleep 10
done
exit 1
