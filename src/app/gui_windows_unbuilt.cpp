// TEMPORARY during development: empty windows not built yet. Each window group
// deletes its own block below when it lands; the file goes when it is empty.
// Keep the marker lines between blocks so parallel deletions merge cleanly.
#include "app/gui_windows.h"

// ---- marker: image window and canvas ----

// ---- marker: directory tree and small windows ----

// ---- marker: label and list windows ----

// ---- marker: project window ----

// ---- marker: auto select window ----

// ---- marker: export window ----

// ---- marker: end ----
