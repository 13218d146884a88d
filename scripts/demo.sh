#!/usr/bin/env bash
# The main job, end to end: DBF files of the suite exported into a
# throwaway PostgreSQL by the unattended mode
#
#     roviveza EXP P <host:port> <database> <user> <password>
#
# On a fresh Debian 12 machine (as root) it installs what is missing, builds
# the program into build-demo/, starts a throwaway PostgreSQL (and the
# MariaDB that scripts/servers.sh starts beside it) on 127.0.0.1, writes a
# few sample DBF files (memo, dates, logicals, decimals, accented text, a
# deleted record and a repeated key), runs the export, and shows the tables,
# their row counts, the report and the timing file.  Everything it started
# is stopped again and its folders removed, whatever happens.
set -euo pipefail
export LC_ALL=C  # lengths below count bytes: the files hold single-byte text

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RVZ_DEMO_BUILD:-$root/build-demo}
work=$(mktemp -d /tmp/rvz-demo-XXXXXX)
servers=$work/servers
chmod 755 "$work"  # the servers run as their own users

say() { printf '\n== %s\n' "$*"; }

cleanup() {
  RVZ_SERVER_DIR=$servers "$root/scripts/servers.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- 1. what the build needs -------------------------------------------------
say "packages"
"$root/scripts/install-deps.sh"

# --- 2. the program ----------------------------------------------------------------
say "build ($build)"
cmake -S "$root" -B "$build" -DRVZ_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target roviveza >/dev/null
exe=$build/roviveza

# --- 3. a throwaway server -----------------------------------------------------------
say "throwaway PostgreSQL and MariaDB"
RVZ_SERVER_DIR=$servers "$root/scripts/servers.sh" start
# shellcheck disable=SC1090
source <(RVZ_SERVER_DIR=$servers "$root/scripts/servers.sh" env)

# --- 4. sample DBF files ---------------------------------------------------------------
# dBase III tables written byte by byte: header, field descriptors, records
# (" " live, "*" deleted), end mark; memos in a DBT file of 512-byte blocks.
byte() { printf "\\$(printf '%03o' "$1")"; }
le16() { byte $(($1 & 255)); byte $((($1 >> 8) & 255)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
pad() { local t=$1 n=$2; printf '%s' "${t:0:n}"; printf "%$((n - ${#t}))s" ''; }  # left-aligned
lpad() { local t=$1 n=$2; printf "%${n}s" "$t"; }                                 # right-aligned

# dbf <file> <version> <record count> <record length> <field spec>... ; records on stdin
dbf() {
  local file=$1 version=$2 count=$3 reclen=$4; shift 4
  local nfields=$#
  {
    byte "$version"; byte 124; byte 3; byte 9
    le32 "$count"; le16 $((32 + 32 * nfields + 1)); le16 "$reclen"
    printf '%020d' 0 | tr 0 '\0'
    local spec name type len dec
    for spec in "$@"; do
      IFS=: read -r name type len dec <<<"$spec"
      printf '%s' "$name"; printf '%*s' $((11 - ${#name})) '' | tr ' ' '\0'
      printf '%s' "$type"; printf '%04d' 0 | tr 0 '\0'
      byte "$len"; byte "$dec"; printf '%014d' 0 | tr 0 '\0'
    done
    printf '\r'
    cat
    printf '\x1a'
  } >"$file"
}

cd "$work"
# GR (m002): user groups, keyed by C005; the second "G01" is refused.
{
  printf ' '; pad G01 3; pad $'Ger\xeancia Comercial' 30
  printf ' '; pad G02 3; pad $'Produ\xe7\xe3o' 30
  printf ' '; pad G01 3; pad 'repetido' 30
} | dbf m002.dbf 3 3 34 C005:C:3:0 C006:C:30:0

# UG (m003): users of a group, keyed by C001+C005, with a decimal, a date, a
# logical and a memo; record 2 is deleted (it stays behind).
{
  printf ' '; pad AAA 3; pad G01 3; lpad 1234.56 12; printf 20240309; printf T; lpad 1 10
  printf '*'; pad DEL 3; pad G01 3; lpad 1.00 12; printf 20240101; printf F; pad '' 10
  printf ' '; pad BBB 3; pad G02 3; lpad -0.01 12; pad '' 8; printf F; lpad 2 10
} | dbf m003.dbf 131 3 38 C001:C:3:0 C005:C:3:0 C010:N:12:2 C262:D:8:0 C100:L:1:0 C200:M:10:0
# One memo per 512-byte block, ended by two 0x1A bytes.
memo_block() { local t=$1$'\x1a\x1a'; printf '%s' "$t"; printf "%0$((512 - ${#t}))d" 0 | tr 0 '\0'; }
{
  le32 3; printf '%0508d' 0 | tr 0 '\0'
  memo_block $'Observa\xe7\xe3o da linha 1\r\ncom duas linhas'
  memo_block $'mem\xf3ria com branco no fim '
} >m003.dbt
ls -l m00?.dbf m003.dbt

# --- 5. the export -----------------------------------------------------------------------
say "roviveza EXP P $RVZ_PG_HOST:$RVZ_PG_PORT $RVZ_PG_DATABASE $RVZ_PG_USER ****"
status=0
RVZ_CONSOLE=memory "$exe" EXP P "$RVZ_PG_HOST:$RVZ_PG_PORT" "$RVZ_PG_DATABASE" "$RVZ_PG_USER" "$RVZ_PG_PASSWORD" \
  </dev/null || status=$?
echo "exit status: $status (0 all exported, 1 failure, 2 rows or files refused)"

# --- 6. what arrived -------------------------------------------------------------------
psql_() {
  PGPASSWORD=$RVZ_PG_PASSWORD PGCLIENTENCODING=UTF8 "$RVZ_PG_BINDIR/psql" -X -q -h "$RVZ_PG_HOST" -p "$RVZ_PG_PORT" \
    -U "$RVZ_PG_USER" -d "$RVZ_PG_DATABASE" "$@"
}
say "tables and row counts"
psql_ -c "SELECT 'm002_dbf' AS tabela, count(*) AS linhas FROM m002_dbf UNION ALL SELECT 'm003_dbf', count(*) FROM m003_dbf"
say "rows"
psql_ -c "SELECT c005, c006 FROM m002_dbf ORDER BY sr_recno"
psql_ -c "SELECT c001, c005, c010, c262, c100, c200 FROM m003_dbf ORDER BY sr_recno"
say "indexes the catalogue asked for"
psql_ -c "SELECT trim(table_) AS tabela, trim(tag_) AS tag, trim(phis_name_) AS indice, trim(idxkey_) AS chave FROM sr_mgmntindexes WHERE table_ IN ('M002_DBF','M003_DBF') ORDER BY 1, 2"
say "report"
for f in korvo*.log; do [[ -e $f ]] && { echo "$f:"; tr -d '\r' <"$f"; }; done
say "timing"
for f in duracao_*.txt; do [[ -e $f ]] && { echo "$f:"; tr -d '\r' <"$f"; }; done
exit 0
