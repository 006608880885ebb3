#!/usr/bin/env bash
# Installs the console under a prefix with a blank in it and starts it from
# there, in always-on mode, in a home of its own, on a private X display.
# Checks that the login entry it writes starts that installed program, that the
# menu entry does too, and that the window's class is the menu entry's
# StartupWMClass, so the desktop ties the window to its entry and icon. And
# that the installed program finds the detector model installed beside it (its
# start-up line names no classic detectors), or says it runs the classic ones
# when the build has no model.
# Usage: check-installed-run.sh <build-dir> <app-id> <model-dir or ->
set -euo pipefail
build=$1 id=$2 model=$3
tmp=$(mktemp -d)
console= xserver=
cleanup() {
  [ -z "$console" ] || kill -KILL "$console" 2>/dev/null || true
  [ -z "$xserver" ] || kill -TERM "$xserver" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$tmp/console.log" ] && tail -20 "$tmp/console.log" >&2; exit 1; }
waitFor() { # tries (tenths of a second), then a command
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

prefix="$tmp/my apps"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
program="$prefix/bin/kestrel"
entry="$prefix/share/applications/$id.desktop"
grep -qxF "Exec=\"$program\"" "$entry" || fail "menu entry: $(grep ^Exec= "$entry")"
verdict=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $verdict"

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xserver=$!
waitFor 600 test -s "$tmp/display" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
display=:$(head -1 "$tmp/display")

# A returning user who chose always-on: start-up applies the run mode.
home=$tmp/home
mkdir -p "$home/.config/kestrel" "$home/runtime" "$home/sdk/platform-tools"
chmod 700 "$home/runtime"
cat >"$home/.config/kestrel/settings.ini" <<INI
[General]
onboarded=true
runMode=ALWAYS-ON
rendezvousURL=http://127.0.0.1:9
INI
# No phones, no buses, no sound server, no network: only the program itself.
printf '#!/bin/sh\n[ "$1" = devices ] && echo "List of devices attached"\nexit 0\n' >"$home/sdk/platform-tools/adb"
chmod +x "$home/sdk/platform-tools/adb"
(
  cd "$home"
  exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb ANDROID_HOME="$home/sdk" PULSE_SERVER="unix:$home/runtime/no-pulse" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-session-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-system-bus" \
    "$program"
) >"$tmp/console.log" 2>&1 &
console=$!
running() { kill -0 "$console" 2>/dev/null || fail "the console ended early"; }

login=$home/.config/autostart/kestrel.desktop
waitFor 600 eval 'running && test -f "$login"' || fail "no login entry after 60 s"
grep -qxF "Exec=\"$program\"" "$login" || fail "login entry: $(grep ^Exec= "$login") is not $program"

window() { xwininfo -display "$display" -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Kestrel": ("[^)]*").*/\1/p' | head -1; }
waitFor 600 eval 'running && test -n "$(window)"' || fail "no main window: $(xwininfo -display "$display" -root -tree)"
class=$(xprop -display "$display" -id "$(window)" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')
wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$class" ] && [ "$class" = "$wmclass" ] || fail "window class '$class', StartupWMClass '$wmclass'"

visionLine() { cat "$home"/Pictures/Kestrel/activity-*.log 2>/dev/null | grep -m1 'ON-DEVICE VISION:'; }
waitFor 600 eval 'running && test -n "$(visionLine)"' || fail "no ON-DEVICE VISION line in the log after 60 s"
if [ "$model" != - ]; then
  ! visionLine | grep -q 'CLASSIC DETECTORS' || fail "the installed program did not use its model: $(visionLine)"
else
  visionLine | grep -q 'CLASSIC DETECTORS — NANODET MODEL MISSING' || fail "no word of the missing model: $(visionLine)"
fi

kill -TERM "$console"
waitFor 600 eval '! kill -0 "$console" 2>/dev/null' || fail "the console did not end on SIGTERM"
status=0
wait "$console" || status=$?
console=
[ $status -eq 0 ] || fail "the console ended with status $status"
echo "login entry starts $program; window class $class; $(visionLine | sed 's/.*ON-DEVICE/ON-DEVICE/')"
