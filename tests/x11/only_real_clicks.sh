#!/usr/bin/env bash
# Only a click the user made acts:
#  1. A rectangle drawn on an image; "Remove all items" of "Manage output
#     data" held down (the program shows it pressed) while another X window
#     takes the keyboard focus, then let go. The focus loss makes up a
#     release of the held button; neither it nor the real one presses the
#     button: the project saved then still holds the rectangle.
#  2. The focus given back, a real click on "Remove all items" acts: the
#     project saved then holds no rectangle.
#  3. Two clicks 100 ms apart on "Save" while the program is held in one long
#     frame: one save dialog opens. Cancelled, no second one follows; the
#     program goes on to the input made after it.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"
read -r ox oy <<<"$(window_origin)"

# rectangles <project>: how many rectangles the saved project holds.
rectangles() {
  local probe
  probe=$("$VELMORA_BINARY_DIR/tests/x11_project_probe" "$work/run/$1.orv" "$folder") ||
    fail "$1.orv does not load"
  printf '%s\n' "$probe" | awk -F'\t' '$1 == "rect"' | wc -l
}

# An image shown in the canvas; a rectangle on it (the two-corner tool is
# chosen at start).
show_blue_image velmora-x11-real-clicks
folder="$IMAGE_FOLDER"
click_at $((ox + cx - 40)) $((oy + cy - 20))
click_at $((ox + cx + 20)) $((oy + cy + 20))
save_as drawn
[ "$(rectangles drawn)" = 1 ] || fail "the rectangle drawn is not in the project"

# "Remove all items": the first button line of "Manage output data" (title
# bar 22, padding 8, half a line 11), at its left padding, left of its text.
read -r rx ry <<<"$(layout_point "Manage output data" 10 41)"
# ImGui's colours of a button held down and of one under the mouse.
_pressed() {
  local r g b
  read -r r g b <<<"$(window_pixel "$rx" "$ry")"
  [ -n "$b" ] && [ "$r" -lt 40 ] && [ "$g" -gt 100 ] && [ "$b" -gt 200 ]
}
_hovered() {
  local r g b
  read -r r g b <<<"$(window_pixel "$rx" "$ry")"
  [ -n "$b" ] && [ "$r" -gt 50 ] && [ "$r" -lt 90 ] && [ "$g" -gt 130 ] && [ "$b" -gt 200 ]
}

# 1. Held while another window takes the focus (there is no window manager:
# the test moves the focus as one would).
xdotool windowfocus --sync "$VELMORA_WID"
xdotool mousemove $((ox + rx)) $((oy + ry)) mousedown 1
wait_until "\"Remove all items\" is not shown pressed" _pressed
xmessage -geometry +1300+900 "another window" &
other=$!
other_wid=$(wait_for_window xmessage "$other") || fail "the other window did not show"
wait_until "\"Remove all items\" is still shown pressed after the focus went" _hovered
xdotool mouseup 1
save_as kept
[ "$(rectangles kept)" = 1 ] || fail "a release nobody made pressed \"Remove all items\": the rectangle is gone"

# 2. Focus back: a real click removes the rectangle.
xdotool windowfocus --sync "$VELMORA_WID"
kill "$other"
wait "$other" 2>/dev/null || true
click_at $((ox + rx)) $((oy + ry))
save_as cleared
[ "$(rectangles cleared)" = 0 ] || fail "a click on \"Remove all items\" after the focus came back did not act"

# 3. Two clicks on "Save" (its second button line) read in one frame.
read -r sx sy <<<"$(layout_point "Manage output data" 25 67)"
kill -STOP "$VELMORA_PID"
xdotool mousemove $((ox + sx)) $((oy + sy)) click --repeat 2 --delay 100 1
kill -CONT "$VELMORA_PID"
dialog=$(wait_for_window "Save File" "$VELMORA_PID") || fail "no save dialog"
wait_settled "$dialog"
mark=$(log_mark)
xdotool key Escape
wait_until "the dialog was not cancelled" _logged_after "$mark" "User pressed cancel."
wait_until "the cancelled dialog stays on the screen" window_gone "$dialog"
# The "refresh" button of "Directory tree" lights up under the mouse once the
# program has gone past the second click; a dialog opened by it shows first.
read -r bx by <<<"$(layout_point "Directory tree" 10 41)"
xdotool mousemove $((ox + bx)) $((oy + by))
_save_dialog_shown() { xdotool search --onlyvisible --name '^Save File$' >/dev/null 2>&1; }
_lit_or_dialog() { _lit "$bx" "$by" || _save_dialog_shown; }
wait_until "the program shows neither the mouse on \"refresh\" nor a dialog" _lit_or_dialog
if _save_dialog_shown; then fail "the second of two clicks read with the first opened a second save dialog"; fi

velmora_close
echo "PASS"
