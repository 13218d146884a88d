#!/usr/bin/env bash
# Builds the program and the tool that writes its station file into build/:
#
#   build/roviveza
#   build/tools/station_file_tool
#
# On a fresh Debian 12 machine (as root) it first installs what is missing
# (scripts/install-deps.sh).  The build options are those of scripts/test.sh,
# so both share build/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh
cmake -S . -B build -DRVZ_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$(nproc)" --target roviveza station_file_tool
echo "build.sh: built build/roviveza and build/tools/station_file_tool"
