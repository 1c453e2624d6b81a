#!/usr/bin/env bash
# Converts a PDF file into a .pptx presentation: installs what is missing
# (scripts/install-deps.sh), builds the program (Release, in build/release)
# and runs pdf2pptx.
#
#   sudo bash scripts/convert.sh [INPUT.pdf [OUTPUT.pptx]]
#
# Without INPUT it converts samples/sample.pdf. Without OUTPUT the package is
# written to the current folder under INPUT's name with ".pptx"; an existing
# file is never replaced: "(1)", "(2)" ... is added to the new name. The
# progress goes to standard error, the path of the written package to
# standard output. An encrypted INPUT asks for its password on the terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
input=${1:-$root/samples/sample.pdf}
output=${2:-}

bash "$root/scripts/install-deps.sh"

# The build speaks only when it fails.
quietly() {
  local log
  if ! log=$("$@" 2>&1); then
    printf '%s\n' "$log" >&2
    echo "convert.sh: the build failed" >&2
    exit 1
  fi
}
JOBS=${JOBS:-$(nproc)}
echo "building pdf2pptx in build/release ..." >&2
quietly cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=OFF
quietly cmake --build "$root/build/release" -j "$JOBS" --target pdf2pptx

args=("$input")
if [ -n "$output" ]; then
  args+=(-o "$output")
fi
package=$("$root/build/release/app/pdf2pptx" "${args[@]}")
# Run through sudo, the package belongs to the user who asked for it.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ]; then
  chown "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$package"
fi
echo "$package"
