#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when any is
# missing. Run as root (or through sudo); does nothing when all are present.
set -euo pipefail

# Build tools and libraries.
# python3 and libfontbox2-java generate the text-encoding bundle at build time.
# zlib compresses the package's parts and the PNG files (the archive around
# them is the converter's own), GTK 3 is the desktop window. The pictures are drawn by the
# engine's own rasterizer and encoded by its own PNG writer.
BUILD_PKGS=(build-essential cmake ninja-build pkg-config zlib1g-dev python3 libfontbox2-java
            libgtk-3-dev)
# Tests, fuzzing, benchmarks. cairo and FreeImage are references there only:
# cairo draws what the pictures are compared with, FreeImage reads back the
# PNG files and wrote the page raster's PNG before our own writer did.
# libzip and unzip read the packages back.
TEST_PKGS=(libzip-dev unzip libcairo2-dev libfreeimage-dev googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
           python3 qpdf python3-pikepdf mupdf-tools python3-lxml
           libpdfbox2-java libfontbox2-java aglfn python3-reportlab python3-fonttools unicode-data
           fonts-dejavu-core fonts-urw-base35 fonts-droid-fallback
           libjpeg-turbo-progs libjpeg62-turbo-dev libtiff-tools python3-pil golang-golang-x-image-dev
           jbig2dec libjbig2dec0-dev python3-numpy libopenjp2-tools img2pdf
           chromium python3-fitz python3-cairo t1utils groff
           xvfb xauth desktop-file-utils libxtst-dev psutils python3-freetype netpbm pandoc
           dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-gi)

want=("${BUILD_PKGS[@]}")
if [ "${1:-}" = "--test" ]; then
  want+=("${TEST_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The package renderer of the tests comes from the npm registry: npm is
# needed, from Debian's package when no Node.js installation brings it.
if [ "${1:-}" = "--test" ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
