#!/usr/bin/env bash
# Installs what the project needs to build and test on Debian 12, with apt-get (run as root).
# Packages that are installed already are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev                   # the fuzz targets
  libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
  libcli11-dev libtomlplusplus-dev           # argument parser, device list
  libhidapi-dev libudev-dev                  # USB HID back end and hot-plug
  libsqlite3-dev libpq-dev postgresql        # production records (the tests run a server)
  libzstd-dev                                # the records' compressed logs
  libutf8proc-dev                            # job names compared in one Unicode form
  libssl-dev                                 # the SHA-256 of a record's firmware file
  openssl                                    # the records tests' certificate authority (TLS)
  umockdev libumockdev-dev gir1.2-umockdev-1.0 # emulated hidraw devices for that back end
  qt6-base-dev libgl-dev libasound2-dev      # the window and its alarm tones
  fonts-dejavu-core                          # the window's fallback fonts
  xvfb xauth openbox                         # screenshots of the window (with its caption)
  clang-format-14                            # the formatting check
  desktop-file-utils lintian appstream       # checks of the package, its desktop entry, metainfo
  librsvg2-bin                               # the 16 and 32 pixel icons from their drawings
  zsh fish                                   # the shells whose completions are tested
  libjs-chart.js                             # the charts of report's pages
  chromium                                   # the report test draws a page in it (headless)
  g++-mingw-w64-x86-64-posix wine wine64 unzip # the Windows build, its tests under wine, its ZIP
  python3                                    # the Ctrl-C of a terminal under wine (a pty)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: everything is installed"
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: run as root to install: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
