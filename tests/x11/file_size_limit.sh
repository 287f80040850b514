#!/usr/bin/env bash
# Under a file-size limit (ulimit -f, a service's LimitFSIZE) the program
# ignores the signal a write past the limit raises, which would end it: it
# runs with SIGXFSZ ignored from its start. Given a limit below the size of
# its "imgui.ini", the save of a changed layout fails: the program lives on,
# says why, and the "imgui.ini" saved before stays whole. With the limit
# lifted, the layout is saved as the program ends.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

# Signal 25 (SIGXFSZ) is bit 24 of a SigIgn mask.
ignores_xfsz() { (( (16#$(awk '/^SigIgn:/ {print $2}' "$1") >> 24) & 1 )); }

# What the program would inherit: a test started with the signal ignored
# could not tell whether the program ignores it itself.
if ignores_xfsz /proc/self/status; then
  echo "SKIP: SIGXFSZ is ignored where the program starts"
  exit 77
fi

run="$work/run"
velmora_start "$run"
ignores_xfsz "/proc/$VELMORA_PID/status" || fail "the program does not ignore SIGXFSZ"

# ini_keeps <0|1>: whether imgui.ini keeps "Label picker" collapsed (1) or not.
ini_keeps() { grep -s -A2 "^\[DockLayout\]\[Label picker\]" "$run/imgui.ini" | grep -qx "Collapsed=$1"; }

# A first change is saved as Dear ImGui would save it, a few seconds later.
toggle_window "Label picker"
wait_until "imgui.ini was not saved" ini_keeps 1
saved="$(cat "$run/imgui.ini")"

# A limit that the log stays below and the next "imgui.ini" does not.
limit=$(( $(stat -c %s "$run/stdout.txt") + 512 ))
[ "$limit" -lt "$(stat -c %s "$run/imgui.ini")" ] ||
  fail "the log ($(stat -c %s "$run/stdout.txt") bytes) is too long for a limit below imgui.ini"
prlimit --pid "$VELMORA_PID" --fsize="$limit:"

mark=$(log_mark)
toggle_window "Label picker"
_save_refused() { _logged_after "$mark" "cannot save imgui.ini: write failed: File too large"; }
wait_until "no line says why imgui.ini was not saved" _save_refused
kill -0 "$VELMORA_PID" 2>/dev/null || fail "the program ended at its file-size limit"
[ "$(cat "$run/imgui.ini")" = "$saved" ] || fail "imgui.ini changed although its save failed"
if ls -A "$run" | grep -q '^\.velmora-'; then fail "a temporary file is left: $(ls -A "$run")"; fi

prlimit --pid "$VELMORA_PID" --fsize=unlimited:
velmora_close
ini_keeps 0 || fail "the layout was not saved at the end: $(cat "$run/imgui.ini")"

echo "PASS"
