# Sourced first by every real-window test, with the test's arguments (the
# velmora binary and the build directory): starts a private X server, loads
# the helpers of velmora.sh, makes a scratch directory $work and removes it,
# and whatever was handed to remove_later, when the test ends; a program still
# running then is killed.
VELMORA="$1"
VELMORA_BINARY_DIR="$2"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
start_xvfb
. "$(dirname "${BASH_SOURCE[0]}")/velmora.sh"
# GTK (the file dialogs) without a session bus: settings in memory.
export GSETTINGS_BACKEND=memory

work="$(mktemp -d)"
# GTK settings of the tests' own: no blinking cursor and no animations, so a
# dialog's picture settles once it has done what it was asked.
mkdir -p "$work/.config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' >"$work/.config/gtk-3.0/settings.ini"
export XDG_CONFIG_HOME="$work/.config"
# A data home of the test's own: the recently-used list the file dialogs
# keep is the test's, empty at first, never the user's.
export XDG_DATA_HOME="$work/.local/share"
mkdir -p "$XDG_DATA_HOME"
_remove_later=()
remove_later() { _remove_later+=("$@"); }
_test_cleanup() {
  if [ -n "${VELMORA_PID:-}" ] && kill -0 "$VELMORA_PID" 2>/dev/null; then kill -9 "$VELMORA_PID"; fi
  local p
  for p in "${_remove_later[@]}"; do [ -n "$p" ] && rm -rf "$p"; done
  rm -rf "$work"
  kill "$XVFB_PID" 2>/dev/null || true
}
trap _test_cleanup EXIT
