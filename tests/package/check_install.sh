#!/usr/bin/env bash
# Installs the libraries into a scratch prefix and builds a host project
# against them with find_package, as a host program would.
set -euo pipefail
build=$1
src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$src/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
# The outstation host makes its station folder in the directory it runs in.
(cd "$scratch" && LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/consumer/consumer_outsta")
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/consumer/consumer_ctlsta"
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/consumer/consumer_outstanet"
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/consumer/consumer_ctlstanet"
test -f "$scratch/prefix/include/CtlstaNet/CIEC104link.h"
test -f "$scratch/prefix/include/OutstaSerial/CSerialPort.h"
test -f "$scratch/prefix/include/OutstaSerial/COutstaSerial.h"
test -f "$scratch/prefix/include/OutstaNet/COutstaHost.h"
test -f "$scratch/prefix/include/CtlstaSerial/CSerialPort.h"
# Only the exported classes are visible: no internal helper leaks out.
for lib in OutstaSerial OutstaNet CtlstaSerial CtlstaNet; do
  if nm -D --defined-only "$scratch/prefix/lib/lib$lib.so" | c++filt | grep -E 'ft12::|iecplat::|iecserial::|iecctlnet::'; then
    echo "internal symbols exported from $lib"; exit 1
  fi
done
echo "package ok"
