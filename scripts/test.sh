#!/usr/bin/env bash
# The one test command: install what is missing, build, start throwaway
# PostgreSQL and MariaDB servers, run every test, then run the unit tests
# again under AddressSanitizer + UndefinedBehaviorSanitizer.
#
#   scripts/test.sh                 everything (what CI runs)
#   scripts/test.sh --no-asan       skip the sanitizer pass
#   scripts/test.sh -L pg           extra arguments go to the main ctest run
#   scripts/test.sh -R Dbf --no-asan
#
# Build trees: build/ and build-asan/. The servers live in /tmp/rvz-test-<pid>
# and are stopped on every way out of this script.
set -euo pipefail

usage() { sed -n '2,12s/^# \{0,1\}//p' "$0"; }

asan=1
ctest_args=()
while (($#)); do
  case $1 in
    --no-asan) asan=0 ;;
    -h | --help) usage; exit 0 ;;
    *) ctest_args+=("$1") ;;
  esac
  shift
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
step() { printf '\n== %s ==\n' "$*"; }

step "dependencies"
scripts/install-deps.sh

step "build (build/)"
# Line tables are all the debug information test failures need; full debug
# information makes every statically linked test binary several times larger.
light_debug=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
cmake -S . -B build -DRVZ_SANITIZE=OFF "${light_debug[@]}"
cmake --build build -j "$jobs"

step "test servers"
export RVZ_SERVER_DIR=/tmp/rvz-test-$$
servers_up=0
stop_servers() {
  if ((servers_up)); then
    servers_up=0
    scripts/servers.sh stop || true
  fi
}
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
servers_up=1
scripts/servers.sh start
# shellcheck source=/dev/null
source "$RVZ_SERVER_DIR/env"

status=0

step "tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 --no-tests=error \
  "${ctest_args[@]}" || status=1

if ((asan)); then
  step "build with sanitizers (build-asan/)"
  cmake -S . -B build-asan -DRVZ_SANITIZE=ON -DRVZ_BENCH=OFF -DRVZ_UNIT_TESTS_ONLY=ON "${light_debug[@]}"
  cmake --build build-asan -j "$jobs"

  step "unit tests under sanitizers"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir build-asan -L unit --no-tests=error --output-on-failure -j "$jobs" --timeout 600 || status=1
fi

stop_servers
if ((status)); then
  echo "test.sh: FAILED" >&2
else
  echo "test.sh: all passed"
fi
exit $status
