#!/usr/bin/env bash
# The export and the import against the servers' own bulk loads, in one run
# on the same generated files:
#
#   UG (m003): twenty fields with a memo, primary key and two indexes, at
#              each size of RVZ_BENCH_SIZES (default 10000 100000 1000000);
#   VD (m208): the sales file, its key and ten indexes, 100,000 rows;
#   UG with one row in ten thousand refused (a repeated key), 100,000 rows;
#   VD into MariaDB beside the same work done by the server's own tools,
#   alternating (same_work_my below; RVZ_BENCH_ONLY=same runs it alone).
#
# Beside each unattended export (`roviveza EXP P|M`) it times `pgdbf | psql`,
# PostgreSQL COPY and MariaDB LOAD DATA LOCAL of the same rows into an empty
# table (PostgreSQL: the plain columns; MariaDB: the table as the export
# makes it, with its record-number column), without and then with the key
# and indexes built afterwards, and the import of the exported table back
# into a DBF file.  It prints rows per second, each export's ratio to the
# bulk load followed by its index builds (vs-load) and to pgdbf | psql
# (vs-pgdbf), above 1 = faster, and the peak memory of the program.
#
#   bench/run_bench.sh [build folder]          (default: build)
#
# The servers are those of the environment (source <(scripts/servers.sh env));
# without them it starts throwaway ones with scripts/servers.sh and stops them
# at the end.  It installs what it lacks (pgdbf, the clients, GNU time) with
# apt-get: run it as root on a Debian machine.  Benchmark only, not CI.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
sizes=${RVZ_BENCH_SIZES:-"10000 100000 1000000"}
exe=$build/roviveza
gen=$build/bench/gen_dbf
imp=$build/bench/bench_import

# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bench_require run_bench "$exe" "$gen" "$imp"
bench_install run_bench pgdbf=pgdbf psql=postgresql-client mariadb=mariadb-client /usr/bin/time=time

bench_begin rvz-bench servers

# The clients read the passwords from their environment, never a command line.
export PGPASSWORD=$RVZ_PG_PASSWORD MYSQL_PWD=$RVZ_MY_PASSWORD PGCLIENTENCODING=LATIN1
psql_=(psql -X -q -v ON_ERROR_STOP=1 -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" -U "$RVZ_PG_USER" -d "$RVZ_PG_DATABASE")
mariadb_=(mariadb --no-defaults --local-infile=1 --default-character-set=latin1
          -h "$RVZ_MY_HOST" -P "$RVZ_MY_PORT" -u "$RVZ_MY_USER" "$RVZ_MY_DATABASE")
pg() { "${psql_[@]}" "$@"; }
my() { "${mariadb_[@]}" "$@"; }

# Seconds a command takes (its output discarded), and the peak resident
# memory of the last one timed in $work/peak.  Exit statuses listed after
# the command's words ("--ok 0 2") count as success; 0 by default.
seconds() {
  local ok=" 0 " args=() rc=0 out
  while (($#)); do
    if [[ $1 == --ok ]]; then ok=" $2 $3 "; shift 3; continue; fi
    args+=("$1"); shift
  done
  /usr/bin/time -o "$work/time.txt" -f "%e %M" "${args[@]}" >/dev/null 2>"$work/stderr.txt" || rc=$?
  if [[ $ok != *" $rc "* ]]; then
    echo "run_bench: exit status $rc: ${args[0]}" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
  out=$(tail -n 1 "$work/time.txt")
  echo "${out##* }" >"$work/peak"
  echo "${out%% *}"
}

printf '%-42s %9s %8s %10s %8s %8s %8s\n' case rows seconds rows/s vs-load vs-pgdbf peak-MB
line() {  # name rows seconds [load seconds] [pgdbf seconds] [peak kB]
  local rate vs_load="-" vs_pgdbf="-" peak="-"
  rate=$(awk -v r="$2" -v s="$3" 'BEGIN { printf "%.0f", (s > 0 ? r / s : 0) }')
  [[ -n ${4:-} ]] && vs_load=$(awk -v a="$4" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
  [[ -n ${5:-} ]] && vs_pgdbf=$(awk -v a="$5" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
  [[ -n ${6:-} ]] && peak=$(awk -v k="$6" 'BEGIN { printf "%.0f", k / 1024 }')
  printf '%-42s %9s %8.2f %10s %8s %8s %8s\n' "$1" "$2" "$3" "$rate" "$vs_load" "$vs_pgdbf" "$peak"
}

# Rows of a table on each server.
pg_count() { pg -At -c "SELECT count(*) FROM $1"; }
my_count() { my -N -e "SELECT count(*) FROM $1"; }

# The unattended export of the folder's one file into a server: seconds (the
# peak memory in $work/peak); the table must hold `expected` rows.
export_into() {  # letter folder table expected
  local host port db user pass s got
  if [[ $1 == P ]]; then host=$RVZ_PG_HOST port=$RVZ_PG_PORT db=$RVZ_PG_DATABASE user=$RVZ_PG_USER pass=$RVZ_PG_PASSWORD
  else host=$RVZ_MY_HOST port=$RVZ_MY_PORT db=$RVZ_MY_DATABASE user=$RVZ_MY_USER pass=$RVZ_MY_PASSWORD; fi
  # As an operator's script calls it (the program clears the password from
  # its argument vector at once); status 2 = rows refused.
  s=$(cd "$2" && RVZ_CONSOLE=memory seconds --ok 0 2 "$exe" EXP "$1" "$host:$port" "$db" "$user" "$pass")
  if [[ $1 == P ]]; then got=$(pg_count "$3"); else got=$(my_count "$3"); fi
  [[ $got == "$4" ]] || { echo "run_bench: $3 has $got rows on $1, expected $4" >&2; exit 1; }
  echo "$s"
}

import_from() {  # letter table -> "rows/s peakMB"
  local prefix filter out
  if [[ $1 == P ]]; then filter=PostgreSQL; else filter=MariaDB; fi
  out=$(cd "$work" && RVZ_BENCH_TABLE=$2 "$imp" --benchmark_filter="$filter" 2>&1 | grep BM_) || true
  prefix=$(grep -o 'rows/s=[0-9.]*[kM]*' <<<"$out" | sed 's/rows\/s=//')
  awk -v v="$prefix" -v m="$(grep -o 'peak_rss_MB=[0-9.]*' <<<"$out" | sed 's/.*=//')" 'BEGIN {
    n = v + 0; if (v ~ /k$/) n *= 1000; if (v ~ /M$/) n *= 1000000; printf "%.0f %.0f", n, m }'
}

bulk_loads() {  # file rows -> sets pgdbf_s copy_s copy_idx_s load_s load_idx_s
  local file=$1 dir=$2
  pg -c "DROP TABLE IF EXISTS $file" >/dev/null 2>&1
  local memo=()
  [[ -f $dir/$file.dbt ]] && memo=(-m "$dir/$file.dbt")
  pgdbf_s=$(seconds sh -c 'pgdbf "$@" | "$0" -X -q -v ON_ERROR_STOP=1 -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" -U "$RVZ_PG_USER" -d "$RVZ_PG_DATABASE"' \
              psql "${memo[@]}" "$dir/$file.dbf")
  pg -c "DROP TABLE IF EXISTS $file" >/dev/null 2>&1
  pg -f "$dir/$file.table.pg.sql" >/dev/null 2>&1
  copy_s=$(seconds "${psql_[@]}" -c "\\copy bench_$file FROM '$dir/$file.tsv'")
  local idx
  idx=$(seconds "${psql_[@]}" -f "$dir/$file.indexes.pg.sql")
  copy_idx_s=$(awk -v a="$copy_s" -v b="$idx" 'BEGIN { print a + b }')
  pg -c "DROP TABLE bench_$file" >/dev/null
  my <"$dir/$file.table.my.sql"
  load_s=$(seconds "${mariadb_[@]}" -e "LOAD DATA LOCAL INFILE '$dir/$file.tsv' INTO TABLE bench_$file CHARACTER SET latin1 ($(cat "$dir/$file.columns"))")
  idx=$(seconds "${mariadb_[@]}" -e "source $dir/$file.indexes.my.sql")
  load_idx_s=$(awk -v a="$load_s" -v b="$idx" 'BEGIN { print a + b }')
  my -e "DROP TABLE bench_$file"
}

one_file() {  # label kind rows [refused-every]
  local label=$1 kind=$2 rows=$3 every=${4:-0} dir file table expected s
  dir=$work/$label-$rows
  mkdir -p "$dir"
  "$gen" "$kind" "$rows" "$dir" "$every"
  if [[ $kind == vd ]]; then file=m208; else file=m003; fi
  table=${file}_dbf
  expected=$(wc -l <"$dir/$file.tsv")
  bulk_loads "$file" "$dir"
  line "$label pgdbf | psql" "$rows" "$pgdbf_s"
  line "$label PostgreSQL COPY, no index" "$rows" "$copy_s"
  line "$label COPY, then key and indexes" "$rows" "$copy_idx_s"
  line "$label MariaDB LOAD DATA, no index" "$rows" "$load_s"
  line "$label LOAD DATA, then key, indexes" "$rows" "$load_idx_s"
  mkdir -p "$dir/run"
  cp "$dir/$file.dbf" "$dir/run/"
  [[ -f $dir/$file.dbt ]] && cp "$dir/$file.dbt" "$dir/run/"
  s=$(export_into P "$dir/run" "$table" "$expected")
  line "$label roviveza EXP P" "$rows" "$s" "$copy_idx_s" "$pgdbf_s" "$(cat "$work/peak")"
  eval "exp_p_${label//-/_}_$rows=$s"
  s=$(export_into M "$dir/run" "$table" "$expected")
  line "$label roviveza EXP M" "$rows" "$s" "$load_idx_s" "" "$(cat "$work/peak")"
  eval "exp_m_${label//-/_}_$rows=$s"
  if [[ $kind == ug && $every == 0 ]]; then
    local r
    read -r r peak <<<"$(import_from P "$table")"
    printf '%-42s %9s %8s %10s %8s %8s %8s\n' "$label import from PostgreSQL" "$rows" - "$r" - - "$peak"
    read -r r peak <<<"$(import_from M "$table")"
    printf '%-42s %9s %8s %10s %8s %8s %8s\n' "$label import from MariaDB" "$rows" - "$r" - - "$peak"
  fi
  rm -rf "$dir"
}

# VD into MariaDB beside the server's own tools doing the same work: LOAD
# DATA of the rows the export stored (every column, the record number and
# the computed key included) into a copy of the exported table that has
# its key (and the record number's unique index) but none of the other
# indexes, then one ALTER TABLE adding those indexes, all in one client
# call.  Export and same work alternate, RVZ_BENCH_SAME_RUNS times each
# (5); before each timed run its table is dropped (for the export) or
# made afresh (for the copy), untimed, so neither pays for the other's
# leftovers.  Prints each pair's ratio (same work / export, above 1 = the
# export faster) and the median.
same_work_my() {  # rows
  local rows=$1 table=m208_dbf copy=bench_same_m208 dir cols adds drops i s e ratios=()
  dir=$work/same-$rows
  mkdir -p "$dir/run"
  "$gen" vd "$rows" "$dir"
  cp "$dir/m208.dbf" "$dir/run/"
  my -e "DROP TABLE IF EXISTS $table"
  export_into M "$dir/run" "$table" "$rows" >/dev/null
  # The rows as the export stored them, in record order, as LOAD DATA reads
  # them back (NULL as \N; the generated texts hold no tab, line feed or
  # backslash).
  cols=$(my -N -B -e "SELECT GROUP_CONCAT(CONCAT('IFNULL(\`', COLUMN_NAME, '\`, CHAR(92, 78))')
                      ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS
                      WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '$table'")
  my -N -B --raw -e "SELECT $cols FROM $table ORDER BY sr_recno" >"$dir/rows.tsv"
  [[ $(wc -l <"$dir/rows.tsv") == "$rows" ]] || { echo "run_bench: the rows of $table did not come out whole" >&2; exit 1; }
  # The table's indexes other than the key and the unique ones, as one ALTER.
  adds=$(my -N -B -e "SELECT GROUP_CONCAT(x ORDER BY n SEPARATOR ', ') FROM (
                      SELECT INDEX_NAME n, CONCAT('ADD INDEX \`', INDEX_NAME, '\` (',
                        GROUP_CONCAT(CONCAT('\`', COLUMN_NAME, '\`', IF(COLLATION = 'D', ' DESC', ''))
                                     ORDER BY SEQ_IN_INDEX SEPARATOR ', '), ')') x
                      FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()
                        AND TABLE_NAME = '$table' AND NON_UNIQUE = 1 GROUP BY INDEX_NAME) t")
  drops=$(sed 's/ADD INDEX \(`[^`]*`\) ([^)]*)/DROP INDEX \1/g' <<<"$adds")
  printf '%-42s %9s %8s %8s %8s\n' "VD into MariaDB, alternating" rows export same ratio
  for ((i = 1; i <= ${RVZ_BENCH_SAME_RUNS:-5}; i++)); do
    my -e "DROP TABLE IF EXISTS $table"
    sleep "${RVZ_BENCH_SETTLE:-2}"
    e=$(export_into M "$dir/run" "$table" "$rows")
    my -e "DROP TABLE IF EXISTS $copy; CREATE TABLE $copy LIKE $table; ALTER TABLE $copy $drops"
    sleep "${RVZ_BENCH_SETTLE:-2}"
    s=$(seconds "${mariadb_[@]}" -e "LOAD DATA LOCAL INFILE '$dir/rows.tsv' INTO TABLE $copy CHARACTER SET latin1;
                                     ALTER TABLE $copy $adds")
    [[ $(my_count "$copy") == "$rows" ]] || { echo "run_bench: $copy did not take every row" >&2; exit 1; }
    ratios+=("$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", a / b }')")
    printf '%-42s %9s %8.2f %8.2f %8s\n' "  run $i (load $(cut -d' ' -f1 /proc/loadavg))" "$rows" "$e" "$s" "${ratios[-1]}"
  done
  printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    printf "VD into MariaDB, same work / export: median %.2f of %d runs\n", r[int((NR + 1) / 2)], NR }'
  my -e "DROP TABLE IF EXISTS $copy"
  rm -rf "$dir"
}

if [[ ${RVZ_BENCH_ONLY:-} != same ]]; then
  for n in $sizes; do one_file UG ug "$n"; done
  one_file VD vd 100000
  one_file UG-refused ug 100000 10000
fi
same_work_my "${RVZ_BENCH_SAME_ROWS:-300000}"
for l in p m; do
  with=$(eval echo "\${exp_${l}_UG_refused_100000:-}")
  without=$(eval echo "\${exp_${l}_UG_100000:-}")
  [[ -n $with && -n $without ]] &&
    awk -v a="$with" -v b="$without" -v l="$l" 'BEGIN { printf "refused rows (1 in 10,000), EXP %s: %.2f times the time without\n", toupper(l), a / b }'
done
for t in m003_dbf m208_dbf; do
  pg -c "DROP TABLE IF EXISTS $t CASCADE" >/dev/null 2>&1 || true
  my -e "DROP TABLE IF EXISTS $t" || true
done
