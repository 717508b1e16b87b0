#!/bin/sh
# Scrambles every readable catalogue source here into Data/<name>.kvd.
# Usage: tools/catalogue-sources/rebuild.sh [path/to/kvd]   (default build/tools/kvd)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kvd=${1:-$root/build/tools/kvd}
mkdir -p "$root/Data"
for src in "$here"/*.xml; do
  name=$(basename "$src" .xml)
  "$kvd" encode "$src" > "$root/Data/$name.kvd.tmp"
  mv "$root/Data/$name.kvd.tmp" "$root/Data/$name.kvd"
  echo "Data/$name.kvd"
done
