#!/usr/bin/env bash
# Sets up the machine with what the tool needs, builds it and starts it with
# the arguments given (none: the dialogue).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh tool
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=OFF
exec build/bin/lumivane "$@"
