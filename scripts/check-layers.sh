#!/usr/bin/env bash
# The layer check: every source folder is one layer, and code may include
# only headers of its own layer or of the layers below it.  A lower layer
# that must reach a higher one calls it by routine name (runtime/registry.h)
# or through a hook the higher one installs.
#
#   scripts/check-layers.sh [source root]
#
# The build runs it (target layer_check in ALL), so an include that runs up
# a layer fails the build with the file, the line and the include.  The
# same check covers the DEPS of each folder's library (CMakeLists.txt): a
# library links only libraries below it.  Tests, benchmarks and fuzz
# targets sit above everything and are not checked.
set -euo pipefail

# The layers, bottom up.  A new source folder must be placed here.
layers=(
  runtime     # platform: values, settings, work areas, DBF, console back-ends, FTP client
  sqldriver   # SQL table driver
  console     # console toolkit
  services    # record locks, alerts, commands, files, text, dates, network
  dbaccess    # named connections, catalogue, opening by alias, lock rows, SQL helpers
  errors      # error handler, error logs, error reports
  form        # the data-entry form
  dbadmin     # export, import, backup/restore, index repair, structure, maintenance queue
  update      # executables, maker-site exchange
  background  # background tasks, supervisors, request channel
  startup     # MAIN, start-up, station file, menu, shut-down, routine list
  tools       # small operator programs
)
# Layers that may include fewer of the layers below them than their rank
# would let them: the highest layer each may include.  background/ reaches
# update/ (and update/ background/) only by routine name, and needs nothing
# of the data-entry form or the administration.
declare -A ceiling=(
  [background]=errors
)
# Folders above every layer, free to include anything.
unchecked=(tests bench fuzz scripts)

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
declare -A skip
for d in "${unchecked[@]}"; do skip[$d]=1; done

# Sets `why` to the reason `layer` may not use `folder` (empty when it may):
# the folder is above it, or above the highest layer it may include.  (No
# subshell: it runs for every include of the tree.)
barred() {
  local layer=$1 folder=$2 own other top
  why=
  own=${rank[$layer]}
  other=${rank[$folder]:-}
  [[ -z $other ]] && return 0
  if ((other > own)); then
    why="$folder/ is above $layer/"
  elif [[ -n ${ceiling[$layer]:-} ]] && ((other != own)) && ((other > ${rank[${ceiling[$layer]}]})); then
    top=${ceiling[$layer]}
    why="$layer/ includes ${layers[0]}/ to $top/ only, not $folder/ (a higher layer it reaches by routine name)"
  fi
}

failures=0
fail() {
  echo "layer check: $*" >&2
  failures=$((failures + 1))
}

# Every folder holding sources has a place in the table.
for dir in */; do
  dir=${dir%/}
  [[ -n ${skip[$dir]:-} || -n ${rank[$dir]:-} || $dir == build* ]] && continue
  if compgen -G "$dir/*.cpp" >/dev/null || compgen -G "$dir/*.h" >/dev/null; then
    fail "$dir/ holds sources but is not in the layer table of scripts/check-layers.sh"
  fi
done

for layer in "${layers[@]}"; do
  [[ -d $layer ]] || continue
  # file:line:include target, for every include of a project header.
  while IFS=: read -r file line target; do
    barred "$layer" "${target%%/*}"
    [[ -n $why ]] && fail "$file:$line: includes \"$target\": $why"
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.cc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z_]+/' "$layer" |
    sed -E 's/^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1:\2:\3/')

  # The library links only libraries below it.
  if [[ -f $layer/CMakeLists.txt ]]; then
    for dep in $(grep -oE '\brvz_[a-z]+\b' "$layer/CMakeLists.txt" | sort -u); do
      barred "$layer" "${dep#rvz_}"
      [[ -n $why ]] && fail "$layer/CMakeLists.txt: links $dep: $why"
    done
  fi
done

if ((failures)); then
  echo "layer check: $failures upward reference(s); the layers, bottom up: ${layers[*]}" >&2
  exit 1
fi
