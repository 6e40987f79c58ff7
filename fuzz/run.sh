#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one for a while:
#   fuzz/run.sh fuzz_bmp|fuzz_png|fuzz_project|fuzz_desktop|fuzz_settings|fuzz_recovery [SECONDS] [BUILD_DIR]
# The corpus (seeded from tests/data) and any crash files stay in BUILD_DIR.
set -euo pipefail
target=${1:?usage: fuzz/run.sh fuzz_bmp|fuzz_png|fuzz_project|fuzz_desktop|fuzz_settings|fuzz_recovery [SECONDS] [BUILD_DIR]}
seconds=${2:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOZEK_FUZZ=ON -DMOZEK_BUILD_APP=OFF -DMOZEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target "$target" mozek-sheet

corpus=$build/corpus-$target
mkdir -p "$corpus"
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
  # A small file can unpack to the whole pixel limit.
  options=(-max_len=65536 -rss_limit_mb=5120 -timeout=60)
  ;;
fuzz_desktop | fuzz_settings | fuzz_recovery)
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
"./fuzz/$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
