#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR (default: build), installs it with apt-get (as
# root), runs the installed command line on the installed example firmware, a simulated
# download included, checks the desktop entry, and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
package=tq26b41-flash

rm -f "$build_dir"/${package}_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/${package}_*.deb)
echo "check-package: built $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

if command -v lintian >/dev/null; then
  # Errors fail the step; warnings are shown.
  lintian --fail-on error "$deb" || {
    echo "check-package: lintian reports errors" >&2
    exit 1
  }
fi

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "./$deb"
trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y $package >/dev/null || true' EXIT

work=$(mktemp -d)
export XDG_STATE_HOME=$work/state
cli=/usr/bin/tq26b41-flash-cli
firmware=/usr/share/$package/example-firmware.hex
version=$(sed -n 's/^project([^ ]* VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)

"$cli" --version | grep -qx "tq26b41-flash-cli $version"
[[ ! -x /usr/bin/tq26b41-flash ]] || QT_QPA_PLATFORM=offscreen /usr/bin/tq26b41-flash --version |
  grep -qx "tq26b41-flash $version"
"$cli" info "$firmware"
(cd "$work" && "$cli" download "$firmware" --simulate ext --yes)
test -f /usr/lib/udev/rules.d/70-tq26b41-flash.rules
test -f /usr/share/man/man1/tq26b41-flash-cli.1.gz
if command -v desktop-file-validate >/dev/null && [[ -f /usr/share/applications/$package.desktop ]]; then
  desktop-file-validate /usr/share/applications/$package.desktop
fi

trap - EXIT
DEBIAN_FRONTEND=noninteractive apt-get purge -y $package
rm -rf "$work"
if [[ -e $cli ]] || dpkg -s $package >/dev/null 2>&1; then
  echo "check-package: $package is still installed" >&2
  exit 1
fi
echo "check-package: installed, ran and removed $deb"
