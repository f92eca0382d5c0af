#!/usr/bin/env bash
# Starts the main program, the network outstation's operator program
# OutstaNetPanel: installs what is missing and builds the program alone (the
# tests, fuzz targets and benchmarks are scripts/test.sh's). A session without
# a display hears so before anything is installed or built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
OutstaNetPanel is a window, and this session has no display. Any of these
gives it one (README.md, "Fresh Debian 12 machine", says more):
- log in with "ssh -X" (X forwarding) and run this again;
- choose Qt's VNC plugin yourself, QT_QPA_PLATFORM=vnc:size=1024x768
  scripts/run.sh, and connect a VNC viewer to port 5900. That plugin listens
  on every address without a password: use it only on a trusted network or
  through an ssh tunnel;
- a virtual display of Xvfb (Debian package xvfb): xvfb-run -a scripts/run.sh
  runs the program there, unseen.
TEXT
  exit 1
fi
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if ! ninja -C "$build" -t query OutstaNetPanel >/dev/null 2>&1; then
  echo "OutstaNetPanel is not built here: Qt 6 Widgets was not found (or -DIEC_BUILD_PANELS=OFF is set in $build)." >&2
  exit 1
fi
cmake --build "$build" --target OutstaNetPanel
exec "$build/panels/OutstaNetPanel/OutstaNetPanel" "$@"
