#!/usr/bin/env bash
# The backup's zip step beside `zip -6`, in one run on the same dump file:
# a text shaped like a pg_dump of the suite's tables (RVZ_BENCH_DUMP_MB
# megabytes, 200 by default) is zipped by the program's zip writer (the
# step BKP runs after pg_dump) and by Info-ZIP's `zip -6`, each
# RVZ_BENCH_REPEAT times (3 by default) in turn; the best time of each, the
# archive sizes and the ratios are printed, and both archives must pass
# `unzip -t`.
#
#   bench/run_zip_bench.sh [build folder]          (default: build)
#
# It installs zip and unzip with apt-get when they are missing: run it as
# root on a Debian machine.  No servers are needed.  Benchmark only, not CI.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
megabytes=${RVZ_BENCH_DUMP_MB:-200}
repeat=${RVZ_BENCH_REPEAT:-3}
step=$build/bench/zip_step

# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bench_require run_zip_bench "$step"
bench_install run_zip_bench zip=zip unzip=unzip

bench_begin rvz-zip-bench
dump=$work/bkp_korvo_bench.backup
"$step" dump "$dump" "$megabytes"

now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

ours="" theirs=""
for ((i = 0; i < repeat; i++)); do
  rm -f "$work/ours.zip" "$work/theirs.zip"
  ours=$(best "$ours" "$("$step" zip "$work/ours.zip" "$dump")")
  start=$(now)
  (cd "$work" && zip -q -6 theirs.zip "$(basename "$dump")")
  theirs=$(best "$theirs" "$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')")
done
for z in ours theirs; do
  unzip -tq "$work/$z.zip" >/dev/null || { echo "run_zip_bench: unzip -t refused $z.zip" >&2; exit 1; }
done

dump_size=$(stat -c %s "$dump")
ours_size=$(stat -c %s "$work/ours.zip")
theirs_size=$(stat -c %s "$work/theirs.zip")
printf '%-28s %10s %8s %12s %7s\n' step dump-MB seconds zip-bytes ratio
printf '%-28s %10.0f %8.2f %12s %7s\n' "roviveza zip (BKP)" "$((dump_size >> 20))" "$ours" "$ours_size" \
  "$(awk -v a="$dump_size" -v b="$ours_size" 'BEGIN { printf "%.2f", a / b }')"
printf '%-28s %10.0f %8.2f %12s %7s\n' "zip -6" "$((dump_size >> 20))" "$theirs" "$theirs_size" \
  "$(awk -v a="$dump_size" -v b="$theirs_size" 'BEGIN { printf "%.2f", a / b }')"
awk -v a="$ours" -v b="$theirs" -v sa="$ours_size" -v sb="$theirs_size" 'BEGIN {
  printf "zip step: %.2f times the time of zip -6 (goal: at most 1.20), archive %+.2f%% of its size (goal: within 1%%)\n",
    a / b, (sa - sb) * 100 / sb }'
