#!/usr/bin/env bash
# The real GTK file dialogs, driven as a person would with the keyboard:
#  1. save: type a name, Enter -> the path in the working directory with
#     ".orv" appended; then open: Escape -> cancel.
#  2. save over an existing project: the dialog asks before replacing it;
#     "Cancel" goes back to the file dialog, "Replace" returns the path.
#  3. no display: an error with a reason, no crash.
#  4. in the program: "Save" in "Manage output data" writes the project where
#     the dialog says; "Clear and Load" cancelled with Escape changes nothing.
#  5. a save dialog leaves "Recent" as it was, also on disk (no name that
#     was never written).
#  6. the name to be written is a folder: the dialog says so, then goes back.
#  7. open: a project named by bytes that are not UTF-8 is listed and opened.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"
probe="$VELMORA_BINARY_DIR/tests/x11_dialog_probe"

# wait_window <title regex>: prints the id of the probe's window with this
# title, once it has the keyboard.
wait_window() {
  local wid rc=0
  wid=$(wait_for_window "$1" "$PROBE_PID") || rc=$?
  [ "$rc" -ne 2 ] || fail "the probe ended while waiting for '$1': $(cat "$work/out.txt" "$work/err.txt" 2>/dev/null)"
  [ "$rc" -eq 0 ] || fail "no window '$1'"
  echo "$wid"
}

# press <window id> <key>: a person looks before pressing a key; GTK also
# ignores Enter while it still completes the typed name.
press() {
  wait_settled "$1"
  xdotool key "$2"
}

# wait_gone <wid>
wait_gone() {
  wait_until "window $1 is still shown" _window_gone "$1"
}

_window_gone() {
  xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
  ! xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"
}

# save_as <name>: types the name into the probe's save dialog and presses
# Enter; the dialog's id is left in $wid.
save_as() {
  wid=$(wait_window "Save File")
  xdotool type --delay 40 "$1"
  press "$wid" Return
}

start_probe() {
  ( cd "$work" && exec "$probe" "$@" >"$work/out.txt" 2>"$work/err.txt" ) &
  PROBE_PID=$!
}

finish_probe() {
  wait_until "the probe did not end" _probe_ended
  wait "$PROBE_PID" || fail "the probe failed: $(cat "$work/err.txt")"
}

_probe_ended() { ! kill -0 "$PROBE_PID" 2>/dev/null; }

# 1. Type a name and press Enter; then cancel the open dialog with Escape.
start_probe save open
save_as "first project"
wait_gone "$wid"
wid=$(wait_window "Open File")
press "$wid" Escape
finish_probe
expected=$(printf 'save OKAY %s\nopen CANCEL' "$work/first project.orv")
[ "$(cat "$work/out.txt")" = "$expected" ] || fail "got '$(cat "$work/out.txt")', expected '$expected'"

# 2. The file that will be written exists (the typed name lacks ".orv").
printf 'old project' >"$work/kept.orv"
start_probe save
save_as "kept"
ask=$(wait_window "Replace File\\?")
press "$ask" Escape
wait_gone "$ask"
# Back in the file dialog, which has the keyboard again and waits.
_window_gone "$wid" && fail "the file dialog closed although replacing was declined: $(cat "$work/out.txt")"
xdotool windowfocus --sync "$wid"
wait_settled "$wid"
[ -s "$work/out.txt" ] && fail "the dialog returned although replacing was declined: $(cat "$work/out.txt")"
kill -0 "$PROBE_PID" 2>/dev/null || fail "the probe ended although replacing was declined"
press "$wid" Return
ask=$(wait_window "Replace File\\?")
press "$ask" alt+r
finish_probe
[ "$(cat "$work/out.txt")" = "save OKAY $work/kept.orv" ] || fail "got '$(cat "$work/out.txt")'"
[ "$(cat "$work/kept.orv")" = "old project" ] || fail "the dialog changed the file"

# 3. Without a display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$probe" save open 2>/dev/null)
printf '%s\n' "$out" | grep -qx "save ERROR GTK could not be initialised: no display could be opened" \
  || fail "no error without a display: '$out'"
printf '%s\n' "$out" | grep -q "^open ERROR ." || fail "the second call without a display: '$out'"

# 4. The dialogs from the program's own window (GLFW and GTK side by side).
velmora_start "$work/program"
# Buttons of "Manage output data": title bar 22 px, window padding 8 px, one
# button line 22 px plus 4 px spacing; "Save" is the second, "Clear and Load"
# the fourth.
read -r x y <<<"$(window_point "Manage output data" 25 67)"
click_at "$x" "$y"
wid=$(PROBE_PID=$VELMORA_PID wait_window "Save File")
xdotool type --delay 40 "from program"
press "$wid" Return
PROBE_PID=$VELMORA_PID wait_gone "$wid"
saved="$work/program/from program.orv"
wait_for_log "Success!" || fail "no project file written: $(tail -n 3 "$work/program/stdout.txt")"
[ -f "$saved" ] || fail "no project file written"
[ "$(head -c 6 "$saved" | od -An -tx1 | tr -d ' \n')" = "0fade0070002" ] || fail "not a project file"
read -r x y <<<"$(window_point "Manage output data" 25 119)"
click_at "$x" "$y"
wid=$(PROBE_PID=$VELMORA_PID wait_window "Open File")
press "$wid" Escape
PROBE_PID=$VELMORA_PID wait_gone "$wid"
wait_for_log "User pressed cancel." || fail "the cancelled load is not logged"
velmora_close
grep -q '^Error: ' "$work/program/stdout.txt" && fail "an error line: $(grep '^Error: ' "$work/program/stdout.txt")"
lines=$(grep -Fx -e "Success!" -e "$saved" -e "User pressed cancel." "$work/program/stdout.txt")
expected=$(printf 'Success!\n%s\n%s\nUser pressed cancel.' "$saved" "$saved")
[ "$lines" = "$expected" ] || fail "console: '$lines', expected '$expected'"

# A recently-used list empty at first.
rm -f "$XDG_DATA_HOME/recently-used.xbel"

# 5. A save records no name in "Recent", in memory or on disk once the probe
#    has ended: the typed one lacks ".orv", and the file is written only
#    after the dialog.
start_probe save recent
save_as "merged"
finish_probe
[ "$(cat "$work/out.txt")" = "save OKAY $work/merged.orv" ] || fail "got '$(cat "$work/out.txt")'"
if grep -qF "$work/merged" "$XDG_DATA_HOME/recently-used.xbel" 2>/dev/null; then
  fail "the recently-used list on disk names the unwritten file: $(cat "$XDG_DATA_HOME/recently-used.xbel")"
fi

# 6. The file to be written is a folder: the dialog says so and goes back.
mkdir "$work/folder.orv"
start_probe save
save_as "folder"
tell=$(wait_window "Cannot Save")
press "$tell" Return
wait_gone "$tell"
xdotool windowfocus --sync "$wid"
press "$wid" Escape
finish_probe
[ "$(cat "$work/out.txt")" = "save CANCEL" ] || fail "got '$(cat "$work/out.txt")'"
[ -d "$work/folder.orv" ] || fail "the folder is gone"

# 7. A project whose name is not UTF-8 is listed (the filter reads the name's
#    bytes) and comes back as those bytes.
mkdir "$work/pick"
odd="$work/pick/$(printf 'n\xe9project.orv')"
printf 'p' >"$odd"
printf 't' >"$work/pick/notes.txt"
start_probe "open=$work/pick"
wid=$(wait_window "Open File")
press "$wid" Return
finish_probe
[ "$(cat "$work/out.txt")" = "open OKAY $odd" ] || fail "got '$(cat -v "$work/out.txt")'"

echo "PASS"
