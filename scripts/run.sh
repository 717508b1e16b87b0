#!/usr/bin/env bash
# Sets everything up, then shows the catalogue the program loads from the demo Data/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
exec ./build/tools/kvd list Data
