#!/usr/bin/env bash
# Times mozek-sheet compose against ImageMagick's montage and against a floor
# (reading the frames and writing a file of the sheet's size), on the same frames,
# and checks that mozek-sheet and montage make the same sheet.
#
#   bench/compare.sh MOZEK_SHEET [MOZEK_BENCH]
#
# MOZEK_BENCH (default: bench/mozek_bench of the same build) makes the frames.
# FRAMES, SIDE, PER_ROW and RUNS change the inputs and the repetitions.
# Exit status: 0 when every check passed (mozek-sheet missing counts as skipped),
# 1 when a tool failed or the two sheets differ, 2 on bad usage.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 MOZEK_SHEET [MOZEK_BENCH]" >&2
  exit 2
fi
sheet_tool=$1
bench_tool=${2:-$(dirname "$sheet_tool")/../../bench/mozek_bench}
frames=${FRAMES:-1000}
side=${SIDE:-64}
per_row=${PER_ROW:-7}
runs=${RUNS:-5}

if [ ! -x /usr/bin/time ]; then
  echo "compare.sh: /usr/bin/time is missing (Debian package 'time'; run scripts/install-deps)" >&2
  exit 1
fi
if [ ! -x "$bench_tool" ]; then
  echo "compare.sh: $bench_tool not found; it makes the input frames (build target mozek_bench)" >&2
  exit 1
fi

have_sheet=1
if [ ! -x "$sheet_tool" ]; then
  have_sheet=0
  echo "SKIPPED mozek-sheet: $sheet_tool is not built; timing only montage and the floor."
fi
# The distribution's tools by their full path: a command of the same name earlier
# in PATH would not be ImageMagick.
montage_tool=/usr/bin/montage
compare_tool=/usr/bin/compare
identify_tool=/usr/bin/identify
have_montage=1
if [ ! -x "$montage_tool" ]; then
  have_montage=0
  echo "SKIPPED montage: ImageMagick is not installed (run scripts/install-deps)."
fi

# One thread, like mozek-sheet: OpenMP's waiting threads make montage's times swing
# tenfold on a busy two-core machine. MAGICK_THREAD_LIMIT=0 lifts the limit.
if [ "${MAGICK_THREAD_LIMIT:-}" = 0 ]; then
  unset MAGICK_THREAD_LIMIT
else
  export MAGICK_THREAD_LIMIT=${MAGICK_THREAD_LIMIT:-1}
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mozek-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bench_tool" --make-frames "$work/frames" "$frames" "$side" "$side"
# Zero-padded names: the glob lists them in frame order, the same list for every tool.
inputs=("$work"/frames/frame_*.bmp)
if [ "${#inputs[@]}" -ne "$frames" ]; then
  echo "compare.sh: expected $frames frames, found ${#inputs[@]}" >&2
  exit 1
fi

# The 24-bit sheet's file size: 54-byte headers, rows padded to 4 bytes. A sheet of
# fewer frames than a row is only as wide as they are (montage's -tile takes cols).
cols=$(( frames < per_row ? frames : per_row ))
rows=$(( (frames + per_row - 1) / per_row ))
sheet_w=$(( cols * side ))
sheet_h=$(( rows * side ))
sheet_bytes=$(( 54 + ((sheet_w * 3 + 3) / 4 * 4) * sheet_h ))
input_bytes=$(cat "${inputs[@]}" | wc -c)

echo
echo "Inputs: $frames frames of ${side}x${side}, 24-bit, $(( input_bytes / 1024 )) KiB;" \
     "sheet ${sheet_w}x${sheet_h}, $per_row per row, $sheet_bytes bytes."
echo "Median and best of $runs runs after one warm-up; montage threads: ${MAGICK_THREAD_LIMIT:-all}."

# Runs "$@" once under GNU time; prints "milliseconds peak_rss_kib".
# Wall time is taken around it with nanosecond clocks: %e has only 10 ms steps.
time_once() {
  local t0 t1
  t0=$(date +%s%N)
  if ! /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/out.log" 2>&1; then
    echo "compare.sh: failed: $*" | cut -c1-200 >&2
    tail -n 5 "$work/out.log" >&2
    return 1
  fi
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(tail -n 1 "$work/rss")"
}

# Warm-up, then RUNS timed runs; prints "median_seconds best_seconds median_rss_mib".
measure() {
  local samples=() line
  time_once "$@" >/dev/null || return 1
  for _ in $(seq "$runs"); do
    line=$(time_once "$@") || return 1
    samples+=("$line")
  done
  printf '%s\n' "${samples[@]}" | awk '
    { us[NR] = $1; rss[NR] = $2 }
    END {
      n = NR
      # Plain insertion sorts: mawk has no asort.
      for (i = 2; i <= n; i++) { v = us[i]; j = i - 1; while (j > 0 && us[j] > v) { us[j+1] = us[j]; j-- } us[j+1] = v }
      for (i = 2; i <= n; i++) { v = rss[i]; j = i - 1; while (j > 0 && rss[j] > v) { rss[j+1] = rss[j]; j-- } rss[j+1] = v }
      m = int((n + 1) / 2)
      med = (n % 2) ? us[m] : (us[m] + us[m+1]) / 2
      mrss = (n % 2) ? rss[m] : (rss[m] + rss[m+1]) / 2
      printf "%.4f %.4f %.1f\n", med / 1e6, us[1] / 1e6, mrss / 1024
    }'
}

status=0
declare -A result

if [ "$have_sheet" -eq 1 ]; then
  if r=$(measure "$sheet_tool" compose --per-row "$per_row" -o "$work/out.bmp" "${inputs[@]}"); then
    result[mozek-sheet]=$r
  else
    status=1
  fi
fi
if [ "$have_montage" -eq 1 ]; then
  if r=$(measure "$montage_tool" "${inputs[@]}" -tile "${cols}x" -geometry +0+0 -depth 8 \
           -type TrueColor "BMP3:$work/out2.bmp"); then
    result[montage]=$r
  else
    status=1
  fi
fi
# What any tool has to do at least: read every frame, write the sheet's bytes. The
# frames are concatenated into the output (about the sheet's size), then cut to it:
# "cat >/dev/null" maps and unmaps a buffer per file, which on some virtual machines
# costs more than the reading itself.
# shellcheck disable=SC2016  # expanded by the inner bash, on purpose
floor_script='cat "${@:2}" >"$0" && truncate -s "$1" "$0"'
if r=$(measure bash -c "$floor_script" "$work/out3.bmp" "$sheet_bytes" "${inputs[@]}"); then
  result[floor]=$r
else
  status=1
fi

echo
printf '%-12s %10s %10s %12s %10s %10s\n' tool "median s" "best s" "peak RSS MB" "x mozek" "x floor"
mozek_s=$(awk '{print $1}' <<<"${result[mozek-sheet]:-}")
floor_s=$(awk '{print $1}' <<<"${result[floor]:-}")
for tool in mozek-sheet montage floor; do
  if [ -z "${result[$tool]:-}" ]; then
    printf '%-12s %10s\n' "$tool" "-"
    continue
  fi
  read -r med best rss <<<"${result[$tool]}"
  awk -v t="$tool" -v med="$med" -v best="$best" -v rss="$rss" -v m="$mozek_s" -v f="$floor_s" 'BEGIN {
    rm = (m != "" && m > 0) ? sprintf("%.2f", med / m) : "-"
    rf = (f != "" && f > 0) ? sprintf("%.2f", med / f) : "-"
    printf "%-12s %10.3f %10.3f %12.1f %10s %10s\n", t, med, best, rss, rm, rf
  }'
done

# The same sheet from both tools: size, then every pixel.
if [ -n "${result[mozek-sheet]:-}" ]; then
  echo
  got_bytes=$(stat -c %s "$work/out.bmp")
  if [ "$got_bytes" -ne "$sheet_bytes" ]; then
    echo "CHECK mozek-sheet wrote $got_bytes bytes, a 24-bit ${sheet_w}x${sheet_h} sheet is $sheet_bytes"
    status=1
  fi
  if [ -n "${result[montage]:-}" ]; then
    dims_mozek=$("$identify_tool" -format '%wx%h' "$work/out.bmp")
    dims_montage=$("$identify_tool" -format '%wx%h' "$work/out2.bmp")
    if [ "$dims_mozek" != "$dims_montage" ]; then
      echo "CHECK FAILED: mozek-sheet made $dims_mozek, montage $dims_montage"
      status=1
    else
      # compare prints the count of differing pixels on stderr; exit 1 means "differ".
      ae=$("$compare_tool" -metric AE "$work/out.bmp" "$work/out2.bmp" null: 2>&1) || true
      if [ "$ae" = "0" ]; then
        echo "CHECK ok: both sheets are $dims_mozek with identical pixels"
      else
        echo "CHECK FAILED: both sheets are $dims_mozek but $ae pixels differ"
        status=1
      fi
    fi
  fi
fi
exit "$status"
