#!/usr/bin/env bash
# A folder of many small files, as most of an installation's files are,
# exported by the program beside pgdbf | psql, in one run:
#
#   RVZ_BENCH_FILES files (200) outside the catalogue, ma00.dbf ...,
#   seven fields, 20 to 2,000 rows each (about 7.5 MB in all; gen_dbf small).
#
# Each round, in turn, into a database made afresh for it on each server:
#   pgdbf | psql    pgdbf for each file, all fed into one psql session (it
#                   builds no key or index);
#   EXP P           the unattended export into PostgreSQL (roviveza EXP P);
#   EXP M           the same into MariaDB (roviveza EXP M).
# RVZ_BENCH_REPEAT rounds (5), the order turned each round so none always
# runs first; then the medians, EXP P against pgdbf | psql (above 1 = the
# export faster) and EXP M against EXP P (above 1 = MariaDB faster).  Every
# table must hold every row of its file.
#
#   bench/run_small_files_bench.sh [build folder]     (default: build)
#
# RVZ_BENCH_EXE_BEFORE times another build of the program (before a
# change) in the same rounds, on both servers, beside this one.
# RVZ_BENCH_GEN replaces the folder by what gen_dbf makes of its words (e.g.
# "vd 300000": the sales file m208 alone at 300,000 rows), so that a big
# file is timed the same way, before and after.
#
# Servers and installs as for run_bench.sh (common.sh).  Benchmark only,
# not CI.
# shellcheck disable=SC2154  # work: set by bench_begin (common.sh)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
files=${RVZ_BENCH_FILES:-200}
repeat=${RVZ_BENCH_REPEAT:-5}
exe=$build/roviveza
gen=$build/bench/gen_dbf

# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bench_require run_small_files_bench "$exe" "$gen"
bench_install run_small_files_bench pgdbf=pgdbf psql=postgresql-client mariadb=mariadb-client /usr/bin/time=time

bench_begin rvz-small servers

# The clients read the passwords from their environment, never a command line.
export PGPASSWORD=$RVZ_PG_PASSWORD MYSQL_PWD=$RVZ_MY_PASSWORD PGCLIENTENCODING=LATIN1
pg_in() { psql -X -q -v ON_ERROR_STOP=1 -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" -U "$RVZ_PG_USER" -d "$1" "${@:2}"; }
my_in() { mariadb --no-defaults -h "$RVZ_MY_HOST" -P "$RVZ_MY_PORT" -u "$RVZ_MY_USER" "$@"; }

# The run's own databases, made afresh before each timed run (untimed) and
# dropped on the way out.
db=rvz_small_$$
fresh_pg() { pg_in "$RVZ_PG_DATABASE" -c "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" >/dev/null; }
fresh_my() { my_in -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"; }
cleanup() {
  pg_in "$RVZ_PG_DATABASE" -c "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
  my_in -e "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
  bench_end
}
trap cleanup EXIT

dir=$work/files
mkdir -p "$dir"
if [[ -n ${RVZ_BENCH_GEN:-} ]]; then
  # shellcheck disable=SC2086  # gen_dbf's words
  "$gen" $RVZ_BENCH_GEN "$dir"
  files=$(find "$dir" -name '*.dbf' | wc -l)
else
  "$gen" small "$files" "$dir"
fi
rows=0
declare -A expected
for f in "$dir"/*.dbf; do
  n=$(od -An -t u4 -j 4 -N 4 "$f" | tr -d ' ')
  expected[$(basename "$f" .dbf)]=$n
  rows=$((rows + n))
done
echo "run_small_files_bench: $files files, $rows rows, $(du -sb "$dir" | cut -f1) bytes; load $(cut -d' ' -f1-3 /proc/loadavg)"

seconds() {  # command ... -> seconds (exit status 0, or 2 for the export's refused rows, else the run stops)
  local rc=0
  /usr/bin/time -o "$work/time.txt" -f "%e" "$@" >/dev/null 2>"$work/stderr.txt" || rc=$?
  if [[ $rc != 0 ]]; then
    echo "run_small_files_bench: exit status $rc: $*" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
  tail -n 1 "$work/time.txt"
}

# Every table holds its file's rows: the counts, one line a table, as each
# server gives them back (`suffix`: "" for pgdbf's tables, "_dbf" for the
# export's).
counts_sql() {  # suffix
  local f q=""
  for f in $(printf '%s\n' "${!expected[@]}" | sort); do
    q+="${q:+ UNION ALL }SELECT '$f', COUNT(*) FROM $f$1"
  done
  echo "$q"
}
want=$(for f in $(printf '%s\n' "${!expected[@]}" | sort); do printf '%s\t%s\n' "$f" "${expected[$f]}"; done)
check() {  # P|M suffix what
  local got
  # (sorted: a server may give the parts of a UNION in any order)
  if [[ $1 == P ]]; then got=$(pg_in "$db" -At -F $'\t' -c "$(counts_sql "$2")" | sort)
  else got=$(my_in -N -B "$db" -e "$(counts_sql "$2")" | sort); fi
  [[ $got == "$want" ]] || {
    echo "run_small_files_bench: $3 left other rows than the files hold:" >&2
    diff <(echo "$want") <(echo "$got") | head -5 >&2
    exit 1
  }
}

run_pgdbf() {
  fresh_pg
  seconds sh -c 'for f in "$@"; do pgdbf "$f" || exit 1; done | psql -X -q -v ON_ERROR_STOP=1 -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" -U "$RVZ_PG_USER" -d "$0"' \
    "$db" "$dir"/*.dbf
  check P "" "pgdbf | psql"
}
run_exp() {  # P|M [program]
  local host port user pass program=${2:-$exe}
  if [[ $1 == P ]]; then fresh_pg; host=$RVZ_PG_HOST port=$RVZ_PG_PORT user=$RVZ_PG_USER pass=$RVZ_PG_PASSWORD
  else fresh_my; host=$RVZ_MY_HOST port=$RVZ_MY_PORT user=$RVZ_MY_USER pass=$RVZ_MY_PASSWORD; fi
  rm -f "$dir"/duracao_*.txt "$dir"/korvo*.log
  # As an operator's script calls it (the program clears the password from
  # its argument vector at once).
  (cd "$dir" && RVZ_CONSOLE=memory seconds "$program" EXP "$1" "$host:$port" "$db" "$user" "$pass")
  check "$1" _dbf "EXP $1"
}

# The contestants of each round: pgdbf | psql, EXP P, EXP M, and with
# RVZ_BENCH_EXE_BEFORE another build of the program (before a change) on
# both servers, in the same rounds.
names=(pgdbf "EXP P" "EXP M")
runs=(run_pgdbf "run_exp P" "run_exp M")
if [[ -n ${RVZ_BENCH_EXE_BEFORE:-} ]]; then
  names+=("P before" "M before")
  runs+=("run_exp P $RVZ_BENCH_EXE_BEFORE" "run_exp M $RVZ_BENCH_EXE_BEFORE")
fi
n=${#names[@]}
declare -A times
printf '%-16s' "round (load)"; printf ' %9s' "${names[@]}"; echo
for ((i = 1; i <= repeat; i++)); do
  # The order turns each round, so that none always runs first.
  for ((j = 0; j < n; j++)); do
    k=$(((j + i - 1) % n))
    # shellcheck disable=SC2086  # the run and its arguments
    s=$(${runs[$k]})
    times[$k]+="$s "
  done
  printf '%-16s' "  $i ($(cut -d' ' -f1 /proc/loadavg))"
  for ((k = 0; k < n; k++)); do read -ra t <<<"${times[$k]}"; printf ' %9.2f' "${t[-1]}"; done
  echo
done
median() { printf '%s\n' "$@" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }
declare -a med
for ((k = 0; k < n; k++)); do read -ra t <<<"${times[$k]}"; med[k]=$(median "${t[@]}"); done
printf '%-16s' "median of $repeat"; printf ' %9.2f' "${med[@]}"; echo
awk -v g="${med[0]}" -v p="${med[1]}" -v m="${med[2]}" -v n="$files" 'BEGIN {
  printf "EXP P against pgdbf | psql: %.2f (%.1f ms a file; pgdbf | psql %.1f ms)\n", g / p, 1000 * p / n, 1000 * g / n
  printf "EXP M against EXP P: %.2f (%.1f ms a file)\n", p / m, 1000 * m / n }'
if ((n > 3)); then
  awk -v g="${med[0]}" -v p="${med[3]}" -v m="${med[4]}" -v n="$files" 'BEGIN {
    printf "before: EXP P against pgdbf | psql: %.2f (%.1f ms a file); EXP M %.1f ms a file\n", g / p, 1000 * p / n, 1000 * m / n }'
fi
