#pragma once
// A headless Dear ImGui context for window tests: no renderer, a built font
// atlas, a fixed display size, synthetic mouse and keys, and frames run on
// demand. One context per fixture object.
#include <functional>
#include <string>

#include <imgui.h>

struct ImGuiWindow;

class ImGuiHeadless {
 public:
  // With a font file, the program's fonts (as main adds them) instead of
  // Dear ImGui's built-in one alone, so sizes are those a user sees.
  explicit ImGuiHeadless(ImVec2 displaySize = ImVec2(1280, 720), const char* fontFile = nullptr);
  ~ImGuiHeadless();
  ImGuiHeadless(const ImGuiHeadless&) = delete;
  ImGuiHeadless& operator=(const ImGuiHeadless&) = delete;

  // Runs n frames; draw is called between NewFrame and Render of each.
  void frames(int n, const std::function<void()>& draw);
  void frame(const std::function<void()>& draw) { frames(1, draw); }

  void mouseMove(ImVec2 pos) { io().MousePos = pos; }
  void mouseButton(int button, bool down) { io().MouseDown[button] = down; }
  // Presses and releases a mouse button at pos over two frames.
  void click(ImVec2 pos, const std::function<void()>& draw, int button = 0);
  void key(ImGuiKey key, bool down) { io().KeysDown[io().KeyMap[key]] = down; }
  void wheel(float vertical, float horizontal = 0.0f) {
    io().MouseWheel = vertical;
    io().MouseWheelH = horizontal;
  }

  ImGuiIO& io() { return ImGui::GetIO(); }

  // Drags a window by its title bar (beside its arrow) until its top-left
  // corner is at `to`, as a user moves a window: out of its dock place it
  // floats there.
  void dragTitle(const char* title, ImVec2 to, const std::function<void()>& draw);

  // The window with this title, or null.
  static ImGuiWindow* findWindow(const char* title);
  // The arrow of a window's title bar, which collapses and expands it.
  static ImVec2 titleArrow(const char* title);

 private:
  ImGuiContext* context;
};

// The text Dear ImGui logs while draw runs, inside a frame. draw must end a
// top-level window (or a tooltip): that End finishes the log. autoOpenDepth
// as in ImGui::LogToClipboard.
std::string loggedText(const std::function<void()>& draw, int autoOpenDepth = -1);
