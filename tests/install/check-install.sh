#!/usr/bin/env bash
# Installs the built console into a temporary DESTDIR, as a packager does, and
# checks what a desktop finds there: the program, a valid menu entry that
# starts it, the icon at every size, valid metainfo, the detector model with
# its licences when the build has one, and nothing else.
# Usage: check-install.sh <build-dir> <app-id> <companion-apk or -> <model-dir or -> <icon-size>...
set -euo pipefail
build=$1 id=$2 apk=$3 model=$4
shift 4
sizes=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install.log"
root=$tmp/root/usr

[ -x "$root/bin/kestrel" ] || fail "no executable bin/kestrel"
file -b "$root/bin/kestrel" | grep -q '^ELF' || fail "bin/kestrel is not a program"

entry=$root/share/applications/$id.desktop
[ -f "$entry" ] || fail "no menu entry $id.desktop"
verdict=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $verdict"
! grep -E ': (error|warning): ' <<<"$verdict" || fail "desktop-file-validate complains"
for line in "Exec=/usr/bin/kestrel" "Icon=$id" "Type=Application"; do
  grep -qxF "$line" "$entry" || fail "$entry lacks $line"
done

for px in "${sizes[@]}"; do
  png=$root/share/icons/hicolor/${px}x${px}/apps/$id.png
  [ -f "$png" ] || fail "no ${px}px icon"
  file -b "$png" | grep -q "^PNG image data, $px x $px," || fail "$png: $(file -b "$png")"
done

metainfo=$root/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo"
verdict=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $verdict"
grep -qF "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo names another entry"

if [ "$apk" != - ]; then
  cmp -s "$apk" "$root/share/kestrel/prism.apk" || fail "the companion package is not share/kestrel/prism.apk"
fi

models=$root/share/kestrel/models
model_files=(nanodet.onnx LICENSE.human-models LICENSE.nanodet NOTICE)
if [ "$model" != - ]; then
  for f in "${model_files[@]}"; do
    cmp -s "$model/$f" "$models/$f" || fail "share/kestrel/models/$f is not the build's $f"
  done
  grep -q 'Apache License' "$models/LICENSE.nanodet" || fail "LICENSE.nanodet is not the Apache licence"
  grep -q 'MIT License' "$models/LICENSE.human-models" || fail "LICENSE.human-models is not the MIT licence"
fi

# Nothing but these: no libraries, headers, tests or benchmarks.
expected=$( {
  echo usr/bin/kestrel
  echo "usr/share/applications/$id.desktop"
  echo "usr/share/metainfo/$id.metainfo.xml"
  for px in "${sizes[@]}"; do echo "usr/share/icons/hicolor/${px}x${px}/apps/$id.png"; done
  [ "$apk" = - ] || echo usr/share/kestrel/prism.apk
  [ "$model" = - ] || printf 'usr/share/kestrel/models/%s\n' "${model_files[@]}"
} | sort)
actual=$(cd "$tmp/root" && find . -type f -printf '%P\n' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ: $(diff <(echo "$expected") <(echo "$actual") || true)"
echo "install tree ok: $(wc -l <<<"$actual") files"
