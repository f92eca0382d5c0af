#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
panel=$build/panels/OutstaNetPanel/OutstaNetPanel
if [ -x "$panel" ]; then
  exec "$panel" "$@"
fi
echo "Built the libraries in $build; the operator programs are not part of this build yet."
