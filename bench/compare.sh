#!/usr/bin/env bash
# Times mozek-sheet compose and pack against ImageMagick's montage and against a
# floor (reading the frames and writing a file of the sheet's size), on the same
# frames, with each tool's peak memory, and checks that mozek-sheet and montage
# make the same sheet. Two frame sets: 1000 frames of 64 x 64 and 10,000 of 32 x 32.
# The sheet is written as .bmp and, by both tools, as PNG.
#
#   bench/compare.sh MOZEK_SHEET [MOZEK_BENCH]
#
# MOZEK_BENCH (default: bench/mozek_bench of the same build) makes the frames.
# SETS ("FRAMES:SIDE ..."), PER_ROW and RUNS change the inputs and the repetitions.
# Each set is also written as an animation, GIF and WebP, by mozek-sheet animate,
# once each, against ImageMagick's convert -delay 3 -loop 0 making the GIF of its
# first MAGICK_ANIMATION_FRAMES frames (default 100: it takes minutes for 1000);
# the ratios are per frame. ANIMATE=0 leaves the animations out.
# SPACED_SET ("FRAMES:SIDE", default 10000:32) is also composed with padding 2,
# extrusion 1 and scale 2, beside the plain sheet, for its time and peak memory;
# SPACED=0 leaves it out, SPACED_ONLY=1 runs only that.
# Then the smallest lossless PNG sheet, on sprites drawn here (Pillow) and on the
# noise-like frames, against optipng -o2 and libvips's arrayjoin: PNG_SIZES=0
# leaves it out, PNG_RUNS (default 3) sets its repetitions.
# Then packed sheets (--layout packed --trim --padding 2) of sprites drawn here,
# with their fill, against maxrects-packer and free-tex-packer-core (npm, run by
# bench/pack-peers.js from tests/engine's node_modules; MOZEK_NODE names the
# node): PACKING=0 leaves it out, PACKING_ONLY=1 runs only that.
# Then the sheet kept up to date (UPDATES=0 leaves it out, UPDATES_ONLY=1 runs only
# that), on UPDATE_SET ("FRAMES:SIDE", default 1000:64): compose finding the sheet
# up to date against a compose that writes it (--force), and compose --watch
# rewriting the sheet after one frame changes, from the frame's write to the
# sheet's rename (so with its 250 ms of settling), against a compose run by hand
# after the same change; the sheet written as PNG, then as .bmp.
# Exit status: 0 when every check passed (mozek-sheet missing counts as skipped),
# 1 when a tool failed or the sheets differ, 2 on bad usage.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 MOZEK_SHEET [MOZEK_BENCH]" >&2
  exit 2
fi
sheet_tool=$1
bench_tool=${2:-$(dirname "$sheet_tool")/../../bench/mozek_bench}
sets=${SETS:-1000:64 10000:32}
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

# The distribution's policy keeps pictures below 16384 pixels a side; the sheet
# of 10,000 frames is 45,728 pixels high.
mkdir -p "$work/magick"
cat >"$work/magick/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
</policymap>
EOF
export MAGICK_CONFIGURE_PATH=$work/magick

# Runs "$@" once under GNU time; prints "microseconds peak_rss_kib".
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

# Median and best of the samples in file $1 ("microseconds rss_kib" lines); prints
# "median_seconds best_seconds median_rss_mib".
summarize() {
  awk '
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
    }' "$1"
}

status=0
summary=()

# Says whether pictures $1 and $2 have the same pixels: "CHECK ok: $3", or
# "CHECK FAILED: $4 N pixels differ" and a failed status.
check_pixels() {
  local ae
  # compare prints the count of differing pixels on stderr; exit 1 means "differ".
  ae=$("$compare_tool" -metric AE "$1" "$2" null: 2>&1) || true
  if [ "$ae" = "0" ]; then
    echo "CHECK ok: $3"
  else
    echo "CHECK FAILED: $4 $ae pixels differ"
    status=1
  fi
}

# Makes a folder KIND-FRAMES-SIDE of FRAMES noise frames of SIDE x SIDE in the
# caller's set_dir, their names, in frame order, in the caller's inputs.
make_frame_set() {
  set_dir="$work/$1-$2-$3"
  mkdir -p "$set_dir"
  "$bench_tool" --make-frames "$set_dir/frames" "$2" "$3" "$3"
  # Zero-padded names: the glob lists them in frame order, the same list for every tool.
  inputs=("$set_dir"/frames/frame_*.bmp)
}

# One frame set: every tool once as a warm-up, then RUNS rounds in which each
# tool runs once, so that a change of load on the machine falls on all alike.
compare_set() {
  local frames=$1 side=$2
  local set_dir inputs
  make_frame_set set "$frames" "$side"
  if [ "${#inputs[@]}" -ne "$frames" ]; then
    echo "compare.sh: expected $frames frames, found ${#inputs[@]}" >&2
    return 1
  fi

  # The 24-bit sheet's file size: 54-byte headers, rows padded to 4 bytes. A sheet
  # of fewer frames than a row is only as wide as they are (montage's -tile takes cols).
  local cols=$(( frames < per_row ? frames : per_row ))
  local rows=$(( (frames + per_row - 1) / per_row ))
  local sheet_w=$(( cols * side )) sheet_h=$(( rows * side ))
  local sheet_bytes=$(( 54 + ((sheet_w * 3 + 3) / 4 * 4) * sheet_h ))
  local input_bytes
  input_bytes=$(cat "${inputs[@]}" | wc -c)

  echo
  echo "Inputs: $frames frames of ${side}x${side}, 24-bit, $(( input_bytes / 1024 )) KiB;" \
       "sheet ${sheet_w}x${sheet_h}, $per_row per row, $sheet_bytes bytes."

  # What any tool has to do at least: read every frame, write the sheet's bytes. The
  # frames are concatenated into the output (about the sheet's size), then cut to it:
  # "cat >/dev/null" maps and unmaps a buffer per file, which on some virtual machines
  # costs more than the reading itself.
  # shellcheck disable=SC2016  # expanded by the inner bash, on purpose
  local floor_script='cat "${@:2}" >"$0" && truncate -s "$1" "$0"'
  local -a tools=(floor)
  local -A command
  command[floor]="bash -c \"\$floor_script\" \"\$set_dir/floor.bmp\" \"\$sheet_bytes\" \"\${inputs[@]}\""
  if [ "$have_sheet" -eq 1 ]; then
    tools+=(compose pack compose_png)
    command[compose]="\"\$sheet_tool\" compose --per-row \"\$per_row\" -o \"\$set_dir/compose.bmp\" \"\${inputs[@]}\""
    command[compose_png]="\"\$sheet_tool\" compose --per-row \"\$per_row\" -o \"\$set_dir/compose.png\" \"\${inputs[@]}\""
    command[pack]="\"\$sheet_tool\" pack --per-row \"\$per_row\" -o \"\$set_dir/pack.mzk\" \"\${inputs[@]}\""
  fi
  if [ "$have_montage" -eq 1 ]; then
    tools+=(montage montage_png)
    command[montage]="\"\$montage_tool\" \"\${inputs[@]}\" -tile \"\${cols}x\" -geometry +0+0 -depth 8 \
-type TrueColor \"BMP3:\$set_dir/montage.bmp\""
    command[montage_png]="\"\$montage_tool\" \"\${inputs[@]}\" -tile \"\${cols}x\" -geometry +0+0 -depth 8 \
-type TrueColor \"PNG24:\$set_dir/montage.png\""
  fi

  local tool round failed=()
  for tool in "${tools[@]}"; do
    : >"$set_dir/$tool.samples"
  done
  for round in $(seq 0 "$runs"); do
    for tool in "${tools[@]}"; do
      [[ " ${failed[*]} " == *" $tool "* ]] && continue
      if ! line=$(eval "time_once ${command[$tool]}"); then
        failed+=("$tool")
        status=1
        continue
      fi
      # Round 0 is the warm-up.
      [ "$round" -gt 0 ] && echo "$line" >>"$set_dir/$tool.samples"
    done
  done
  echo "Median and best of $runs rounds after one warm-up; montage threads: ${MAGICK_THREAD_LIMIT:-all}."

  declare -A result
  for tool in "${tools[@]}"; do
    [[ " ${failed[*]} " == *" $tool "* ]] && continue
    result[$tool]=$(summarize "$set_dir/$tool.samples")
  done

  echo
  printf '%-14s %10s %10s %12s %10s %10s\n' tool "median s" "best s" "peak RSS MB" "x compose" "x floor"
  local compose_s floor_s
  compose_s=$(awk '{print $1}' <<<"${result[compose]:-}")
  floor_s=$(awk '{print $1}' <<<"${result[floor]:-}")
  for tool in compose pack montage floor compose_png montage_png; do
    local name=$tool
    case $tool in
    compose | pack) name="mozek $tool" ;;
    compose_png) name="mozek → PNG" ;;
    montage_png) name="montage → PNG" ;;
    esac
    if [ -z "${result[$tool]:-}" ]; then
      printf '%-14s %10s\n' "$name" "-"
      continue
    fi
    read -r med best rss <<<"${result[$tool]}"
    awk -v t="$name" -v med="$med" -v best="$best" -v rss="$rss" -v m="$compose_s" -v f="$floor_s" 'BEGIN {
      rm = (m != "" && m > 0) ? sprintf("%.2f", med / m) : "-"
      rf = (f != "" && f > 0) ? sprintf("%.2f", med / f) : "-"
      printf "%-14s %10.3f %10.3f %12.1f %10s %10s\n", t, med, best, rss, rm, rf
    }'
  done

  if [ -n "${result[compose]:-}" ] && [ -n "${result[floor]:-}" ]; then
    local line
    line=$(awk -v set="$frames x ${side}x${side}" -v c="${result[compose]}" -v p="${result[pack]:-}" \
               -v m="${result[montage]:-}" -v f="$floor_s" -v cp="${result[compose_png]:-}" \
               -v mp="${result[montage_png]:-}" 'BEGIN {
      split(c, cc, " "); split(p, pp, " "); split(m, mm, " "); split(cp, ccp, " "); split(mp, mmp, " ")
      s = sprintf("%-16s compose %.2f x floor (target <= 1.3), peak %.1f MB (target <= 16)", set, cc[1] / f, cc[3])
      if (p != "") s = s sprintf("; pack %.2f x floor (target <= 1.5), peak %.1f MB", pp[1] / f, pp[3])
      if (m != "") s = s sprintf("; montage %.1f x compose", mm[1] / cc[1])
      if (cp != "") s = s sprintf("; PNG sheet %.2f x the .bmp one, peak %.1f MB", ccp[1] / cc[1], ccp[3])
      if (cp != "" && mp != "") s = s sprintf(", montage to PNG %.1f x it", mmp[1] / ccp[1])
      print s
    }')
    summary+=("$line")
  fi

  # The same sheet from every tool: size, then every pixel; the packed project's
  # export is the composed sheet.
  if [ -n "${result[compose]:-}" ]; then
    echo
    local got_bytes
    got_bytes=$(stat -c %s "$set_dir/compose.bmp")
    if [ "$got_bytes" -ne "$sheet_bytes" ]; then
      echo "CHECK FAILED: mozek-sheet wrote $got_bytes bytes, a 24-bit ${sheet_w}x${sheet_h} sheet is $sheet_bytes"
      status=1
    fi
    if [ -n "${result[pack]:-}" ]; then
      if "$sheet_tool" export -o "$set_dir/export.bmp" "$set_dir/pack.mzk" &&
         cmp -s "$set_dir/export.bmp" "$set_dir/compose.bmp"; then
        echo "CHECK ok: the packed project exports the composed sheet byte for byte"
      else
        echo "CHECK FAILED: the packed project's export differs from the composed sheet"
        status=1
      fi
    fi
    if [ -n "${result[montage]:-}" ]; then
      local dims_mozek dims_montage
      dims_mozek=$("$identify_tool" -format '%wx%h' "$set_dir/compose.bmp")
      dims_montage=$("$identify_tool" -format '%wx%h' "$set_dir/montage.bmp")
      if [ "$dims_mozek" != "$dims_montage" ]; then
        echo "CHECK FAILED: mozek-sheet made $dims_mozek, montage $dims_montage"
        status=1
      else
        check_pixels "$set_dir/compose.bmp" "$set_dir/montage.bmp" \
          "mozek-sheet and montage made $dims_mozek sheets with identical pixels" "both sheets are $dims_mozek but"
      fi
    fi
    if [ -n "${result[compose_png]:-}" ]; then
      # The empty cells of the PNG sheet are transparent, those of the .bmp white.
      /usr/bin/convert "$set_dir/compose.png" -background white -flatten -type TrueColor "BMP3:$set_dir/flat.bmp"
      check_pixels "$set_dir/compose.bmp" "$set_dir/flat.bmp" \
        "the PNG sheet holds the pixels of the .bmp one, its empty cells transparent" "the PNG and .bmp sheets:"
    fi
  fi
  rm -rf "$set_dir"
}

# One frame set as an animation: mozek-sheet's GIF and WebP of every frame, and
# ImageMagick's GIF of the first ones; seconds, peak memory and bytes per frame.
compare_animation() {
  local frames=$1 side=$2
  local set_dir inputs
  make_frame_set anim "$frames" "$side"
  local magick_frames=${MAGICK_ANIMATION_FRAMES:-100}
  [ "$magick_frames" -gt "$frames" ] && magick_frames=$frames
  declare -A took
  echo
  echo "== Animation of $frames frames of ${side}x${side}; ImageMagick of the first $magick_frames =="
  printf '%-22s %8s %12s %12s %12s\n' tool seconds "peak RSS MB" bytes "bytes/frame"
  local tool n out sample
  for tool in animate_gif animate_webp convert_gif; do
    case $tool in
      animate_gif) n=$frames; out=$set_dir/mozek.gif
        sample=$(time_once "$sheet_tool" animate --mode uncropped -o "$out" "${inputs[@]}") || { status=1; continue; } ;;
      animate_webp) n=$frames; out=$set_dir/mozek.webp
        sample=$(time_once "$sheet_tool" animate --mode uncropped -o "$out" "${inputs[@]}") || { status=1; continue; } ;;
      convert_gif) [ "$have_montage" -eq 1 ] || continue
        n=$magick_frames; out=$set_dir/magick.gif
        sample=$(time_once /usr/bin/convert -delay 3 -loop 0 "${inputs[@]:0:$magick_frames}" "$out") ||
          { status=1; continue; } ;;
    esac
    local bytes
    bytes=$(stat -c %s "$out")
    took[$tool]="$(awk -v us="${sample% *}" -v n="$n" 'BEGIN { printf "%.6f", us / 1e6 / n }') $bytes $n \
$(awk -v k="${sample#* }" 'BEGIN { printf "%.1f", k / 1024 }')"
    printf '%-22s %8.2f %12.1f %12s %12s\n' "$tool ($n)" "$(awk -v us="${sample% *}" 'BEGIN { print us / 1e6 }')" \
      "$(awk -v k="${sample#* }" 'BEGIN { print k / 1024 }')" "$bytes" "$(( bytes / n ))"
  done
  local count
  count=$("$identify_tool" -format '%T\n' "$set_dir/mozek.gif" 2>/dev/null | wc -l || true)
  if [ "$count" -eq "$frames" ]; then
    echo "CHECK ok: ImageMagick reads $count frames in mozek-sheet's GIF"
  else
    echo "CHECK FAILED: ImageMagick reads $count frames in mozek-sheet's GIF of $frames"
    status=1
  fi
  if [ -n "${took[animate_gif]:-}" ] && [ -n "${took[convert_gif]:-}" ]; then
    summary+=("$(awk -v set="$frames x ${side}x${side}" -v g="${took[animate_gif]}" -v m="${took[convert_gif]}" \
      -v w="${took[animate_webp]:-}" 'BEGIN {
        split(g, gg, " "); split(m, mm, " ")
        s = sprintf("%-16s GIF: ImageMagick %.0f x slower per frame (target >= 50), its file %.2f x ours per frame", set,
                    mm[1] / gg[1], (mm[2] / mm[3]) / (gg[2] / gg[3]))
        s = s sprintf(" (target >= 1), peak %.1f MB (target <= 32)", gg[4])
        if (w != "") {
          split(w, ww, " ")
          s = s sprintf("; WebP %.2f x the GIF time, %.2f x its size, peak %.1f MB (target <= 32)", ww[1] / gg[1], ww[2] / gg[2], ww[4])
        }
        print s
      }')")
  fi
  rm -rf "$set_dir"
}

# A sheet for game engines: cells apart, extruded and enlarged, written band by
# band like the plain one, against the plain sheet of the same frames.
compare_spaced() {
  local frames=$1 side=$2
  local set_dir inputs
  make_frame_set spaced "$frames" "$side"
  local -a spacing=(--padding 2 --extrude 1 --scale 2)
  local cols=$(( frames < per_row ? frames : per_row )) rows=$(( (frames + per_row - 1) / per_row ))
  local span=$(( side * 2 + 2 ))
  local want="$(( cols * span + (cols - 1) * 2 ))x$(( rows * span + (rows - 1) * 2 ))"
  echo
  echo "== $frames frames of ${side}x${side}, $per_row per row, with ${spacing[*]}: sheet $want =="
  local tool round line
  for tool in plain spaced; do
    : >"$set_dir/$tool.samples"
  done
  for round in $(seq 0 "$runs"); do
    line=$(time_once "$sheet_tool" compose --per-row "$per_row" -o "$set_dir/plain.bmp" "${inputs[@]}") ||
      { status=1; rm -rf "$set_dir"; return 1; }
    [ "$round" -gt 0 ] && echo "$line" >>"$set_dir/plain.samples"
    line=$(time_once "$sheet_tool" compose --per-row "$per_row" "${spacing[@]}" -o "$set_dir/spaced.bmp" \
      "${inputs[@]}") || { status=1; rm -rf "$set_dir"; return 1; }
    [ "$round" -gt 0 ] && echo "$line" >>"$set_dir/spaced.samples"
  done
  local plain spaced
  plain=$(summarize "$set_dir/plain.samples")
  spaced=$(summarize "$set_dir/spaced.samples")
  printf '%-14s %10s %10s %12s\n' tool "median s" "best s" "peak RSS MB"
  read -r med best rss <<<"$plain"
  printf '%-14s %10.3f %10.3f %12.1f\n' "mozek compose" "$med" "$best" "$rss"
  read -r med best rss <<<"$spaced"
  printf '%-14s %10.3f %10.3f %12.1f\n' "… spaced" "$med" "$best" "$rss"
  local got
  # From the .bmp header: ImageMagick's policy refuses a picture this tall.
  got=$(od -An -t d4 -j 18 -N 8 "$set_dir/spaced.bmp" | awk '{ print $1 "x" ($2 < 0 ? -$2 : $2) }')
  if [ "$got" = "$want" ]; then
    echo "CHECK ok: the spaced sheet is $want"
  else
    echo "CHECK FAILED: the spaced sheet is $got, not $want"
    status=1
  fi
  local pixels
  pixels=$(awk -v w="${want%x*}" -v h="${want#*x}" -v pw=$(( cols * side )) -v ph=$(( rows * side )) \
    'BEGIN { printf "%.1f", w * h / (pw * ph) }')
  summary+=("$(awk -v set="$frames x ${side}x${side}" -v p="$plain" -v s="$spaced" -v px="$pixels" 'BEGIN {
    split(p, pp, " "); split(s, ss, " ")
    printf "%-16s spaced and enlarged sheet (%s x the pixels) %.2f x the plain one'"'"'s time, peak %.1f MB (target <= 16)",
      set, px, ss[1] / pp[1], ss[3]
  }')")
  rm -rf "$set_dir"
}

# Draws count sprites of side x side in directory $1, as paint programs save
# pixel art: a few colours on transparency, each file a palette of its own (only
# the colours it uses, in its own order).
make_sprites() {
  /usr/bin/python3 - "$@" <<'EOF'
import os, random, sys
from PIL import Image, ImageDraw
out, count, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(out, exist_ok=True)
pool = [(20, 20, 28), (240, 232, 216), (200, 40, 48), (240, 160, 40), (248, 224, 80), (72, 168, 64),
        (40, 96, 56), (64, 120, 216), (40, 56, 120), (152, 88, 200), (136, 88, 56), (112, 112, 120)]
rng = random.Random(24)
for i in range(count):
    colours = rng.sample(pool, rng.randint(3, 6))
    im = Image.new('P', (side, side), 0)
    im.putpalette([0, 0, 0] + [c for rgb in colours for c in rgb])
    d = ImageDraw.Draw(im)
    s = side
    x0, y0 = rng.randint(s // 8, s // 4), rng.randint(s // 8, s // 4)
    d.ellipse([x0, y0, s - rng.randint(s // 8, s // 4), s - rng.randint(s // 16, s // 8)],
              fill=rng.randint(1, len(colours)), outline=1)
    for _ in range(rng.randint(2, 5)):
        c = rng.randint(1, len(colours))
        a, b = rng.randint(0, s - 8), rng.randint(0, s - 8)
        shape = rng.randint(0, 2)
        if shape == 0:
            d.rectangle([a, b, a + rng.randint(2, 12), b + rng.randint(2, 12)], fill=c)
        elif shape == 1:
            d.line([a, b, rng.randint(0, s - 1), rng.randint(0, s - 1)], fill=c, width=rng.randint(1, 3))
        else:
            d.ellipse([a, b, a + rng.randint(3, 10), b + rng.randint(3, 10)], fill=c)
    im.save(os.path.join(out, 'sprite_%04d.png' % i), transparency=0, optimize=True)
EOF
}

# The smallest lossless PNG sheet, on 1000 frames of 64 x 64, 16 to a row, read
# as PNG files by both tools: sprites (make_sprites) against optipng -o2 run on
# the sheet in the form Mozek wrote before it reduced sheets (RGBA, deflate's
# default level), and the noise-like frames of mozek_bench against libvips's
# arrayjoin. Median of PNG_RUNS runs (default 3) each; sizes in bytes.
compare_png_size() {
  local dir="$work/png" per=16 runs=${PNG_RUNS:-3}
  if [ ! -x /usr/bin/vips ] || [ ! -x /usr/bin/optipng ] || ! /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    echo "SKIPPED PNG sizes: vips, optipng or Pillow is missing (run scripts/install-deps)."
    return 0
  fi
  mkdir -p "$dir"
  make_sprites "$dir/sprites" 1000 64
  "$bench_tool" --make-frames "$dir/noise-bmp" 1000 64 64
  /usr/bin/python3 - "$dir/noise-bmp" "$dir/noise" <<'EOF'
import glob, os, sys
from PIL import Image
os.makedirs(sys.argv[2], exist_ok=True)
for f in sorted(glob.glob(os.path.join(sys.argv[1], '*.bmp'))):
    Image.open(f).save(os.path.join(sys.argv[2], os.path.basename(f)[:-4] + '.png'))
EOF
  # Median seconds of runs of "$@", after one warm-up.
  median_of() {
    local r
    : >"$dir/samples"
    time_once "$@" >/dev/null || return 1
    for r in $(seq "$runs"); do
      time_once "$@" >>"$dir/samples" || return 1
    done
    summarize "$dir/samples" | awk '{ print $1 }'
  }
  echo
  echo "== Smallest lossless PNG sheet: 1000 frames of 64x64, $per to a row, median of $runs runs =="
  printf '%-36s %10s %12s\n' "tool" "seconds" "bytes"
  local set mozek_s vips_s mozek_b vips_b opt_s opt_b
  for set in sprites noise; do
    local inputs=("$dir/$set"/*.png)
    mozek_s=$(median_of "$sheet_tool" compose --per-row "$per" -o "$dir/$set-mozek.png" "${inputs[@]}") ||
      { status=1; continue; }
    vips_s=$(median_of /usr/bin/vips arrayjoin "${inputs[*]}" "$dir/$set-vips.png" --across "$per") ||
      { status=1; continue; }
    mozek_b=$(stat -c %s "$dir/$set-mozek.png")
    vips_b=$(stat -c %s "$dir/$set-vips.png")
    printf '%-36s %10.3f %12s\n' "$set: mozek-sheet compose" "$mozek_s" "$mozek_b" \
      "$set: vips arrayjoin" "$vips_s" "$vips_b"
    # Both sheets hold the frames' pixels; libvips's has black where no frame is.
    /usr/bin/convert "$dir/$set-mozek.png" -background black -flatten -alpha off "PNG24:$dir/flat.png"
    /usr/bin/convert "$dir/$set-vips.png" -background black -flatten -alpha off "PNG24:$dir/flat-vips.png"
    check_pixels "$dir/flat.png" "$dir/flat-vips.png" "mozek-sheet's $set sheet holds the pixels libvips's does" \
      "the $set sheets of mozek-sheet and libvips:"
    if [ "$set" = sprites ]; then
      /usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).convert("RGBA").save(sys.argv[2], compress_level=6)' "$dir/$set-mozek.png" "$dir/before.png"
      opt_s=$(median_of /usr/bin/optipng -quiet -o2 -force -clobber -out "$dir/optipng.png" "$dir/before.png") ||
        { status=1; continue; }
      opt_b=$(stat -c %s "$dir/optipng.png")
      printf '%-36s %10s %12s\n' "$set: RGBA sheet, the earlier form" "-" "$(stat -c %s "$dir/before.png")"
      printf '%-36s %10.3f %12s\n' "$set: optipng -o2 on it" "$opt_s" "$opt_b"
      summary+=("$(awk -v mb="$mozek_b" -v ob="$opt_b" -v ms="$mozek_s" -v vs="$vips_s" -v os="$opt_s" 'BEGIN {
        size = mb / ob; t = ms / vs
        printf "PNG sprites      %d bytes, %.3f x optipng -o2 (%d bytes, %.2f s) (target <= 1.1: %s); ", \
               mb, size, ob, os, size <= 1.1 ? "met" : "NOT met"
        printf "%.3f x the time of vips arrayjoin (%.2f s) (target <= 0.2: %s)", t, vs, t <= 0.2 ? "met" : "NOT met"
      }')")
    else
      summary+=("$(awk -v mb="$mozek_b" -v vb="$vips_b" -v ms="$mozek_s" -v vs="$vips_s" 'BEGIN {
        size = mb / vb; t = ms / vs
        printf "PNG noise        %d bytes, %.4f x vips arrayjoin (%d bytes) (target <= 1.02: %s); ", \
               mb, size, vb, size <= 1.02 ? "met" : "NOT met"
        printf "%.3f x its time (%.2f s) (target <= 0.5: %s)", t, vs, t <= 0.5 ? "met" : "NOT met"
      }')")
    fi
  done
  rm -rf "$dir"
}

# Draws frames for the packed layout in directory $2, shapes (ellipses, rounded
# boxes, quadrilaterals) in two of eight colours on transparency: "loose", $3
# sprites of 20 to 96 pixels a side, each side's transparent border 0 to 12;
# "framed", $3 frames of 64 x 64 whose shape is 44 to 63 a side (on the mean 30 %
# of the frame is border), $4 of them (default 0) then byte copies of others.
make_packing_frames() {
  /usr/bin/python3 - "$@" <<'EOF'
import os, random, shutil, sys
from PIL import Image, ImageDraw
kind, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 0
os.makedirs(out, exist_ok=True)
pool = [(200, 40, 48, 255), (240, 160, 40, 255), (248, 224, 80, 255), (72, 168, 64, 255),
        (64, 120, 216, 255), (152, 88, 200, 255), (136, 88, 56, 255), (20, 20, 28, 255)]
rng = random.Random(33)
names = []
for i in range(count):
    if kind == 'loose':
        w, h = rng.randint(20, 96), rng.randint(20, 96)
        l, r = (rng.randint(0, min(12, (w - 8) // 2)) for _ in range(2))
        t, b = (rng.randint(0, min(12, (h - 8) // 2)) for _ in range(2))
        box = [l, t, w - 1 - r, h - 1 - b]
    else:
        w = h = 64
        sw, sh = rng.randint(44, 63), rng.randint(44, 63)
        x, y = rng.randint(0, w - sw), rng.randint(0, h - sh)
        box = [x, y, x + sw - 1, y + sh - 1]
    im = Image.new('RGBA', (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    fill, edge = rng.sample(pool, 2)
    x0, y0, x1, y1 = box
    shape = rng.randint(0, 2)
    if shape == 0:
        d.ellipse(box, fill=fill, outline=edge)
    elif shape == 1:
        d.rounded_rectangle(box, radius=rng.randint(2, max(2, min(x1 - x0, y1 - y0) // 3)), fill=fill, outline=edge)
    else:
        # A corner on each side of the box: the shape spans all of it, as the others do.
        d.polygon([(rng.randint(x0, x1), y0), (x1, rng.randint(y0, y1)), (rng.randint(x0, x1), y1),
                   (x0, rng.randint(y0, y1))], fill=fill, outline=edge)
    names.append(os.path.join(out, '%s_%05d.png' % (kind, i)))
    im.save(names[-1])
picked = rng.sample(range(count), repeats)
kept = sorted(set(range(count)) - set(picked))
for i in picked:
    shutil.copyfile(names[rng.choice(kept)], names[i])
EOF
}

# The fill of the sheet that frame data $1 describes: the frames' trimmed pixels
# over the sheet's, a rectangle that several frames share counted once. Prints
# "percent WxH"; writes the rectangles' sizes ("W H" lines) to $2.
data_fill() {
  /usr/bin/python3 - "$@" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))
rects = {}
for f in data['frames'].values():
    r, s = f['frame'], f['spriteSourceSize']
    rects[(r['x'], r['y'], r['w'], r['h'])] = (s['w'], s['h'])
with open(sys.argv[2], 'w') as out:
    out.writelines('%d %d\n' % wh for wh in rects.values())
size = data['meta']['size']
print('%.2f %dx%d' % (100 * sum(w * h for w, h in rects.values()) / (size['w'] * size['h']), size['w'], size['h']))
EOF
}

# Packed sheets, trimmed, padding 2, against maxrects-packer (given the trimmed
# sizes mozek-sheet found) and free-tex-packer-core (given the files), from
# tests/engine's node_modules: (a) 400 loose sprites, (b) 1000 framed sprites of
# 64 x 64, (c) (b) with 200 of them copies of others; then 10,000 loose sprites,
# mozek-sheet alone. mozek-sheet: median of RUNS after a warm-up; peers once.
compare_packing() {
  local dir="$work/packing" here node_tool peers
  if ! /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    echo "SKIPPED packing: Pillow is missing (run scripts/install-deps)."
    return 0
  fi
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  peers=$here/../tests/engine/node_modules
  node_tool=${MOZEK_NODE:-$(command -v node || command -v nodejs || true)}
  local -a tools=()
  local peer
  for peer in maxrects-packer free-tex-packer-core; do
    if [ -z "$node_tool" ] || [ ! -d "$peers/$peer" ]; then
      echo "SKIPPED $peer: Node.js or the package is missing (run scripts/install-deps)."
    else
      tools+=("$peer")
    fi
  done
  mkdir -p "$dir"
  make_packing_frames loose "$dir/a" 400
  make_packing_frames framed "$dir/b" 1000
  make_packing_frames framed "$dir/c" 1000 200

  local -A fill took
  # Times mozek-sheet on set $2 and prints its row; $1 names the run, the rest are options.
  pack_mozek() {
    local key=$1 set=$2 r line med best rss pct size
    shift 2
    : >"$dir/$key.samples"
    for r in $(seq 0 "$runs"); do
      line=$(time_once "$sheet_tool" compose --layout packed --trim --padding 2 "$@" --data "$dir/$key.json" \
        -o "$dir/$key.png" "$dir/$set"/*.png) || return 1
      [ "$r" -gt 0 ] && echo "$line" >>"$dir/$key.samples"
    done
    took[$key]=$(summarize "$dir/$key.samples")
    fill[$key]=$(data_fill "$dir/$key.json" "$dir/$key.sizes")
    read -r med best rss <<<"${took[$key]}"
    read -r pct size <<<"${fill[$key]}"
    printf '%-30s %8.3f %10s %9.1f %7.2f  %s\n' "mozek-sheet $*" "$med" - "$rss" "$pct" "$size"
  }
  # Runs a peer once on set $2 and prints its row; $1 is the rectangles mozek-sheet packed.
  pack_peer() {
    local peer=$1 key=$2 set=$3 sample pct secs size bins method
    local -a args
    case $peer in
      maxrects-packer) args=(maxrects "$dir/$key.sizes") ;;
      free-tex-packer-core)
        printf '%s\n' "$dir/$set"/*.png >"$dir/$set.list"
        args=(free-tex "$dir/$set.list")
        [ "$set" = c ] && args=(free-tex --identical "$dir/$set.list") ;;
    esac
    sample=$(time_once "$node_tool" "$here/pack-peers.js" "${args[@]}") || return 1
    fill[$peer-$set]=$(tail -n 1 "$work/out.log" | /usr/bin/python3 -c 'import json, sys
r = json.load(sys.stdin)
print("%.2f %.3f %dx%d %d %s" % (100 * r["fill"], r["seconds"], r["width"], r["height"], r["bins"], r.get("method", "")))')
    read -r pct secs size bins method <<<"${fill[$peer-$set]}"
    [ "$bins" -gt 1 ] && size="$size, $bins sheets"
    [ -n "$method" ] && size="$size ($method)"
    awk -v t="$peer" -v us="${sample% *}" -v k="${sample#* }" -v s="$secs" -v p="$pct" -v size="$size" \
      'BEGIN { printf "%-30s %8.3f %10.3f %9.1f %7.2f  %s\n", t, us / 1e6, s, k / 1024, p, size }'
  }

  echo
  echo "== Packed sheets: --layout packed --trim --padding 2; mozek-sheet median of $runs runs, the peers once =="
  echo "(packing s: the peers' own time, without starting Node; free-tex-packer-core runs each of its"
  echo " MaxRectsPacker methods and shows the best, its peak over all of them; its padding goes round each"
  echo " sprite, so its sprites lie 4 apart where the others' lie 2.)"
  local set key
  for set in a b c; do
    echo
    case $set in
      a) echo "(a) 400 loose sprites, 20 to 96 px a side, borders 0 to 12 px" ;;
      b) echo "(b) 1000 frames of 64x64, about 30 % border" ;;
      c) echo "(c) the 1000 frames of (b), 200 of them copies of others" ;;
    esac
    printf '%-30s %8s %10s %9s %7s  %s\n' tool "run s" "packing s" "peak MB" "fill %" sheet
    key=$set
    pack_mozek "$set" "$set" || { status=1; continue; }
    if [ "$set" = c ]; then
      key=c-alias
      pack_mozek "$key" "$set" --alias || { status=1; continue; }
    fi
    for peer in "${tools[@]}"; do
      pack_peer "$peer" "$key" "$set" || status=1
    done
  done

  echo
  make_packing_frames loose "$dir/many" 10000
  local many
  many=$(time_once "$sheet_tool" compose --layout packed --trim --padding 2 --data "$dir/many.json" \
    -o "$dir/many.png" "$dir/many"/*.png) || { status=1; many=; }
  if [ -n "$many" ]; then
    fill[many]=$(data_fill "$dir/many.json" "$dir/many.sizes")
    awk -v us="${many% *}" -v k="${many#* }" -v f="${fill[many]}" 'BEGIN {
      split(f, ff, " ")
      printf "10,000 loose sprites: mozek-sheet %.3f s once, peak %.1f MB, fill %.2f %%, sheet %s\n", us / 1e6, k / 1024, ff[1], ff[2]
    }'
  fi

  # "met" or "NOT met" for value $1 against target $3 by comparison $2 (<= or >=).
  verdict() { awk -v v="$1" -v t="$3" -v op="$2" 'BEGIN { ok = op == "<=" ? v <= t : v >= t; print ok ? "met" : "NOT met" }'; }
  local target med best rss pct peer_fills
  for set in a b; do
    [ -n "${took[$set]:-}" ] || continue
    read -r med best rss <<<"${took[$set]}"
    pct=${fill[$set]% *}
    target=$([ "$set" = a ] && echo 87 || echo 86)
    peer_fills=
    for peer in "${tools[@]}"; do
      [ -n "${fill[$peer-$set]:-}" ] && peer_fills="$peer_fills, $peer ${fill[$peer-$set]%% *} %"
    done
    summary+=("$(printf '%-16s fill %.2f %% (target >= %d: %s), %.3f s (target <= 0.5: %s), peak %.1f MB (target <= 32: %s)%s' \
      "packed ($set)" "$pct" "$target" "$(verdict "$pct" '>=' "$target")" "$med" "$(verdict "$med" '<=' 0.5)" \
      "$rss" "$(verdict "$rss" '<=' 32)" "$peer_fills")")
  done
  if [ -n "${fill[c]:-}" ] && [ -n "${fill[c-alias]:-}" ]; then
    local ratio
    ratio=$(awk -v a="${fill[c-alias]#* }" -v b="${fill[c]#* }" 'BEGIN {
      split(a, aa, "x"); split(b, bb, "x"); printf "%.3f", aa[1] * aa[2] / (bb[1] * bb[2]) }')
    summary+=("packed (c)       --alias sheet $ratio x the area without (target <= 0.82: $(verdict "$ratio" '<=' 0.82))")
  fi
  if [ -n "$many" ]; then
    summary+=("$(awk -v us="${many% *}" 'BEGIN { s = us / 1e6
      printf "packed 10,000    loose sprites %.2f s (target <= 5: %s)", s, s <= 5 ? "met" : "NOT met" }')")
  fi
  rm -rf "$dir"
}

# The sheet kept up to date: compose that finds nothing to do, and a watch that
# rewrites the sheet after one frame of the set changes, both against a compose
# that writes it.
compare_updates() {
  local frames=$1 side=$2 ext=$3
  local set_dir inputs
  make_frame_set updates "$frames" "$side"
  local sheet=$set_dir/sheet.$ext pattern=$set_dir/frames/frame_*.bmp
  echo
  echo "== sheet kept up to date: $frames frames of ${side}x${side}, $per_row per row, .$ext =="
  # Timed around the command alone, as the watch is timed below: the small
  # time of an up-to-date compose is not to drown in that of a timing tool.
  # Up to date: the mean of 10 runs.
  timed() {
    local n=$1 t0 t1 i
    shift
    t0=$(date +%s%N)
    for i in $(seq "$n"); do
      "$@" >"$work/out.log" 2>&1 || { echo "compare.sh: failed: $*" | cut -c1-200 >&2; return 1; }
    done
    t1=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000 / n )) 0"
  }
  local -a frame_files=("$set_dir"/frames/frame_*.bmp)
  local -a compose=("$sheet_tool" compose --per-row "$per_row" -o "$sheet" "$pattern")
  local round line
  : >"$set_dir/write.samples"
  : >"$set_dir/fresh.samples"
  : >"$set_dir/changed.samples"
  for round in $(seq 0 "$runs"); do
    line=$(timed 1 "${compose[@]}" --force) || { status=1; rm -rf "$set_dir"; return 1; }
    [ "$round" -gt 0 ] && echo "$line" >>"$set_dir/write.samples"
    line=$(timed 10 "${compose[@]}") || { status=1; rm -rf "$set_dir"; return 1; }
    if ! grep -qx 'up to date' "$work/out.log"; then
      echo "CHECK FAILED: compose with nothing changed wrote the sheet"
      status=1
    fi
    [ "$round" -gt 0 ] && echo "$line" >>"$set_dir/fresh.samples"
    # The plain compose after one frame was saved, as the watch below sees it:
    # the frame's bytes still on their way to the disk when the sheet is synced.
    cp "${frame_files[round % 2 + 1]}" "${frame_files[0]}"
    line=$(timed 1 "${compose[@]}" --force) || { status=1; rm -rf "$set_dir"; return 1; }
    [ "$round" -gt 0 ] && echo "$line" >>"$set_dir/changed.samples"
    # So that the next round's compose that writes finds no frame unsynced.
    sync
  done
  # One frame rewritten in place each round (another frame's bytes), timed from
  # the end of its write to the sheet's new file taking its name.
  if ! /usr/bin/python3 - "$sheet_tool" "$per_row" "$sheet" "$pattern" "$runs" >"$set_dir/watch.samples" <<'EOF2'
import glob, os, signal, subprocess, sys, time
tool, per_row, sheet, pattern, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
frames = sorted(glob.glob(pattern))
watch = subprocess.Popen([tool, "compose", "--watch", "--per-row", per_row, "-o", sheet, pattern],
                         stdout=subprocess.PIPE, text=True)
watch.stdout.readline()
for r in range(runs + 1):
    before = os.stat(sheet).st_ino
    data = open(frames[1 + r % (len(frames) - 1)], "rb").read()
    with open(frames[0], "wb") as f:
        f.write(data)
    t0 = time.monotonic_ns()
    while os.stat(sheet).st_ino == before:
        time.sleep(0.002)
    t1 = time.monotonic_ns()
    if "written" not in watch.stdout.readline():
        sys.exit("the watch did not write the sheet")
    if r > 0:
        print((t1 - t0) // 1000, 0)
watch.send_signal(signal.SIGINT)
sys.exit(watch.wait())
EOF2
  then
    echo "compare.sh: compose --watch failed" >&2
    status=1; rm -rf "$set_dir"; return 1
  fi
  local write fresh changed watched
  write=$(summarize "$set_dir/write.samples")
  fresh=$(summarize "$set_dir/fresh.samples")
  changed=$(summarize "$set_dir/changed.samples")
  watched=$(summarize "$set_dir/watch.samples")
  printf '%-30s %10s %10s\n' "" "median s" "best s"
  read -r med best rss <<<"$write"
  printf '%-30s %10.3f %10.3f\n' "compose (writes)" "$med" "$best"
  read -r med best rss <<<"$fresh"
  printf '%-30s %10.3f %10.3f\n' "compose (up to date)" "$med" "$best"
  read -r med best rss <<<"$changed"
  printf '%-30s %10.3f %10.3f\n' "compose after one frame saved" "$med" "$best"
  read -r med best rss <<<"$watched"
  printf '%-30s %10.3f %10.3f\n' "--watch, one frame saved" "$med" "$best"
  summary+=("$(awk -v set="$frames x ${side}x${side} .$ext" -v w="$write" -v f="$fresh" -v ch="$changed" -v c="$watched" 'BEGIN {
    split(w, ww, " "); split(f, ff, " "); split(ch, hh, " "); split(c, cc, " ")
    r1 = ff[1] / ww[1]; r2 = cc[1] / hh[1]
    printf "%-16s up to date %.3f x the time of writing the sheet (target <= 0.05: %s)\n", set, r1, r1 <= 0.05 ? "met" : "NOT met"
    printf "  %-16s --watch, one frame changed to the sheet renamed, %.2f x a plain compose (target <= 1.5: %s)", set, r2, r2 <= 1.5 ? "met" : "NOT met"
  }')")
  rm -rf "$set_dir"
}

echo "Load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min), $(nproc) cores."
# SPACED_ONLY=1 and PACKING_ONLY=1 each run just their section.
only=0
if [ "${SPACED_ONLY:-0}" = 1 ] || [ "${PACKING_ONLY:-0}" = 1 ] || [ "${UPDATES_ONLY:-0}" = 1 ]; then
  only=1
fi
if [ "$only" = 0 ]; then
  for set in $sets; do
    compare_set "${set%%:*}" "${set##*:}" || status=1
    if [ "${ANIMATE:-1}" != 0 ] && [ "$have_sheet" -eq 1 ]; then
      compare_animation "${set%%:*}" "${set##*:}" || status=1
    fi
  done
fi
if [ "${SPACED:-1}" != 0 ] && [ "$have_sheet" -eq 1 ] && { [ "$only" = 0 ] || [ "${SPACED_ONLY:-0}" = 1 ]; }; then
  spaced_set=${SPACED_SET:-10000:32}
  compare_spaced "${spaced_set%%:*}" "${spaced_set##*:}" || status=1
fi
if [ "${PNG_SIZES:-1}" != 0 ] && [ "$have_sheet" -eq 1 ] && [ "$only" = 0 ]; then
  compare_png_size || status=1
fi
if [ "${PACKING:-1}" != 0 ] && [ "$have_sheet" -eq 1 ] && { [ "$only" = 0 ] || [ "${PACKING_ONLY:-0}" = 1 ]; }; then
  compare_packing || status=1
fi
if [ "${UPDATES:-1}" != 0 ] && [ "$have_sheet" -eq 1 ] && { [ "$only" = 0 ] || [ "${UPDATES_ONLY:-0}" = 1 ]; }; then
  update_set=${UPDATE_SET:-1000:64}
  for ext in png bmp; do
    compare_updates "${update_set%%:*}" "${update_set##*:}" "$ext" || status=1
  done
fi
if [ "${#summary[@]}" -gt 0 ]; then
  echo
  echo "Ratios, each from the medians of one run of this script:"
  printf '  %s\n' "${summary[@]}"
fi
echo "Load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end."
exit "$status"
