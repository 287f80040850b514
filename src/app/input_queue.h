#pragma once
// The window's mouse, wheel, key and text input, handed to Dear ImGui in the
// order it came, at most one change of each button or key per frame. This
// Dear ImGui reads buttons and keys as a state once per frame: without the
// queue, two clicks between two frames of a slow frame loop are one click
// (no double click), a key tapped between two frames is lost, a click
// followed by a move lands where the mouse went, text typed just before Ctrl
// is dropped and a press after a move drags by the move.
//
// Dear ImGui's clock follows the user's: two presses are as far apart for it
// as the user made them (by the window system's time of each press), however
// long the program took to read them, so only presses the user made within
// the double-click time are a double click.
//
// Only releases the user made act. When the window loses the keyboard
// focus, GLFW makes up a release of every button and key still held. A
// button held then, or when a modal dialog opened, is let go without acting:
// its next release reaches Dear ImGui with the pointer away from every
// window, so it ends a press, a drag or the first half of a double click
// without completing it. Dear ImGui itself lets go of the keys held at a
// focus loss. Input read but not handed on when a dialog opened is dropped
// with the input made during it.
#include <cstdint>
#include <deque>
#include <optional>

#include <imgui.h>

struct GLFWwindow;

class InputQueue {
 public:
  InputQueue() = default;
  ~InputQueue();
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // What the window reports, in window coordinates; a key by its GLFW code.
  // A press comes with the window system's time of it in milliseconds where
  // that is known.
  void cursorPos(double x, double y);
  void pointerInside(bool inside);  // the pointer entered or left the window
  void mouseButton(int button, bool down, std::optional<std::uint32_t> pressTime = std::nullopt);
  void wheel(double horizontal, double vertical);
  void key(int key, bool down);
  void character(unsigned int c);
  void windowFocus(bool focused);  // the window gained or lost the keyboard focus

  // A modal dialog of the program opened and closed, within a frame: the
  // input waiting here was made before it opened, and goes with what was
  // made during it. Presses of buttons and keys, the wheel and text are
  // dropped; releases stay (a button held now is let go without acting),
  // and so do motion, crossings and focus changes.
  void dropWaitingInput();

  // After the platform backend's NewFrame, before ImGui::NewFrame: hands on
  // the queued input in order up to the first event that has to wait for the
  // next frame, because Dear ImGui would read it with, or before, what came
  // earlier in the frame: a second change of a button or key; a button change
  // after pointer motion, text or a key going down; a button let go without
  // acting and any other button change, either way; a move, or the pointer
  // entering or leaving, after a click or a wheel turn; a wheel turn after a
  // click; a key change after a click, text or another key going down; text
  // after a click or a key change; a focus change after a key change, and
  // anything after a focus change. Then sets the mouse position and buttons
  // from what was handed on. Takes the frame's DeltaTime as the backend
  // measured it and sets the step of Dear ImGui's clock.
  void deliver(ImGuiIO& io);

  // Input other than pointer motion waits: the next frame should start now.
  bool wantsFrame() const;

  // Routes the window's input callbacks here (after the Dear ImGui GLFW
  // backend installed its own, which keep pointer entry), has the time of
  // each press noted and the input waiting here dropped after a dialog.
  void install(GLFWwindow* window);

 private:
  enum class Kind { Move, Cross, Button, Wheel, Key, Char, Focus };
  struct Event {
    Kind kind;
    int code = 0;  // button, key or character
    bool down = false;
    float x = 0.0f, y = 0.0f;  // position or wheel amounts
    // The window system's time of a press, where known.
    std::optional<std::uint32_t> time = std::nullopt;
    bool heldBack = false;  // waited for a later frame
  };
  // A press handed on with its time, and Dear ImGui's clock in its frame.
  struct TimedPress {
    std::uint32_t time;
    double clock;
  };
  enum class Pointer { Unknown, At, Away };
  static constexpr int kButtons = 5;
  static constexpr float kHeldBackStep = 1e-4f;  // Dear ImGui wants time to pass

  float clockStep(const ImGuiIO& io, bool replaying, std::optional<std::uint32_t> handedPress);

  std::deque<Event> events;
  bool buttons[kButtons] = {};
  // Held when the focus went or a dialog opened: the next release lets go.
  bool letGo[kButtons] = {};
  Pointer pointer = Pointer::Unknown;
  ImVec2 pos;
  double owedTime = 0.0;  // clock time Dear ImGui has still to be given
  std::optional<TimedPress> lastPress;
  void (*previousEnter)(GLFWwindow*, int) = nullptr;
  bool installed = false;
};
