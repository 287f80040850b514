#pragma once
// The window's mouse, wheel, key and text input, handed to Dear ImGui in the
// order it came, at most one change of each button or key per frame. This
// Dear ImGui reads buttons and keys as a state once per frame: without the
// queue, two clicks between two frames of a slow frame loop are one click
// (no double click), a key tapped between two frames is lost, and a click
// followed by a move lands where the mouse went.
#include <deque>

#include <imgui.h>

struct GLFWwindow;

class InputQueue {
 public:
  // What the window reports, in window coordinates; a key by its GLFW code.
  void cursorPos(double x, double y);
  void mouseButton(int button, bool down);
  void wheel(double horizontal, double vertical);
  void key(int key, bool down);
  void character(unsigned int c);

  // After the platform backend's NewFrame, before ImGui::NewFrame: hands on
  // the queued input in order up to the first event that has to wait for the
  // next frame (a second change of a button or key; a move after a click or
  // a wheel turn; a wheel turn, key or text after a click; text after a
  // key), then sets the mouse position and buttons from what was handed on.
  // Takes the frame's DeltaTime as the backend measured it.
  void deliver(ImGuiIO& io);

  // Input other than pointer motion waits: the next frame should start now.
  bool wantsFrame() const;

  // Routes the window's input callbacks here (after the Dear ImGui GLFW
  // backend installed its own, which keep focus and pointer entry).
  void install(GLFWwindow* window);

 private:
  enum class Kind { Move, Button, Wheel, Key, Char };
  struct Event {
    Kind kind;
    int code = 0;  // button, key or character
    bool down = false;
    float x = 0.0f, y = 0.0f;  // position or wheel amounts
    bool heldBack = false;     // waited for a later frame
  };
  static constexpr int kButtons = 5;
  static constexpr float kHeldBackStep = 1e-4f;  // Dear ImGui wants time to pass

  std::deque<Event> events;
  bool buttons[kButtons] = {};
  bool havePos = false;
  ImVec2 pos;
  float owedTime = 0.0f;  // clock time Dear ImGui has still to be given
};
