#!/usr/bin/env bash
# How the tool's cost grows with the pixel count: makes synthetic RGBA images
# of 16, 32 and 64 megapixels (bench/make-synthetic.py, in a temporary
# folder), runs the built tool's whole job on each (Sub filter, level 7, every
# core), and prints wall time, time per megapixel and peak resident memory.
#
#   bench/scaling.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/bin/lumivane
[ -x "$tool" ] || { echo "scaling.sh: $tool not built" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-12s %10s %10s %12s %14s\n' "image" "pixels" "seconds" "ms per MP" "peak MB"
for size in 4000x4000 5657x5657 8000x8000; do
  width=${size%x*}
  height=${size#*x}
  bench/make-synthetic.py "$width" "$height" "$work/in.png"
  printf '%s\n2\n7\n%s\n' "$work/in.png" "$work/out.png" > "$work/answers"
  /usr/bin/time -f '%e %M' -o "$work/time" "$tool" < "$work/answers" > /dev/null
  read -r seconds kilobytes < "$work/time"
  awk -v s="$size" -v w="$width" -v h="$height" -v t="$seconds" -v k="$kilobytes" 'BEGIN {
    mp = w * h / 1e6
    printf "%-12s %9.1fM %10.2f %12.1f %14.1f\n", s, mp, t, 1000 * t / mp, k / 1024
  }'
  rm -f "$work/in.png" "$work/out.png"
done
