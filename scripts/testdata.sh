# Sourced by the scripts that need the shared test images: sets and exports
# LUMIVANE_TESTDATA to the folder holding pngsuite/ and photos/, found as
# cmake/TestData.cmake finds it: LUMIVANE_TESTDATA as given in the
# environment, otherwise the first of ../shared/testdata beside the repository
# and /work/shared/testdata that holds pngsuite/. Stops the script when there
# is none.
#   . "$(dirname "$0")/testdata.sh"    (from a script in scripts/)

lumivane_testdata_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${LUMIVANE_TESTDATA:-}" ]; then
  for candidate in "$lumivane_testdata_root/../shared/testdata" /work/shared/testdata; do
    if [ -d "$candidate/pngsuite" ]; then
      LUMIVANE_TESTDATA=$candidate
      break
    fi
  done
fi
if [ ! -d "${LUMIVANE_TESTDATA:-}/pngsuite" ]; then
  echo "$(basename "$0"): test images not found; set LUMIVANE_TESTDATA to the folder holding pngsuite/ and photos/" >&2
  exit 2
fi
LUMIVANE_TESTDATA=$(cd "$LUMIVANE_TESTDATA" && pwd)
export LUMIVANE_TESTDATA
unset lumivane_testdata_root
