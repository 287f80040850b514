# Sourced after setup.sh by the shut-down test and its benchmark: brings the
# program to where everything works at once and leaves it there:
#  - an export of forty large images running,
#  - an automatic selection job walking a folder of six hundred large images
#    not seen before,
#  - large images loading for the canvas.
#
#   start_work_in_flight <workdir>   starts the program there and sets it to work
#   auto_select_rectangles           rectangles the jobs placed so far (log lines)
#
# A sanitizer build (SANITIZED=1) works many times slower, frames too: the
# forty images are smaller there.
SANITIZED=0
if ldd "$VELMORA" | grep -qE 'libasan|libtsan'; then SANITIZED=1; fi

auto_select_rectangles() { grep -c "^AutoSelectModeUniformRandomPercent::getRect()" "$VELMORA_WORKDIR/stdout.txt" || true; }

start_work_in_flight() {
  local folder size i
  folder="$(make_early_folder "$(home_directory)" velmora-x11-shutdown)"
  remove_later "$folder"
  size=3000x2000
  [ "$SANITIZED" = 1 ] && size=1200x900

  # Forty images in the folder; its sub-folder is empty at first.
  convert -size $size gradient:navy-orange "$folder/photo00.png"
  for i in $(seq -w 1 39); do cp "$folder/photo00.png" "$folder/photo$i.png"; done
  mkdir "$folder/more"

  velmora_start "$1"
  browse_to "$folder"

  # A first job, recursive, gives every image a rectangle to export; its
  # result is merged in the first frame after the bar is full.
  toggle_window "Auto select"  # collapsed where the window is small
  auto_select_recursive
  auto_select_percent_mode
  auto_select_scroll 5
  auto_select_start_job
  auto_select_wait_full
  wait_for_frame
  [ "$(auto_select_rectangles)" -eq 40 ] || fail "the first job placed $(auto_select_rectangles) rectangles, expected 40"

  # Six hundred large images arrive in the sub-folder (links to one file,
  # each a path of its own); a second job walks them, each seen for the
  # first time.
  convert -size 3000x2000 gradient:teal-plum "$folder/more/deep000.png"
  for i in $(seq -w 1 599); do ln "$folder/more/deep000.png" "$folder/more/deep$i.png"; done
  auto_select_start_job

  # Another image is shown: it and its neighbours load.
  click_at $(tree_row 3 5)

  # The export of the forty images starts ("Auto select" collapsed again: its
  # column has room for the export window then).
  toggle_window "Auto select"
  click_export
  wait_for_log "ExporterTask::saveData outputDir=" || fail "the export did not start"
}
