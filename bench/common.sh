# shellcheck shell=bash disable=SC2154
# Shared set-up of the bench/run_*.sh scripts (sourced, not run).  They set
# `here` (the source tree) before sourcing it.

# Stops the script when a program it runs was not built.
bench_require() {  # script-name path ...
  local name=$1 f
  shift
  for f in "$@"; do
    [[ -x $f ]] || { echo "$name: $f is missing (build with -DRVZ_BENCH=ON)" >&2; exit 1; }
  done
}

# Installs with apt-get what the script lacks.  Each argument is
# "command=package"; a command given as a path is looked for as a file.
bench_install() {  # script-name command=package ...
  local name=$1 pair cmd need=()
  shift
  for pair in "$@"; do
    cmd=${pair%%=*}
    if [[ $cmd == /* ]]; then
      [[ -x $cmd ]] || need+=("${pair#*=}")
    else
      command -v "$cmd" >/dev/null || need+=("${pair#*=}")
    fi
  done
  if ((${#need[@]})); then
    echo "$name: installing ${need[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >/dev/null
  fi
}

# A private work folder in $work, removed on exit.  With `servers`, the
# servers of the environment (source <(scripts/servers.sh env)), or else
# throwaway ones started now and stopped on exit.
bench_begin() {  # prefix [servers]
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  own_servers=""
  trap bench_end EXIT
  [[ ${2:-} == servers ]] || return 0
  if [[ -z ${RVZ_PG_HOST:-} || -z ${RVZ_MY_HOST:-} ]]; then
    # A folder of their own that the servers' users can reach (the work
    # folder is its owner's alone); the password file in it stays private.
    own_servers=$(mktemp -d "/tmp/$1-servers-XXXXXX")
    chmod 755 "$own_servers"
    RVZ_SERVER_DIR=$own_servers "$here/scripts/servers.sh" start >/dev/null
    # shellcheck disable=SC1091
    source "$own_servers/env"
  fi
}

bench_end() {
  if [[ -n ${own_servers:-} ]]; then
    RVZ_SERVER_DIR=$own_servers "$here/scripts/servers.sh" stop >/dev/null 2>&1 || true
    rm -rf "$own_servers"
  fi
  rm -rf "$work"
}
