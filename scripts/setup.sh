#!/usr/bin/env bash
# Installs what is not yet on this Debian machine: "setup.sh tool" what
# building the tool needs; "setup.sh tests" (the default) that and what the
# tests, the benchmarks, the fuzzer and the install checks (man page lint)
# need. Runs apt-get as root without questions.
set -euo pipefail

tool_packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libisal-dev
)
test_packages=(
  libpng-dev libspng-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev pngcheck
  clang libclang-rt-14-dev clang-format
  groff-base mandoc
)

case "${1:-tests}" in
  tool) packages=("${tool_packages[@]}") ;;
  tests) packages=("${tool_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [tool|tests]" >&2; exit 2 ;;
esac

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
