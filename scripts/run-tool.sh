#!/usr/bin/env bash
# Sets up the machine, builds the tool and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=OFF
exec build/bin/lumivane
