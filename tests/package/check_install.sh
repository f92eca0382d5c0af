#!/usr/bin/env bash
# Installs the libraries and programs into a scratch prefix and uses them as a
# host and a newcomer would: host projects built with find_package (among
# them the README's example, taken from the README itself), hosts built
# through pkg-config alone, and an installed program started once.
#   check_install.sh <build dir> <source dir> <C++ compiler> <lib dir> <bin dir>
set -euo pipefail
build=$1
root=$2
cxx=$3
libdir=$4
bindir=$5
here=$root/tests/package
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "package check: $*" >&2; exit 1; }
# Runs a command, showing what it printed only when it fails.
quiet() {
  "$@" >"$scratch/out.txt" 2>&1 || { cat "$scratch/out.txt" >&2; return 1; }
}

quiet cmake --install "$build" --prefix "$prefix"

# Host projects with find_package, under the compiler's own default language level.
quiet cmake -S "$here/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$scratch/consumer" || fail "the host projects do not build with find_package"
# The outstation host makes its station folder in the directory it runs in.
(cd "$scratch" && LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/consumer/consumer_outsta")
LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/consumer/consumer_ctlsta"
LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/consumer/consumer_outstanet"
LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/consumer/consumer_ctlstanet"

# The README's example host exactly as the README shows it: the C++ block of
# its section on the example.
mkdir -p "$scratch/readme"
awk '/^## Example host:/ { section = 1; next }
     /^## / { section = 0 }
     section && /^```cpp$/ { code = 1; next }
     code && /^```$/ { exit }
     code { print }' "$root/README.md" >"$scratch/readme/host.cpp"
grep -q 'CCtlstaNet' "$scratch/readme/host.cpp" || fail "no example host found in README.md"
quiet cmake -S "$here/readme_host" -B "$scratch/readme/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$scratch/readme/host.cpp"
quiet cmake --build "$scratch/readme/build" || fail "the README's example host does not build"

# Hosts without CMake: the compiler and pkg-config only.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
command -v pkg-config >/dev/null || fail "pkg-config is missing (scripts/deps.sh installs it)"
build_with_pkg_config() {  # <library> <source> <program>
  pkg-config --validate "$1" || fail "$1.pc does not validate"
  # shellcheck disable=SC2046  # the flags are words
  "$cxx" -o "$3" "$2" $(pkg-config --cflags --libs "$1") || fail "a host of $1 does not build through pkg-config"
}
build_with_pkg_config OutstaSerial "$here/consumer/outsta.cpp" "$scratch/pc_outsta"
build_with_pkg_config CtlstaSerial "$here/consumer/ctlsta.cpp" "$scratch/pc_ctlsta"
build_with_pkg_config OutstaNet "$here/consumer/outstanet.cpp" "$scratch/pc_outstanet"
build_with_pkg_config CtlstaNet "$scratch/readme/host.cpp" "$scratch/pc_readme_host"
(cd "$scratch" && LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/pc_outsta")
LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/pc_ctlsta"
LD_LIBRARY_PATH="$prefix/$libdir" "$scratch/pc_outstanet"

# A host that gives only the include folder is told what it lacks and how to
# get it, and nothing else; one built with the flags of both outstation
# libraries is told that.
header_errors() {  # <include folder> <flags...>: the #error lines of a compile that must fail
  local dir=$1; shift
  if "$cxx" -std=c++20 -fsyntax-only -I"$dir" "$@" -x c++ - <<<"#include <CDataASDU.h>" >"$scratch/error.txt" 2>&1; then
    fail "the headers in $dir build with flags $*"
  fi
  grep -o '#error .*' "$scratch/error.txt" | sort -u
}
for lib in OutstaSerial OutstaNet; do
  macro=IEC_ASDU_BASE_$(echo "$lib" | tr '[:lower:]' '[:upper:]')
  errors=$(header_errors "$prefix/include/$lib")
  [[ "$errors" == "#error \"$lib's headers need $macro=1: "*"pkg-config --cflags --libs $lib"* &&
     $(wc -l <<<"$errors") -eq 1 ]] || fail "a host of $lib without $macro is told: $errors"
done
errors=$(header_errors "$prefix/include/OutstaNet" -DIEC_ASDU_BASE_OUTSTASERIAL=1 -DIEC_ASDU_BASE_OUTSTANET=1)
[[ "$errors" == *"flags of both outstation libraries"* ]] || fail "a host with both libraries' flags is told: $errors"

test -f "$prefix/include/CtlstaNet/CIEC104link.h"
test -f "$prefix/include/OutstaSerial/CSerialPort.h"
test -f "$prefix/include/OutstaSerial/COutstaSerial.h"
test -f "$prefix/include/OutstaNet/COutstaHost.h"
test -f "$prefix/include/CtlstaSerial/CSerialPort.h"
# Only the exported classes are visible: no internal helper leaks out.
for lib in OutstaSerial OutstaNet CtlstaSerial CtlstaNet; do
  if nm -D --defined-only "$prefix/$libdir/lib$lib.so" | c++filt | grep -E 'ft12::|iecplat::|iecserial::|iecctlnet::'; then
    fail "internal symbols exported from $lib"
  fi
done

# An installed program finds its libraries by itself, with no library path
# given: started offscreen it runs until it is ended (a loader failure ends
# it at once with 127). Built only with Qt.
program=$prefix/$bindir/OutstaNetPanel
if [ -x "$program" ]; then
  status=0
  (cd "$scratch" && env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen timeout 3 "$program" \
    >"$scratch/program.txt" 2>&1) || status=$?
  [ "$status" -eq 124 ] || fail "installed OutstaNetPanel ended with $status: $(cat "$scratch/program.txt")"
else
  echo "package check: OutstaNetPanel not installed (built without Qt), not started"
fi
echo "package ok"
