#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with; skips what is present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config lld
  # the CI build compiles with clang (and its sanitizer runtimes): half the time of GCC's
  clang libclang-rt-14-dev
  # libraries
  zlib1g-dev libbz2-dev libjpeg-dev libpng-dev libopenjp2-7-dev
  qt6-base-dev libqt6opengl6-dev libgl-dev
  # the organizer opens files with the desktop's default application through GIO
  libglib2.0-dev shared-mime-info
  # the document editor checks spelling with Hunspell and its US English dictionary
  libhunspell-dev hunspell-en-us
  # picture readers: Qt's TIFF and WBMP plugins (JPEG, GIF, ICO come with Qt's GUI library)
  qt6-image-formats-plugins
  # sheet grid import: .xls workbooks and the .xlsx package reader
  libfreexl-dev libzip-dev
  # .xls formula results: the workbook stream out of its compound file
  libgsf-1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 bzip2
  # the archive benchmark runs these beside the store (zip and 7z are also test oracles below)
  unzip
  # SQLite: the benchmarks run it beside our engine
  libsqlite3-dev
  # independent oracles used only by the tests
  libssl-dev openssl libgcrypt20-dev libcrypto++-dev zip p7zip-full unrtf
  unicode-data
  # picture tests: Pillow reads and processes, OpenJPEG's tools read JPEG 2000
  python3-pil libopenjp2-tools
  # sheet grid fixtures: an independent .xls reader gives the expected formula results
  python3-xlrd
  # printed PDFs read back (text and page images); the font the offscreen tests draw with
  poppler-utils fonts-dejavu-core
  # tools/crc16_vectors.py (rebuilds a test table; run with /usr/bin/python3)
  python3-crcmod
  # the shut-down service's test runs a private message bus
  dbus-daemon dbus-session-bus-common
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
