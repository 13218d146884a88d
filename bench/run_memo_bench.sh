#!/usr/bin/env bash
# Peak memory of the export and the import with memos up to the most a memo
# holds (16,777,215 bytes), on both servers, beside its bound: 100 MB plus
# three times the largest memo of the run.
#
# The file: UG (m003, its key and two indexes) of RVZ_BENCH_MEMO_ROWS rows
# (30,000 by default: loaded over several sessions on PostgreSQL), small
# memos in one row in ten, and at each sixth of the file a large one: 1.4
# MB, 5 MB, 16,777,215 bytes of plain text, 16,777,215 bytes every one of
# which the bulk load escapes (its text for the server is twice its size),
# and 2 MB.  Each unattended export (`roviveza EXP P|M`) runs under GNU
# time, which tells its peak resident memory; the import of the exported
# table back into a DBF file (bench_import) tells its own.  The import runs
# again once the table's first twelve rows each hold the escaped memo: a
# run of large rows must not pile up in memory while the rows before them
# are written.
#
#   bench/run_memo_bench.sh [build folder]          (default: build)
#
# The servers are those of the environment (source <(scripts/servers.sh env));
# without them it starts throwaway ones with scripts/servers.sh and stops
# them at the end.  It installs what it lacks (the clients, GNU time) with
# apt-get: run it as root on a Debian machine.  Benchmark only, not CI.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rows=${RVZ_BENCH_MEMO_ROWS:-30000}
largest=16777215
exe=$build/roviveza
gen=$build/bench/gen_dbf
imp=$build/bench/bench_import

# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bench_require run_memo_bench "$exe" "$gen" "$imp"
bench_install run_memo_bench psql=postgresql-client mariadb=mariadb-client /usr/bin/time=time

bench_begin rvz-memo-bench servers

# The clients read the passwords from their environment, never a command line.
export PGPASSWORD=$RVZ_PG_PASSWORD MYSQL_PWD=$RVZ_MY_PASSWORD
pg() { psql -X -q -At -v ON_ERROR_STOP=1 -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" -U "$RVZ_PG_USER" -d "$RVZ_PG_DATABASE" "$@"; }
my() { mariadb --no-defaults -N -h "$RVZ_MY_HOST" -P "$RVZ_MY_PORT" -u "$RVZ_MY_USER" "$RVZ_MY_DATABASE" "$@"; }

"$gen" memo "$rows" "$work"
bound_mb=$(awk -v m="$largest" 'BEGIN { printf "%.0f", 100 + 3 * m / 1048576 }')
printf 'file: %s rows, largest memo %s bytes; bound %s MB\n' "$rows" "$largest" "$bound_mb"
printf '%-34s %8s %8s %8s\n' case seconds peak-MB bound-MB

for l in P M; do
  if [[ $l == P ]]; then
    host=$RVZ_PG_HOST:$RVZ_PG_PORT db=$RVZ_PG_DATABASE user=$RVZ_PG_USER pass=$RVZ_PG_PASSWORD name=PostgreSQL
  else
    host=$RVZ_MY_HOST:$RVZ_MY_PORT db=$RVZ_MY_DATABASE user=$RVZ_MY_USER pass=$RVZ_MY_PASSWORD name=MariaDB
  fi
  run=$work/run-$l
  mkdir -p "$run"
  cp "$work/m003.dbf" "$work/m003.dbt" "$run/"
  rc=0
  (cd "$run" && RVZ_CONSOLE=memory /usr/bin/time -o "$work/time.txt" -f "%e %M" \
      "$exe" EXP "$l" "$host" "$db" "$user" "$pass" >/dev/null 2>"$work/stderr.txt") || rc=$?
  if ((rc != 0)); then
    echo "run_memo_bench: EXP $l ended with status $rc" >&2
    cat "$work/stderr.txt" "$run/sqlerror.log" 2>/dev/null | cut -c1-300 >&2
    exit 1
  fi
  read -r s peak <<<"$(tail -n 1 "$work/time.txt")"
  if [[ $l == P ]]; then got=$(pg -c "SELECT count(*) || ' ' || max(length(c200)) FROM m003_dbf")
  else got=$(my -e "SELECT CONCAT(count(*), ' ', max(length(c200))) FROM m003_dbf"); fi
  [[ $got == "$rows $largest" ]] || { echo "run_memo_bench: m003_dbf holds '$got' on $name, expected '$rows $largest'" >&2; exit 1; }
  printf '%-34s %8.2f %8.0f %8s\n' "roviveza EXP $l" "$s" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$bound_mb"
  out=$(cd "$work" && RVZ_BENCH_TABLE=m003_dbf "$imp" --benchmark_filter="$name" 2>&1 | grep BM_) || true
  ipeak=$(grep -o 'peak_rss_MB=[0-9.]*' <<<"$out" | sed 's/.*=//')
  printf '%-34s %8s %8.0f %8s\n' "import from $name" - "${ipeak:-0}" "$bound_mb"
  if [[ $l == P ]]; then
    pg -c "UPDATE m003_dbf SET c200 = (SELECT c200 FROM m003_dbf WHERE length(c200) = $largest
                                       AND left(c200, 1) = E'\\\\' LIMIT 1) WHERE sr_recno <= 12"
  else
    my -e "UPDATE m003_dbf t JOIN (SELECT c200 FROM m003_dbf WHERE length(c200) = $largest
                                   AND LEFT(c200, 1) = '\\\\' LIMIT 1) s SET t.c200 = s.c200 WHERE t.sr_recno <= 12"
  fi
  out=$(cd "$work" && RVZ_BENCH_TABLE=m003_dbf "$imp" --benchmark_filter="$name" 2>&1 | grep BM_) || true
  ipeak=$(grep -o 'peak_rss_MB=[0-9.]*' <<<"$out" | sed 's/.*=//')
  printf '%-34s %8s %8.0f %8s\n' "  twelve escaped memos in a row" - "${ipeak:-0}" "$bound_mb"
done
pg -c "DROP TABLE IF EXISTS m003_dbf CASCADE" >/dev/null 2>&1 || true
my -e "DROP TABLE IF EXISTS m003_dbf" || true
