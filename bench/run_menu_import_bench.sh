#!/usr/bin/env bash
# The import of every table as the operator runs it: the program itself at a
# terminal (tmux, 80x25), menu D, "Importar Todos", timed from the confirming
# key until the menu is back on the screen, whole (the pane shows again,
# character for character, the menu it showed before), beside the server's
# own copy-out of the same columns of the same table into a file, in one
# run:
#
#   - VD (m208, the sales file, RVZ_BENCH_ROWS rows, 1,000,000 by default) is
#     exported into a database of the run's own on each server by the
#     program (`roviveza EXP`, its connection from the station file);
#   - then, alternately, RVZ_BENCH_REPEAT times (5): the copy-out
#     (PostgreSQL: psql's `\copy (SELECT <the columns the import writes>
#     FROM m208_dbf ORDER BY sr_recno) TO <file>`; MariaDB: the mariadb
#     client's `--batch --quick` output of the same SELECT) and the menu's
#     import, in the program started once per server and left at its menu
#     between runs (the import replaces the m208.dbf of the run before);
#   - with RVZ_BENCH_BEFORE=<another roviveza> (an earlier build), that
#     program's import too, in its own folder and pane, third in each
#     alternation: before and after in the same run.
#
# It prints the medians, the import's speed as a share of the copy-out's
# (above 1 = faster), each run, and the program's peak memory.  The pane is
# looked at every 10 ms.
#
#   bench/run_menu_import_bench.sh [build folder]      (default: build)
#
# Build with -DRVZ_BENCH=ON (gen_dbf) and the station file tool.  The
# servers are those of the environment (source <(scripts/servers.sh env));
# without them it starts throwaway ones and stops them at the end.  It
# installs tmux, the clients and GNU time when they are missing (apt-get:
# run it as root on a Debian machine).  Passwords travel in the station file
# (mode 0600) and the clients' environment, never on a command line.
# Benchmark only, not CI.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rows=${RVZ_BENCH_ROWS:-1000000}
repeat=${RVZ_BENCH_REPEAT:-5}
exe=$build/roviveza
before=${RVZ_BENCH_BEFORE:-}
gen=$build/bench/gen_dbf
station=$build/tools/station_file_tool

# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bench_require run_menu_import_bench "$exe" "$gen" "$station" ${before:+"$before"}
bench_install run_menu_import_bench psql=postgresql-client mariadb=mariadb-client tmux=tmux

bench_begin rvz-menu-import-bench servers

export PGPASSWORD=$RVZ_PG_PASSWORD MYSQL_PWD=$RVZ_MY_PASSWORD PGCLIENTENCODING=LATIN1
db=rvz_menu_bench_$$
table=m208_dbf
pg_at() { psql -X -q -v ON_ERROR_STOP=1 -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" -U "$RVZ_PG_USER" -d "$1" "${@:2}"; }
my_at() { mariadb --no-defaults --default-character-set=latin1 -h "$RVZ_MY_HOST" -P "$RVZ_MY_PORT" -u "$RVZ_MY_USER" "$@"; }
pg() { pg_at "$db" "$@"; }
my() { my_at "$db" "$@"; }

tmux_=(tmux -S "$work/tmux.sock")
finish() {
  "${tmux_[@]}" kill-server >/dev/null 2>&1 || true
  pg_at "$RVZ_PG_DATABASE" -c "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
  my_at -e "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
  bench_end
}
trap finish EXIT
pg_at "$RVZ_PG_DATABASE" -c "CREATE DATABASE $db" >/dev/null
my_at -e "CREATE DATABASE $db"

fail() { echo "run_menu_import_bench: $*" >&2; exit 1; }
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'; }

# The programs compared: this build's ("a") and, when given, the earlier
# one ("b"), each in a folder and a pane of its own per server.
programs=(a)
[[ -n $before ]] && programs+=(b)
program_exe() { if [[ $1 == a ]]; then echo "$exe"; else echo "$before"; fi; }

# A folder per server and program with its station file and the VD file;
# the file is exported into each server once, by this build.
mkdir -p "$work/vd"
"$gen" vd "$rows" "$work/vd" 0 >/dev/null
for letter in P M; do
  for prog in "${programs[@]}"; do
    dir=$work/$letter$prog
    mkdir -p "$dir"
    if [[ $letter == P ]]; then
      RVZ_STATION_SENHA=$RVZ_PG_PASSWORD "$station" write "$dir/korvo.ini" tipo=P \
        "host=$RVZ_PG_HOST:$RVZ_PG_PORT" "database=$db" "usuario=$RVZ_PG_USER" >/dev/null
    else
      RVZ_STATION_SENHA=$RVZ_MY_PASSWORD "$station" write "$dir/korvo.ini" tipo=M \
        "host=$RVZ_MY_HOST:$RVZ_MY_PORT" "database=$db" "usuario=$RVZ_MY_USER" >/dev/null
    fi
    cp "$work/vd/m208.dbf" "$dir/"
  done
  (cd "$work/${letter}a" && RVZ_CONSOLE=memory "$exe" EXP >"$work/export.txt" 2>&1) ||
    { cat "$work/export.txt" >&2; fail "the export into $letter failed"; }
done
rm -rf "$work/vd"
[[ $(pg -At -c "SELECT count(*) FROM $table") == "$rows" ]] || fail "$table incomplete on PostgreSQL"
[[ $(my -N -e "SELECT count(*) FROM $table") == "$rows" ]] || fail "$table incomplete on MariaDB"
# The table settled, as one an installation has held for a while: the first
# reads after the load (hint bits written back) and the server's own
# vacuum of the new rows are not timed on one side of the comparison.
pg -c "VACUUM ANALYZE $table" >/dev/null
my -e "ANALYZE TABLE $table" >/dev/null

# The columns the import writes: the table's own, without the computed key
# columns, with the record number it orders by.
columns_sql="SELECT column_name FROM information_schema.columns WHERE table_name = '$table'
  AND lower(column_name) NOT LIKE 'indkey\\_%' AND lower(column_name) NOT LIKE 'indfor\\_%'"
pg_cols=$(pg -At -c "$columns_sql AND table_schema = current_schema() ORDER BY ordinal_position" | paste -sd, -)
my_cols=$(my -N -e "$columns_sql AND table_schema = DATABASE() ORDER BY ordinal_position" | paste -sd, -)

copy_out() {  # P|M: seconds
  local t0=$EPOCHREALTIME
  if [[ $1 == P ]]; then
    pg -c "\\copy (SELECT $pg_cols FROM $table ORDER BY sr_recno) TO '$work/out.tsv'" >/dev/null
  else
    my --batch --quick -e "SELECT $my_cols FROM $table ORDER BY sr_recno" >"$work/out.tsv"
  fi
  seconds_since "$t0"
  rm -f "$work/out.tsv"
}

# The programs in panes of their own, at their menus.
pane_text() { "${tmux_[@]}" capture-pane -p -t "$1"; }
wait_for() {  # pane text [seconds]
  local limit=$((${3:-60} * 100)) i
  for ((i = 0; i < limit; i++)); do
    pane_text "$1" | grep -qF "$2" && return 0
    sleep 0.01
  done
  pane_text "$1" >&2
  fail "the pane $1 never showed \"$2\""
}
pane_of() { echo "bench:$1"; }  # P|M followed by a|b
first=1
for letter in P M; do
  for prog in "${programs[@]}"; do
    cmd="cd '$work/$letter$prog' && exec env -u RVZ_CONSOLE -u RVZ_KEYS -u RVZ_SCREEN_DUMP TERM=xterm-256color \
      '$(program_exe "$prog")'"
    if ((first)); then "${tmux_[@]}" new-session -d -s bench -n "$letter$prog" -x 80 -y 25 "$cmd"; first=0
    else "${tmux_[@]}" new-window -d -t bench: -n "$letter$prog" "$cmd"; fi
  done
done
# Each pane's menu, as the import must leave it again.
declare -A menu_screen
for letter in P M; do
  for prog in "${programs[@]}"; do
    pane=$(pane_of "$letter$prog")
    wait_for "$pane" "F -> Menu de Backup de Databases"  # the menu's last line
    menu_screen[$letter$prog]=$(pane_text "$pane")
  done
done

# The record count of the DBF file the import wrote.
dbf_count() { od -An -tu4 -j4 -N4 "$1" | tr -d ' '; }

menu_import() {  # P|M followed by a|b: seconds
  local key=$1 pane t0 i dir=$work/$1
  pane=$(pane_of "$key")
  "${tmux_[@]}" send-keys -t "$pane" D
  wait_for "$pane" "Importar Todos"
  "${tmux_[@]}" send-keys -t "$pane" B
  wait_for "$pane" "Confirma Importar Todos"
  t0=$EPOCHREALTIME
  "${tmux_[@]}" send-keys -t "$pane" S
  for ((i = 0; i < 60000; i++)); do
    if [[ $(pane_text "$pane") == "${menu_screen[$key]}" ]]; then
      seconds_since "$t0"
      [[ $(dbf_count "$dir/m208.dbf") == "$rows" ]] || fail "m208.dbf from $key does not hold $rows records"
      if compgen -G "$dir/importacao_*.log" >/dev/null; then
        cat "$dir"/importacao_*.log >&2
        fail "the import from $key left something out or widened a field"
      fi
      return 0
    fi
    sleep 0.01
  done
  pane_text "$pane" >&2
  fail "the import from $key did not bring the menu back"
}

peak_mb() {  # P|M followed by a|b: the program's peak resident memory so far
  local pid
  pid=$("${tmux_[@]}" display -p -t "$(pane_of "$1")" '#{pane_pid}')
  awk '/^VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"
}

echo "m208: $rows rows, $(wc -w <<<"${pg_cols//,/ }") columns read; $repeat alternating runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-42s %9s %8s %10s %8s %8s\n' case rows seconds rows/s vs-copy peak-MB
for letter in P M; do
  copies=""
  declare -A imports=([a]="" [b]="")
  for ((i = 0; i < repeat; i++)); do
    copies+=" $(copy_out "$letter")"
    for prog in "${programs[@]}"; do imports[$prog]+=" $(menu_import "$letter$prog")"; done
  done
  c=$(median <<<"$copies")
  if [[ $letter == P ]]; then name="PostgreSQL psql \\copy TO a file" who="menu import from PostgreSQL"
  else name="MariaDB mariadb --batch --quick > a file" who="menu import from MariaDB"; fi
  name=$name awk -v r="$rows" -v c="$c" \
    'BEGIN { printf "%-42s %9d %8.2f %10.0f %8s %8s\n", ENVIRON["name"], r, c, r / c, "-", "-" }'
  runs="  (runs: copy-out$copies"
  for prog in "${programs[@]}"; do
    s=$(median <<<"${imports[$prog]}") p=$(peak_mb "$letter$prog")
    w=$who t=import
    [[ $prog == b ]] && w="$who (before)" t="import before"
    w=$w awk -v r="$rows" -v c="$c" -v s="$s" -v p="$p" \
      'BEGIN { printf "%-42s %9d %8.2f %10.0f %8.2f %8s\n", ENVIRON["w"], r, s, r / s, c / s, p }'
    runs+="; $t${imports[$prog]}"
  done
  echo "$runs)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for letter in P M; do
  for prog in "${programs[@]}"; do "${tmux_[@]}" send-keys -t "$(pane_of "$letter$prog")" Escape; done
done
