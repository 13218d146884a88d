#!/usr/bin/env bash
# Installs what building and testing roviveza needs on Debian 12.
# Idempotent: when every package is already there apt is not touched at all.
# Services that the packages bring (PostgreSQL, MariaDB) are never started:
# scripts/servers.sh runs throwaway servers of its own.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake pkg-config clang libclang-rt-14-dev
  # libraries the build links
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  libpq-dev libmariadb-dev libncurses-dev libzip-dev libssl-dev
  libpcre2-dev zlib1g-dev libcurl4-openssl-dev
  # servers and client tools the tests drive
  postgresql postgresql-client mariadb-server mariadb-client
  # test helpers: terminal driving, ports and processes, zip archives
  tmux iproute2 procps util-linux zip unzip
  # a local FTP server for the maker-site transfer tests
  python3-pyftpdlib
)

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" == "install ok installed" ]]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
  exit 0
fi

if ((EUID != 0)); then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"

# Keep package scripts from starting services while we install.
policy=/usr/sbin/policy-rc.d
saved_policy=""
if [[ -e $policy ]]; then
  saved_policy=$(mktemp)
  cp -p "$policy" "$saved_policy"
fi
restore_policy() {
  if [[ -n $saved_policy ]]; then
    cp -p "$saved_policy" "$policy"
    rm -f "$saved_policy"
  else
    rm -f "$policy"
  fi
}
trap restore_policy EXIT
printf '#!/bin/sh\nexit 101\n' >"$policy"
chmod 755 "$policy"

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
apt-get update -q
apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
echo "install-deps: done"
