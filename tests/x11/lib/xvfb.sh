# Sourced by the tests under tests/x11: starts a private Xvfb server and
# exports DISPLAY; the server is stopped when the sourcing script exits.
# The server picks a free display number itself and reports it once it
# accepts connections: tests started side by side never share a server.
# -noreset: by default the server resets whenever its last client leaves
# (between two xdotool calls, say) and drops a client that connects during
# the reset, which a slow machine turns into a program that finds no display.
start_xvfb() {
  local numfile
  numfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null' EXIT
  local n=""
  while kill -0 "$XVFB_PID" 2>/dev/null; do
    # The number and a line break, written once the server is ready.
    if [ "$(wc -l <"$numfile")" -ge 1 ]; then n="$(tr -dc 0-9 <"$numfile")"; break; fi
    sleep 0.05
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$n"
}
