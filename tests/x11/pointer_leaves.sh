#!/usr/bin/env bash
# The pointer leaves the program's window: what it hovered stops being lit at
# once, whether the window has the keyboard focus or not.
set -euo pipefail
. "$(dirname "$0")/lib/setup.sh" "$@"

velmora_start "$work/run"
# The "refresh" button of "Directory tree", left of its text.
read -r bx by <<<"$(layout_point "Directory tree" 10 41)"
read -r ox oy <<<"$(window_origin)"
read -r ww wh <<<"$(window_size)"

for focus in focused unfocused; do
  # There is no window manager: the test gives the focus as one would.
  if [ "$focus" = focused ]; then
    xdotool windowfocus --sync "$VELMORA_WID"
  else
    xdotool windowfocus --sync "$(xwininfo -root | awk '/Window id/ {print $4}')"
  fi
  xdotool mousemove $((ox + bx)) $((oy + by))
  wait_until "\"refresh\" is not lit under the mouse ($focus)" _lit "$bx" "$by"
  # Below and right of the window, on the bare screen.
  xdotool mousemove $((ox + ww + 40)) $((oy + wh + 40))
  wait_until "\"refresh\" stays lit after the mouse left the window ($focus)" _not_lit "$bx" "$by"
done

velmora_close
echo "PASS"
