// Prints the place of every window for a viewport size, so the real-window
// tests click where a new user would see things:
//   print_layout <width> <height> [title...]  ->  one "x y w h<TAB>title" line per window
// Each title names a window whose title-bar arrow the test clicked (which
// collapses or expands it), in that order; a collapsed window's line is its
// title bar.
#include <cstdio>
#include <cstdlib>

#include "app/dock_layout.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <width> <height> [toggled window title...]\n", argv[0]);
    return 2;
  }
  const ImVec2 size(static_cast<float>(std::atof(argv[1])), static_cast<float>(std::atof(argv[2])));
  DockLayout layout(ImVec2(0, 0), size);
  for (int i = 3; i < argc; ++i) layout.setCollapsed(argv[i], !layout.collapsed(argv[i]));
  for (const char* title : kWindowTitles) {
    const auto p = layout.placement(title);
    if (!p) continue;
    std::printf("%d %d %d %d\t%s\n", static_cast<int>(p->pos.x), static_cast<int>(p->pos.y),
                static_cast<int>(p->size.x), static_cast<int>(p->size.y), title);
  }
  return 0;
}
