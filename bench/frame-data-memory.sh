#!/usr/bin/env bash
# Peak memory of mozek-sheet export --data on a project of many 1 x 1 frames,
# where the frame data outweighs the sheet: every data format, and the packed
# layout with trimming and aliases, against the 64 MB allowed.
#   bench/frame-data-memory.sh MOZEK_SHEET [MOZEK_BENCH] [FRAMES]
# MOZEK_BENCH (default: bench/mozek_bench of the same build) makes the project;
# FRAMES defaults to 262144.
set -euo pipefail
sheet_tool=${1:?usage: $0 MOZEK_SHEET [MOZEK_BENCH] [FRAMES]}
bench_tool=${2:-$(dirname "$sheet_tool")/../../bench/mozek_bench}
frames=${3:-262144}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench_tool" --make-tiny-project "$work/tiny.mzk" "$frames" 512
echo "== export --data of $frames frames of 1 x 1 ($(stat -c %s "$work/tiny.mzk") bytes of project) =="
printf '%-34s %10s %8s\n' "" "peak MB" "seconds"
status=0
measure() {
  local what=$1 kb seconds
  shift
  rm -rf "$work/out"
  mkdir "$work/out"
  /usr/bin/time -f '%M %e' -o "$work/time" "$sheet_tool" export "$@" -o "$work/out/sheet.png" "$work/tiny.mzk" \
    >/dev/null || { echo "frame-data-memory.sh: failed: $what" >&2; status=1; return; }
  read -r kb seconds <"$work/time"
  awk -v what="$what" -v kb="$kb" -v s="$seconds" \
    'BEGIN { printf "%-34s %10.1f %8.2f%s\n", what, kb / 1024, s, (kb > 64 * 1024) ? "  (over 64 MB)" : "" }' 
}
measure "no data"
for format in hash array godot godot3 spine starling css; do
  measure "--data-format $format" --data "$work/out/data" --data-format "$format"
done
measure "--data-template hash.mustache" --data "$work/out/data.json" \
  --data-template "$here/../docs/templates/hash.mustache"
measure "hash, packed, trimmed, aliased" --data "$work/out/data.json" --layout packed --trim --alias
exit "$status"
