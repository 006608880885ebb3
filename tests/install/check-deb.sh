#!/usr/bin/env bash
# Makes the Debian package from the built tree with cpack and reads it back:
# its control fields (the libraries the program links, found by
# dpkg-shlibdeps, and the programs and data it calls, as Depends or
# Recommends), and the files a user gets, the detector model and its licences
# among them when the build has one.
# Usage: check-deb.sh <build-dir> <app-id> <model-dir or ->
set -euo pipefail
build=$1 id=$2 model=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
debs=("$tmp"/kestrel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single kestrel_*.deb: ${debs[*]}"
deb=${debs[0]}
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = kestrel ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Version)" ] && [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "a field is empty"
# The long description is wrapped prose: one space before each line, not two.
field Description | tail -n +2 | grep -q '^ [^ ]' || fail "no long description"
! field Description | grep -q '^  ' || fail "the long description would show as preformatted text"

# A package name as a whole item of a relation list.
has() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/ .*//' | grep -qxE "$2"; }
depends=$(field Depends)
recommends=$(field Recommends)
for lib in 'libc6' 'libqt6widgets6' 'libqt6multimedia6' 'libavcodec[0-9]+' 'libturbojpeg[0-9]*' 'libtesseract[0-9]+' \
  'libopencv-objdetect[0-9]+' 'libespeak-ng[0-9]+' 'libavahi-client[0-9]+' 'libssl[0-9]+'; do
  has "$depends" "$lib" || fail "Depends lacks $lib (shlibdeps): $depends"
done
for pkg in fonts-material-design-icons-iconfont gstreamer1.0-plugins-good; do
  has "$depends" "$pkg" || fail "Depends lacks $pkg: $depends"
done
for pkg in tesseract-ocr-eng opencv-data adb avahi-daemon; do
  has "$recommends" "$pkg" || fail "Recommends lacks $pkg: $recommends"
  ! has "$depends" "$pkg" || fail "$pkg is both required and recommended"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/kestrel "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
  "./usr/share/icons/hicolor/256x256/apps/$id.png"; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
dpkg-deb -x "$deb" "$tmp/root"
grep -qxF "Exec=/usr/bin/kestrel" "$tmp/root/usr/share/applications/$id.desktop" || fail "the menu entry does not start /usr/bin/kestrel"
file -b "$tmp/root/usr/bin/kestrel" | grep -q ', stripped' || fail "the program keeps its debugging symbols"
if [ "$model" != - ]; then
  for f in nanodet.onnx LICENSE.human-models LICENSE.nanodet NOTICE; do
    cmp -s "$model/$f" "$tmp/root/usr/share/kestrel/models/$f" || fail "the package lacks the build's share/kestrel/models/$f"
  done
fi
echo "$(basename "$deb"): Depends: $depends"
echo "Recommends: $recommends"
