#!/usr/bin/env bash
# Throwaway PostgreSQL 15 and MariaDB servers for the tests.
#
#   scripts/servers.sh start   init and start both servers, write the env file
#   scripts/servers.sh env     print the env file (source it, or eval the output)
#   scripts/servers.sh stop    stop both servers and remove their folder
#
# Everything lives in ${RVZ_SERVER_DIR:-/tmp/rvz-servers}; give each parallel
# user a folder of its own. Both servers listen on 127.0.0.1 only, on their
# standard ports (5432, 3306) when those are free, else on the next free one.
#
# Each start makes up a fresh password for the test user `rvz_user`; it holds
# a blank, a single quote, a backslash and "=" so that connection-string
# quoting gets exercised. It travels to the servers on stdin and to the tests
# through the env file (mode 0600, removed by stop), never on a command line.
set -euo pipefail

dir=${RVZ_SERVER_DIR:-/tmp/rvz-servers}
pg_bindir=${RVZ_PG_BINDIR:-/usr/lib/postgresql/15/bin}
database=rvz_test
user=rvz_user
marker=.rvz-servers
ready_seconds=60
stop_seconds=30

log() { echo "servers: $*" >&2; }
die() { log "$*"; exit 1; }

# --- helpers ---------------------------------------------------------------

port_free() {
  [[ -z "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]]
}

# First free port from $1 upwards, skipping those listed after it.
free_port() {
  local first=$1 p; shift
  local -a skip=("$@")
  for ((p = first; p < first + 200; p++)); do
    [[ " ${skip[*]} " == *" $p "* ]] && continue
    port_free "$p" && { echo "$p"; return 0; }
  done
  return 1
}

# Is $1 a live process whose name is $2?
alive_as() {
  local pid=$1 name=$2
  [[ -n $pid ]] && [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == "$name" ]]
}

# Send $2 to pid $1 (when it is still a $3), wait for it to end, SIGKILL late.
stop_pid() {
  local pid=$1 sig=$2 name=$3 i
  alive_as "$pid" "$name" || return 0
  kill "-$sig" "$pid" 2>/dev/null || true
  for ((i = 0; i < stop_seconds * 10; i++)); do
    alive_as "$pid" "$name" || return 0
    sleep 0.1
  done
  log "$name ($pid) ignored SIG$sig for ${stop_seconds}s, killing it"
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    alive_as "$pid" "$name" || return 0
    sleep 0.1
  done
  log "$name ($pid) did not end"
  return 1
}

show_log() {
  log "--- last lines of $1 ---"
  tail -n 40 "$1" >&2 2>/dev/null || true
}

make_password() {
  local salt
  salt=$(od -An -tx1 -N4 /dev/urandom | tr -d ' \n')
  # blank, quote, backslash, "=" and no ";"
  printf "rv z'%s\\\\k=%s" "${salt:0:4}" "${salt:4:4}"
}

# --- PostgreSQL ------------------------------------------------------------

pg_admin() {
  # Superuser session over the private unix socket (trust); SQL on stdin.
  "$pg_bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/pg" -p "$pg_port" -U postgres -d postgres
}

pg_start() {
  install -d -m 755 "$dir/pg"
  chown postgres:postgres "$dir/pg"
  runuser -u postgres -- "$pg_bindir/initdb" -D "$dir/pg/data" -U postgres \
    --encoding=LATIN1 --locale=C --auth-local=trust --auth-host=scram-sha-256 \
    >"$dir/pg/initdb.log" 2>&1 || { show_log "$dir/pg/initdb.log"; die "initdb failed"; }
  {
    echo "listen_addresses = '127.0.0.1'"
    echo "unix_socket_directories = '$dir/pg'"
    echo "fsync = off"
    echo "synchronous_commit = off"
    echo "full_page_writes = off"
    echo "max_connections = 200"
  } >>"$dir/pg/data/postgresql.conf"

  for _ in 1 2 3 4 5; do
    pg_port=$(free_port 5432 "${my_port:-}") || die "no free port for PostgreSQL"
    : >"$dir/pg/server.log"
    chown postgres:postgres "$dir/pg/server.log"
    if runuser -u postgres -- "$pg_bindir/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/server.log" \
         -o "-p $pg_port" -w -t "$ready_seconds" start >/dev/null 2>&1 &&
       "$pg_bindir/pg_isready" -q -h 127.0.0.1 -p "$pg_port" -t 5; then
      head -n 1 "$dir/pg/data/postmaster.pid" >"$dir/pg.pid"
      log "PostgreSQL up on 127.0.0.1:$pg_port (pid $(cat "$dir/pg.pid"))"
      return 0
    fi
    if grep -q "could not bind\|Address already in use" "$dir/pg/server.log"; then
      log "port $pg_port taken meanwhile, retrying"
      pg_stop_quiet
      continue
    fi
    show_log "$dir/pg/server.log"
    die "PostgreSQL did not start"
  done
  die "PostgreSQL found no port to start on"
}

pg_stop_quiet() {
  local pid
  pid=$(head -n 1 "$dir/pg/data/postmaster.pid" 2>/dev/null || true)
  stop_pid "$pid" INT postgres || true
}

pg_setup() {
  # The password reaches psql through the environment, the server on stdin.
  # Keep a failing statement (it would carry the password) out of the log.
  RVZ_NEW_PASSWORD=$password pg_admin <<SQL
SET log_min_error_statement = panic;
\\getenv pw RVZ_NEW_PASSWORD
-- CREATEROLE: tests make logins of their own (a password holding ";").
CREATE ROLE $user LOGIN CREATEDB CREATEROLE PASSWORD :'pw';
CREATE DATABASE $database OWNER $user ENCODING 'LATIN1' TEMPLATE template0;
SQL
}

# --- MariaDB ---------------------------------------------------------------

my_admin() {
  mariadb --no-defaults --protocol=socket --socket="$dir/my/mysqld.sock" -uroot
}

my_start() {
  local i pid
  install -d -m 750 -o mysql -g mysql "$dir/my" "$dir/my/data"
  mariadb-install-db --no-defaults --user=mysql --datadir="$dir/my/data" \
    --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
    >"$dir/my/install.log" 2>&1 || { show_log "$dir/my/install.log"; die "mariadb-install-db failed"; }

  for _ in 1 2 3 4 5; do
    my_port=$(free_port 3306 "${pg_port:-}") || die "no free port for MariaDB"
    : >"$dir/my/server.log"
    chown mysql:mysql "$dir/my/server.log"
    setsid mariadbd --no-defaults --user=mysql --datadir="$dir/my/data" \
      --socket="$dir/my/mysqld.sock" --port="$my_port" --bind-address=127.0.0.1 \
      --pid-file="$dir/my/mysqld.pid" --log-error="$dir/my/server.log" \
      --skip-name-resolve --character-set-server=latin1 --collation-server=latin1_swedish_ci \
      --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=0 --max-connections=300 \
      </dev/null >>"$dir/my/server.log" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/my.pid"
    for ((i = 0; i < ready_seconds * 10; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      if mariadb-admin --no-defaults --protocol=socket --socket="$dir/my/mysqld.sock" \
           -uroot --connect-timeout=2 ping >/dev/null 2>&1; then
        log "MariaDB up on 127.0.0.1:$my_port (pid $pid)"
        return 0
      fi
      sleep 0.1
    done
    if ! kill -0 "$pid" 2>/dev/null && grep -q "Address already in use\|Can't start server: Bind" "$dir/my/server.log"; then
      log "port $my_port taken meanwhile, retrying"
      continue
    fi
    stop_pid "$pid" TERM mariadbd || true
    show_log "$dir/my/server.log"
    die "MariaDB did not start"
  done
  die "MariaDB found no port to start on"
}

my_setup() {
  # SQL on stdin; the password is escaped for a MariaDB string literal.
  local lit=${password//\\/\\\\}
  lit=${lit//\'/\\\'}
  my_admin <<SQL
DELETE FROM mysql.global_priv WHERE User = '';
FLUSH PRIVILEGES;
CREATE USER '$user'@'%' IDENTIFIED BY '$lit';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$lit';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
CREATE DATABASE $database CHARACTER SET latin1 COLLATE latin1_swedish_ci;
SQL
}

# --- commands --------------------------------------------------------------

write_env() {
  local f=$dir/env
  (
    umask 077
    {
      echo "# roviveza test servers in $dir; removed by scripts/servers.sh stop"
      printf 'export RVZ_SERVER_DIR=%q\n' "$dir"
      printf 'export RVZ_PG_HOST=127.0.0.1 RVZ_PG_PORT=%q RVZ_PG_USER=%q RVZ_PG_DATABASE=%q\n' \
        "$pg_port" "$user" "$database"
      printf 'export RVZ_PG_PASSWORD=%q\n' "$password"
      printf 'export RVZ_PG_BINDIR=%q\n' "$pg_bindir"
      printf 'export RVZ_MY_HOST=127.0.0.1 RVZ_MY_PORT=%q RVZ_MY_USER=%q RVZ_MY_DATABASE=%q\n' \
        "$my_port" "$user" "$database"
      printf 'export RVZ_MY_PASSWORD=%q\n' "$password"
      printf 'export RVZ_MY_SOCKET=%q\n' "$dir/my/mysqld.sock"
    } >"$f"
  )
}

cmd_stop() {
  if [[ ! -e $dir/$marker ]]; then
    [[ -e $dir ]] && die "$dir was not made by this script; leaving it alone"
    return 0
  fi
  local rc=0 pg_pid
  # pg.pid is written once the server is up; before that postmaster.pid knows.
  pg_pid=$(cat "$dir/pg.pid" 2>/dev/null || head -n 1 "$dir/pg/data/postmaster.pid" 2>/dev/null || true)
  stop_pid "$pg_pid" INT postgres || rc=1
  stop_pid "$(cat "$dir/my.pid" 2>/dev/null || true)" TERM mariadbd || rc=1
  if ((rc == 0)); then
    rm -rf "$dir"
    log "stopped, $dir removed"
  else
    log "a server did not stop; $dir kept"
  fi
  return $rc
}

cmd_start() {
  ((EUID == 0)) || die "run as root (the servers run as the postgres and mysql users)"
  [[ -x $pg_bindir/initdb ]] || die "no PostgreSQL server in $pg_bindir (scripts/install-deps.sh)"
  command -v mariadbd >/dev/null || die "no mariadbd (scripts/install-deps.sh)"
  if [[ -e $dir ]]; then
    if [[ -e $dir/$marker ]] &&
       ! alive_as "$(cat "$dir/pg.pid" 2>/dev/null || true)" postgres &&
       ! alive_as "$(cat "$dir/my.pid" 2>/dev/null || true)" mariadbd; then
      log "removing leftovers in $dir"
      rm -rf "$dir"
    elif [[ -e $dir/$marker ]]; then
      die "servers already running in $dir (scripts/servers.sh stop first)"
    elif [[ -n "$(ls -A "$dir")" ]]; then
      die "$dir exists and is not empty"
    fi
  fi
  install -d -m 755 "$dir"
  touch "$dir/$marker"

  # Whatever fails from here on, leave nothing running.
  trap 'rc=$?; if ((rc != 0)); then cmd_stop || true; fi; exit $rc' EXIT
  password=$(make_password)
  pg_port="" my_port=""
  pg_start
  pg_setup
  my_start
  my_setup
  write_env
  trap - EXIT
  log "env file: $dir/env"
}

cmd_env() {
  [[ -r $dir/env ]] || die "no servers running in $dir (scripts/servers.sh start)"
  cat "$dir/env"
}

case ${1:-} in
  start) cmd_start ;;
  stop) cmd_stop ;;
  env) cmd_env ;;
  *) echo "usage: $0 start|stop|env   (folder: \${RVZ_SERVER_DIR:-/tmp/rvz-servers})" >&2; exit 2 ;;
esac
