#!/usr/bin/env bash
# Installs whatever the build, the tests, the benchmarks and the install
# checks (man page lint) need and is not yet on this Debian machine. Runs apt-get as root without questions.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libisal-dev
  libpng-dev libspng-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev pngcheck
  clang libclang-rt-14-dev clang-format
  groff-base mandoc
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
