#!/usr/bin/env bash
# Sets everything up, then starts Kalvero in the repository root, whose Data/
# holds the demo catalogue (the program reads Data/ under its working directory).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
Kalvero is a desktop program and there is no display here ($DISPLAY and
$WAYLAND_DISPLAY are empty).  Run it on a virtual display instead:

    ./scripts/setup.sh && xvfb-run -a -s "-screen 0 1280x1024x24" ./build/shell/kalvero

(xvfb-run comes with the Debian package xvfb, which the setup installs.)
MSG
  exit 1
fi
./scripts/setup.sh >/dev/null
exec ./build/shell/kalvero
