#!/usr/bin/env bash
# Runs the core benchmarks, the comparison of mozek-sheet with ImageMagick, and
# the memory of frame data for many frames.
#   bench/run.sh BUILD_DIR [Google Benchmark options...]
# Both always run; the exit status is non-zero when either failed.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [benchmark options...]" >&2
  exit 2
fi
build=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

status=0
"$build/bench/mozek_bench" "$@" || { echo "run.sh: mozek_bench failed" >&2; status=1; }
echo
bash "$here/compare.sh" "$build/src/cli/mozek-sheet" "$build/bench/mozek_bench" \
  || { echo "run.sh: compare.sh failed" >&2; status=1; }
echo
bash "$here/frame-data-memory.sh" "$build/src/cli/mozek-sheet" "$build/bench/mozek_bench" \
  || { echo "run.sh: frame-data-memory.sh failed" >&2; status=1; }
exit "$status"
