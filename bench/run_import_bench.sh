#!/usr/bin/env bash
# The import beside the server's own copy-out of the same table, in one run:
# VD (m208, the sales file, RVZ_BENCH_ROWS rows, 1,000,000 by default) is
# exported into each server by the program itself (on PostgreSQL its ten
# indexes live in computed key columns), then, alternately, RVZ_BENCH_REPEAT
# times (3):
#
#   - the server's copy-out of the columns the import writes, in record order,
#     into a file: PostgreSQL `COPY (SELECT ...) TO STDOUT` through psql,
#     MariaDB the mysql client's batch output (--batch --quick) of the same
#     SELECT;
#   - the import of the table into a DBF file and its memo file
#     (bench_import, three imports each time).
#
# It prints the medians: seconds, rows per second, the import's speed as a
# share of the copy-out's (above 1 = faster) and its peak memory.
#
#   bench/run_import_bench.sh [build folder]          (default: build)
#
# The servers are those of the environment (source <(scripts/servers.sh env));
# without them it starts throwaway ones with scripts/servers.sh and stops them
# at the end.  It installs the clients and GNU time when they are missing
# (apt-get: run it as root on a Debian machine).  Benchmark only, not CI.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rows=${RVZ_BENCH_ROWS:-1000000}
repeat=${RVZ_BENCH_REPEAT:-3}
exe=$build/roviveza
gen=$build/bench/gen_dbf
imp=$build/bench/bench_import

# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bench_require run_import_bench "$exe" "$gen" "$imp"
bench_install run_import_bench psql=postgresql-client mariadb=mariadb-client /usr/bin/time=time

bench_begin rvz-import-bench servers

# The clients read the passwords from their environment, never a command line.
export PGPASSWORD=$RVZ_PG_PASSWORD MYSQL_PWD=$RVZ_MY_PASSWORD PGCLIENTENCODING=LATIN1
psql_=(psql -X -q -v ON_ERROR_STOP=1 -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" -U "$RVZ_PG_USER" -d "$RVZ_PG_DATABASE")
mariadb_=(mariadb --no-defaults --default-character-set=latin1
          -h "$RVZ_MY_HOST" -P "$RVZ_MY_PORT" -u "$RVZ_MY_USER" "$RVZ_MY_DATABASE")
pg() { "${psql_[@]}" "$@"; }
my() { "${mariadb_[@]}" "$@"; }

# Seconds a command takes (its output discarded).
seconds() {
  /usr/bin/time -o "$work/time.txt" -f "%e" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "run_import_bench: failed: $1" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  }
  tail -n 1 "$work/time.txt"
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The VD file, exported into both servers by the program.
table=m208_dbf
mkdir -p "$work/vd"
"$gen" vd "$rows" "$work/vd" 0
for letter in P M; do
  if [[ $letter == P ]]; then host=$RVZ_PG_HOST port=$RVZ_PG_PORT db=$RVZ_PG_DATABASE user=$RVZ_PG_USER pass=$RVZ_PG_PASSWORD
  else host=$RVZ_MY_HOST port=$RVZ_MY_PORT db=$RVZ_MY_DATABASE user=$RVZ_MY_USER pass=$RVZ_MY_PASSWORD; fi
  (cd "$work/vd" && RVZ_CONSOLE=memory "$exe" EXP "$letter" "$host:$port" "$db" "$user" "$pass" >/dev/null 2>&1) || {
    echo "run_import_bench: the export into $letter failed" >&2
    exit 1
  }
done
[[ $(pg -At -c "SELECT count(*) FROM $table") == "$rows" ]] || { echo "run_import_bench: $table incomplete on PostgreSQL" >&2; exit 1; }
[[ $(my -N -e "SELECT count(*) FROM $table") == "$rows" ]] || { echo "run_import_bench: $table incomplete on MariaDB" >&2; exit 1; }

# The columns the import writes: the table's own, without the computed key
# columns, with the record number it orders by.
columns_sql="SELECT column_name FROM information_schema.columns WHERE table_name = '$table'
  AND lower(column_name) NOT LIKE 'indkey\\_%' AND lower(column_name) NOT LIKE 'indfor\\_%'"
pg_cols=$(pg -At -c "$columns_sql AND table_schema = current_schema() ORDER BY ordinal_position" | paste -sd, -)
my_cols=$(my -N -e "$columns_sql AND table_schema = DATABASE() ORDER BY ordinal_position" | paste -sd, -)
pg_all=$(pg -At -c "SELECT count(*) FROM information_schema.columns WHERE table_name = '$table' AND table_schema = current_schema()")
# The text the server sends for every column, and for those written.
pg -c "\\copy (SELECT * FROM $table ORDER BY sr_recno) TO '$work/all.tsv'" >/dev/null
pg -c "\\copy (SELECT $pg_cols FROM $table ORDER BY sr_recno) TO '$work/written.tsv'" >/dev/null
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", b / 1048576 }'; }

copy_out() {  # P|M
  if [[ $1 == P ]]; then
    seconds "${psql_[@]}" -c "\\copy (SELECT $pg_cols FROM $table ORDER BY sr_recno) TO '$work/out.tsv'"
  else
    seconds sh -c '"$@" > "$0"' "$work/out.tsv" "${mariadb_[@]}" --batch --quick -e "SELECT $my_cols FROM $table ORDER BY sr_recno"
  fi
}

# One import run (three imports): "seconds-per-import peak-MB".
import_once() {  # P|M
  local filter out rate peak
  if [[ $1 == P ]]; then filter=PostgreSQL; else filter=MariaDB; fi
  out=$(cd "$work" && RVZ_BENCH_TABLE=$table "$imp" --benchmark_filter="$filter" 2>&1 | grep BM_) || true
  rate=$(grep -o 'rows/s=[0-9.]*[kM]*' <<<"$out" | sed 's/rows\/s=//')
  peak=$(grep -o 'peak_rss_MB=[0-9.]*' <<<"$out" | sed 's/.*=//')
  [[ -n $rate ]] || { echo "run_import_bench: the import from $filter failed: $out" >&2; exit 1; }
  awk -v v="$rate" -v r="$rows" -v m="$peak" 'BEGIN {
    n = v + 0; if (v ~ /k$/) n *= 1000; if (v ~ /M$/) n *= 1000000; printf "%.3f %.0f", r / n, m }'
}

echo "m208 ($rows rows, DBF file $(mb "$work/vd/m208.dbf") MB): on PostgreSQL $(wc -w <<<"${pg_cols//,/ }") of its $pg_all columns are read (the others are computed keys): $(mb "$work/written.tsv") MB of text instead of $(mb "$work/all.tsv") MB"
rm -f "$work/all.tsv" "$work/written.tsv"
printf '%-40s %9s %8s %10s %8s %8s\n' case rows seconds rows/s vs-copy peak-MB
for letter in P M; do
  copies="" imports="" peaks=""
  for ((i = 0; i < repeat; i++)); do
    copies+=" $(copy_out "$letter")"
    read -r s p <<<"$(import_once "$letter")"
    imports+=" $s" peaks+=" $p"
  done
  c=$(median <<<"$copies") s=$(median <<<"$imports") p=$(median <<<"$peaks")
  if [[ $letter == P ]]; then name="PostgreSQL COPY TO STDOUT (psql)" who="import from PostgreSQL"
  else name="MariaDB mysql --batch --quick" who="import from MariaDB"; fi
  awk -v n="$name" -v w="$who" -v r="$rows" -v c="$c" -v s="$s" -v p="$p" 'BEGIN {
    printf "%-40s %9d %8.2f %10.0f %8s %8s\n", n, r, c, r / c, "-", "-"
    printf "%-40s %9d %8.2f %10.0f %8.2f %8s\n", w, r, s, r / s, c / s, p }'
  echo "  (runs: copy-out$copies; import$imports)"
done
pg -c "DROP TABLE IF EXISTS $table CASCADE" >/dev/null 2>&1 || true
my -e "DROP TABLE IF EXISTS $table" || true
