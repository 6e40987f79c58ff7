#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one, or all of them one after
# another, for a while each:
#   fuzz/run.sh fuzz_bmp|fuzz_png|fuzz_project|fuzz_desktop|fuzz_settings|fuzz_recovery|all [SECONDS] [BUILD_DIR]
# Each run ends with a line of its executions, coverage and features. The
# corpus (seeded from tests/data and our own writers) and any crash files stay
# in BUILD_DIR.
set -euo pipefail
targets="fuzz_bmp fuzz_png fuzz_project fuzz_desktop fuzz_settings fuzz_recovery"
target=${1:?usage: fuzz/run.sh ${targets// /|}|all [SECONDS] [BUILD_DIR]}
seconds=${2:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$root/build-fuzz}

if [ "$target" = all ]; then
  status=0
  for t in $targets; do
    "$0" "$t" "$seconds" "$build" || status=1
  done
  exit $status
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOZEK_FUZZ=ON -DMOZEK_BUILD_APP=OFF -DMOZEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target "$target" fuzz_seeds mozek-sheet

corpus=$build/corpus-$target
mkdir -p "$corpus"
options=()
case $target in
fuzz_bmp)
  cp -n "$root"/tests/data/bmpsuite/*/*.bmp "$root"/tests/data/rle/*.bmp "$corpus"/
  # An RLE stream may claim 1024 pixels a byte: 262144 bytes reach the pixel limit.
  options=(-max_len=270000 -rss_limit_mb=3072)
  ;;
fuzz_png)
  # The good suite images in every PNG form ImageMagick writes: grey, palette,
  # RGB, RGBA, 16 bits, interlaced.
  n=0
  for bmp in "$root"/tests/data/bmpsuite/g/*.bmp; do
    n=$((n + 1))
    for form in PNG8 PNG24 PNG32 PNG48 PNG64; do
      convert "$bmp" -interlace $([ $((n % 2)) = 0 ] && echo PNG || echo None) "$form:$corpus/$n-$form.png" \
        2>/dev/null || true
    done
    convert "$bmp" -colorspace Gray -depth 2 "PNG:$corpus/$n-gray2.png" 2>/dev/null || true
  done
  # Deflate packs at most 1032 bytes into one: about 1 MB reaches a picture at
  # the pixel limit (16384 x 16384).
  options=(-max_len=1100000 -rss_limit_mb=5120 -timeout=60 -dict="$root/fuzz/png.dict")
  ;;
fuzz_desktop | fuzz_settings | fuzz_recovery)
  "$build/fuzz/fuzz_seeds" "${target#fuzz_}" "$corpus"
  options=(-max_len=65536)
  ;;
fuzz_project)
  # Projects in both layouts, packed from the good suite images.
  seeds=$(mktemp -d)
  trap 'rm -rf "$seeds"' EXIT
  n=0
  for bmp in "$root"/tests/data/bmpsuite/g/*.bmp; do
    n=$((n + 1))
    "$build/src/cli/mozek-sheet" pack --per-row $((n % 4 + 1)) --border $((n % 3)) -o "$seeds/p$n.mzk" "$bmp" "$bmp" \
      2>/dev/null || continue
    cp -n "$seeds/p$n.mzk" "$corpus/"
    tail -c +33 "$seeds/p$n.mzk" >"$corpus/older-p$n.mzk"
  done
  # A loaded project may hold a gigabyte of frames and one of sheet.
  options=(-max_len=65536 -rss_limit_mb=5120 -timeout=60)
  ;;
*)
  echo "unknown target $target" >&2
  exit 1
  ;;
esac

cd "$build"
log=$build/$target.log
status=0
"./fuzz/$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tee "$log" ||
  status=1
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
echo "$target: ${runs:-?} executions in ${seconds} s, coverage ${cov:-?} edges, ${ft:-?} features$([ $status = 0 ] || echo ', FAILED')"
exit $status
