#!/usr/bin/env bash
# Installs what the project needs to build and test on Debian 12, with apt-get (run as root).
# Packages that are installed already are skipped.  With --windows also what
# scripts/windows-deps.sh needs: the deb-src entry of the machine's own archives (so that
# `apt-get source` fetches Debian's sources of the Windows libraries) and the host tools their
# builds use.
set -euo pipefail
windows=0
[[ ${1:-} == --windows ]] && windows=1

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

if ((windows)); then
  packages+=(
    dpkg-dev tcl                 # apt-get source unpacks with Debian's patches; SQLite's amalgamation
    perl make                    # OpenSSL's and libpq's configure
    qt6-base-dev-tools           # moc, rcc and uic of the same Qt for the cross-built one
  )
  sources=/etc/apt/sources.list.d/tq26b41-flash-src.sources
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "install-deps: run as root to add the deb-src entry ($sources)" >&2
      exit 1
    fi
    # The same archives as the machine's deb entries (deb822 form), for sources.
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      sed -n '/^Types:.*\bdeb\b/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/'
    done >"$sources"
    grep -s '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"${sources%.sources}.list" || true
    echo "install-deps: added the deb-src entry $sources"
    apt-get update
  fi
fi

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
