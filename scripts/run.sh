#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program, the network
# outstation's operator program OutstaNetPanel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
panel=$build/panels/OutstaNetPanel/OutstaNetPanel
if [ ! -x "$panel" ]; then
  echo "Built the libraries in $build; OutstaNetPanel was not built (Qt 6 Widgets not found)." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
OutstaNetPanel is a window, and this session has no display. Either log in
with "ssh -X" (X forwarding) and run this again, or choose Qt's VNC plugin
yourself, QT_QPA_PLATFORM=vnc:size=1024x768 scripts/run.sh, and connect a VNC
viewer to port 5900. That plugin listens on every address without a password:
use it only on a trusted network or through an ssh tunnel. See README.md,
"Fresh Debian 12 machine".
TEXT
  exit 1
fi
exec "$panel" "$@"
