#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR (default: build), installs it with apt-get (as
# root), runs the installed command line on the installed example firmware, a simulated
# download included, checks that the files beside the programs are installed, validates the
# desktop entry and the AppStream metadata, and removes the package again.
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

# The files beside the programs: the window's only with the window.
installed=(
  /usr/lib/udev/rules.d/70-tq26b41-flash.rules
  /usr/share/doc/$package/copyright
  /usr/share/man/man1/tq26b41-flash-cli.1.gz
  /usr/share/bash-completion/completions/tq26b41-flash-cli
  /usr/share/zsh/vendor-completions/_tq26b41-flash-cli
  /usr/share/fish/vendor_completions.d/tq26b41-flash-cli.fish
)
if [[ -x /usr/bin/tq26b41-flash ]]; then
  installed+=(
    /usr/share/man/man1/tq26b41-flash.1.gz
    /usr/share/applications/$package.desktop
    /usr/share/metainfo/$package.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/$package.svg
    /usr/share/icons/hicolor/16x16/apps/$package.png
    /usr/share/icons/hicolor/32x32/apps/$package.png
  )
fi
for file in "${installed[@]}"; do
  if [[ ! -f $file ]]; then
    echo "check-package: $file is not installed" >&2
    exit 1
  fi
done
for size in 16 32; do
  icon=/usr/share/icons/hicolor/${size}x$size/apps/$package.png
  [[ -f $icon ]] || continue
  # A PNG's width and height follow its signature and the IHDR chunk's length and type.
  read -r width height < <(od -An -j16 -N8 --endian=big -tu4 "$icon")
  if [[ $(head -c4 "$icon" | tail -c3) != PNG || $width != "$size" || $height != "$size" ]]; then
    echo "check-package: $icon is not a PNG of $size x $size pixels" >&2
    exit 1
  fi
done
bash -c 'source "$1" && complete -p tq26b41-flash-cli' completion \
  /usr/share/bash-completion/completions/tq26b41-flash-cli >/dev/null
if command -v desktop-file-validate >/dev/null && [[ -f /usr/share/applications/$package.desktop ]]; then
  desktop-file-validate /usr/share/applications/$package.desktop
fi
metainfo=/usr/share/metainfo/$package.metainfo.xml
if command -v appstreamcli >/dev/null && [[ -f $metainfo ]]; then
  # Errors fail the step; warnings are shown.  The id is the desktop file's name rather than
  # a reverse domain name: the project has no domain of its own to name it by, and an id
  # stays once published.
  report=$(appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$metainfo" 2>&1) || true
  echo "$report"
  if grep -q '^E:' <<<"$report"; then
    echo "check-package: appstreamcli reports errors in $metainfo" >&2
    exit 1
  fi
fi

trap - EXIT
DEBIAN_FRONTEND=noninteractive apt-get purge -y $package
rm -rf "$work"
if [[ -e $cli ]] || dpkg -s $package >/dev/null 2>&1; then
  echo "check-package: $package is still installed" >&2
  exit 1
fi
echo "check-package: installed, ran and removed $deb"
