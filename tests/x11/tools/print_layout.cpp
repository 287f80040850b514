// Prints the place of every window for a viewport size, so the real-window
// tests click where a new user would see things:
//   print_layout [--font <file>] <width> <height> [step...]
//     ->  one "x y w h<TAB>title" line per docked window
// The font is the program's (the file it reads as fonts/DroidSans.ttf; the
// built-in font when the file is missing), so sizes are those it uses. Each
// step is what the test did, in order: a window title (its title-bar arrow
// was clicked, which collapses or expands it), "float:<title>" (the window
// was dragged out of its column), "dock:<title>" (it was docked again, as
// it was, open or collapsed), "border:<title>:<y>" (the border above the
// window was dragged to y) or "column:<n>:<x>" (the border between column n
// and the next was dragged to x). A collapsed window's line is its title bar.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/dock_layout.h"
#include "app/font_file.h"

int main(int argc, char** argv) {
  int first = 1;
  const char* font = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--font") == 0) {
    font = argv[2];
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: %s [--font <file>] <width> <height> [step...]\n", argv[0]);
    return 2;
  }
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  if (font != nullptr && std::filesystem::exists(font))
    addInterfaceFonts(io, font);
  else
    io.Fonts->AddFontDefault();
  io.Fonts->Build();

  const ImVec2 size(static_cast<float>(std::atof(argv[first])), static_cast<float>(std::atof(argv[first + 1])));
  DockLayout layout(ImVec2(0, 0), size);
  for (int i = first + 2; i < argc; ++i) {
    const std::string_view step(argv[i]);
    if (step.rfind("float:", 0) == 0)
      layout.undock(step.substr(6));
    else if (step.rfind("dock:", 0) == 0)
      layout.dock(step.substr(5), layout.collapsed(step.substr(5)));
    else if (step.rfind("column:", 0) == 0 && step.rfind(':') > 6)
      layout.moveColumnBorder(std::atoi(std::string(step.substr(7)).c_str()),
                              static_cast<float>(std::atof(std::string(step.substr(step.rfind(':') + 1)).c_str())));
    else if (step.rfind("border:", 0) == 0 && step.rfind(':') > 6)
      layout.moveRowBorder(step.substr(7, step.rfind(':') - 7),
                           static_cast<float>(std::atof(std::string(step.substr(step.rfind(':') + 1)).c_str())));
    else
      layout.setCollapsed(step, !layout.collapsed(step));
  }
  for (const char* title : kWindowTitles) {
    const auto p = layout.placement(title);
    if (!p) continue;
    std::printf("%d %d %d %d\t%s\n", static_cast<int>(p->pos.x), static_cast<int>(p->pos.y),
                static_cast<int>(p->size.x), static_cast<int>(p->size.y), title);
  }
  ImGui::DestroyContext();
  return 0;
}
