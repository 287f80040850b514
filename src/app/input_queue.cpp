#include "app/input_queue.h"

#include <algorithm>
#include <bitset>
#include <cfloat>

#include <GLFW/glfw3.h>

#include "platform/window_input.h"

namespace {

InputQueue& queueOf(GLFWwindow* window) { return *static_cast<InputQueue*>(glfwGetWindowUserPointer(window)); }

}  // namespace

InputQueue::~InputQueue() {
  if (!installed) return;
  platform::dropQueuedInputWith(nullptr);
  platform::stopNotingPresses();
}

void InputQueue::cursorPos(double x, double y) {
  events.push_back({Kind::Move, 0, false, static_cast<float>(x), static_cast<float>(y)});
}

void InputQueue::pointerInside(bool inside) { events.push_back({Kind::Cross, 0, inside}); }

void InputQueue::mouseButton(int button, bool down, std::optional<std::uint32_t> pressTime) {
  if (button >= 0 && button < kButtons) events.push_back({Kind::Button, button, down, 0.0f, 0.0f, pressTime});
}

void InputQueue::wheel(double horizontal, double vertical) {
  events.push_back({Kind::Wheel, 0, false, static_cast<float>(horizontal), static_cast<float>(vertical)});
}

void InputQueue::key(int key, bool down) {
  if (key >= 0 && key < IM_ARRAYSIZE(ImGuiIO::KeysDown)) events.push_back({Kind::Key, key, down});
}

void InputQueue::character(unsigned int c) { events.push_back({Kind::Char, static_cast<int>(c)}); }

void InputQueue::windowFocus(bool focused) { events.push_back({Kind::Focus, 0, focused}); }

void InputQueue::dropWaitingInput() {
  std::erase_if(events, [](const Event& e) {
    return ((e.kind == Kind::Button || e.kind == Kind::Key) && e.down) || e.kind == Kind::Wheel || e.kind == Kind::Char;
  });
  // Its press came before the dialog, its release during it or after.
  for (int b = 0; b < kButtons; ++b) letGo[b] = buttons[b];
}

void InputQueue::deliver(ImGuiIO& io) {
  bool replaying = false;
  std::optional<std::uint32_t> handedPress;
  bool buttonChanged[kButtons] = {};
  bool anyButtonChanged = false;
  bool wheeled = false;
  bool moved = false;  // the pointer moved, came or went
  bool typed = false;  // characters were handed on
  bool keyWentDown = false;
  bool actingButtonChanged = false;
  bool pointerAway = false;  // a button was let go without acting
  bool focusChanged = false;
  std::bitset<IM_ARRAYSIZE(ImGuiIO::KeysDown)> keyChanged;
  while (!events.empty() && !focusChanged) {
    const Event& e = events.front();
    bool wait = false;
    switch (e.kind) {
      case Kind::Move:
      case Kind::Cross:
        wait = anyButtonChanged || wheeled;
        break;
      case Kind::Button: {
        // After motion the press frame's mouse delta would hold the motion
        // made before the press (a pan would jump by it), and a release
        // would end a drag before the pointer is seen where it went. Widgets
        // read a click before the frame's keys and text. A button let go
        // and one that acts are not read with the same pointer.
        const bool changes = buttons[e.code] != e.down;
        const bool lettingGo = changes && letGo[e.code];
        wait = buttonChanged[e.code] || moved || typed || keyWentDown ||
               (changes && (lettingGo ? actingButtonChanged : pointerAway));
        break;
      }
      case Kind::Wheel:
        // After a click the wheel scrolls what the click opened.
        wait = anyButtonChanged;
        break;
      case Kind::Key:
        // A text field drops the characters of a frame in which Ctrl is
        // down and reads keys after text; a key that went down is read with
        // the keys held as they were then, and a field takes one key a frame.
        wait = anyButtonChanged || keyChanged[e.code] || typed || keyWentDown;
        break;
      case Kind::Char:
        wait = anyButtonChanged || keyChanged.any();
        break;
      case Kind::Focus:
        // Dear ImGui lets go of every key when it learns of a focus loss, and
        // forgets a loss when it learns of a gain in the same frame.
        wait = keyChanged.any();
        break;
    }
    if (wait) break;
    if (e.heldBack && (e.kind == Kind::Button || e.kind == Kind::Key) && !e.time) replaying = true;
    switch (e.kind) {
      case Kind::Move:
        pos = ImVec2(e.x, e.y);
        pointer = Pointer::At;
        moved = true;
        break;
      case Kind::Cross:
        // Entering where it left needs no move: the position is the last one.
        pointer = e.down ? Pointer::At : Pointer::Away;
        moved = true;
        break;
      case Kind::Button:
        buttonChanged[e.code] = buttons[e.code] != e.down;
        anyButtonChanged = anyButtonChanged || buttonChanged[e.code];
        buttons[e.code] = e.down;
        if (buttonChanged[e.code] && letGo[e.code]) {
          // A release nobody made, or one made in a dialog: nothing under the
          // pointer takes it, nor its press as half of a double click.
          letGo[e.code] = false;
          pointerAway = true;
          io.MouseClickedTime[e.code] = -2.0 * io.MouseDoubleClickTime;  // long before any frame
        } else if (buttonChanged[e.code]) {
          actingButtonChanged = true;
        }
        if (buttonChanged[e.code] && e.time && !handedPress) handedPress = e.time;
        break;
      case Kind::Wheel:
        io.MouseWheelH += e.x;
        io.MouseWheel += e.y;
        wheeled = true;
        break;
      case Kind::Key:
        keyChanged[e.code] = io.KeysDown[e.code] != e.down;
        keyWentDown = keyWentDown || (keyChanged[e.code] && e.down);
        io.KeysDown[e.code] = e.down;
        io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
        io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
        io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
        io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
        break;
      case Kind::Char:
        io.AddInputCharacter(static_cast<unsigned int>(e.code));
        typed = true;
        break;
      case Kind::Focus:
        io.AddFocusEvent(e.down);
        // GLFW follows a focus loss with a release of each button still
        // held, which the user did not make.
        if (!e.down)
          for (int b = 0; b < kButtons; ++b) letGo[b] = buttons[b];
        focusChanged = true;
        break;
    }
    events.pop_front();
  }
  for (Event& e : events) e.heldBack = true;
  io.DeltaTime = clockStep(io, replaying, handedPress);
  for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = buttons[b];
  // Until the queue knows where the pointer is, the backend's word holds. Away
  // from the window, so does the backend's position outside it (a focused
  // window follows the pointer there), but not one inside: the pointer's
  // return is still to be handed on.
  const ImVec2 backend = io.MousePos;
  if (pointerAway) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  } else if (pointer == Pointer::At) {
    io.MousePos = pos;
  } else if (pointer == Pointer::Away && backend.x >= 0.0f && backend.y >= 0.0f && backend.x < io.DisplaySize.x &&
             backend.y < io.DisplaySize.y) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
}

// Dear ImGui's clock follows the time the backend measured; what a frame
// does not get is owed and given in a later frame. A frame that hands on a
// press whose time is known sets the clock as far from the last such press
// as the user made them, and no frame before it passes that point, however
// long the frames in between took. Only a distance within the double-click
// time matters to Dear ImGui: a longer one is cut to twice that time, so
// when a long frame read presses made far apart the clock runs ahead of the
// measured time by that much at most, and goes on from there. A click or key
// held back without a time came with the last frame's input: for the frame
// that hands it on the clock stands almost still, so two clicks stay as
// close as they came.
float InputQueue::clockStep(const ImGuiIO& io, bool replaying, std::optional<std::uint32_t> handedPress) {
  const double before = ImGui::GetTime();
  owedTime += io.DeltaTime;
  const double real = before + owedTime;
  const double earliest = before + kHeldBackStep;
  const auto usersTime = [&](std::uint32_t time) {
    const double apart = static_cast<std::uint32_t>(time - lastPress->time) / 1000.0;
    return lastPress->clock + std::min(apart, 2.0 * io.MouseDoubleClickTime);
  };
  double now = replaying ? before : real;
  if (handedPress && lastPress) {
    now = std::max(earliest, usersTime(*handedPress));
  } else {
    if (lastPress) {
      const auto waiting = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.time.has_value(); });
      if (waiting != events.end()) now = std::min(now, usersTime(*waiting->time));
    }
    now = std::clamp(now, earliest, std::max(earliest, real));
  }
  const float step = static_cast<float>(now - before);
  owedTime = std::max(0.0, owedTime - step);
  if (handedPress) lastPress = TimedPress{*handedPress, before + step};
  return step;
}

bool InputQueue::wantsFrame() const {
  for (const Event& e : events)
    if (e.kind != Kind::Move) return true;
  return false;
}

void InputQueue::install(GLFWwindow* window) {
  glfwSetWindowUserPointer(window, this);
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { queueOf(w).cursorPos(x, y); });
  // The backend's own callback keeps track of the window under the pointer.
  previousEnter = glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    InputQueue& queue = queueOf(w);
    if (queue.previousEnter != nullptr) queue.previousEnter(w, entered);
    queue.pointerInside(entered != 0);
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
    const bool down = action == GLFW_PRESS;
    queueOf(w).mouseButton(button, down, down ? platform::pressTime(button) : std::nullopt);
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) { queueOf(w).wheel(x, y); });
  // A held key's repeats are Dear ImGui's own work.
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
    if (action != GLFW_REPEAT) queueOf(w).key(key, action == GLFW_PRESS);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) { queueOf(w).character(c); });
  // In place of the backend's, which tells Dear ImGui at once, before the
  // input that came earlier.
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) { queueOf(w).windowFocus(focused != 0); });
  platform::notePresses(window);
  platform::dropQueuedInputWith([this] { dropWaitingInput(); });
  installed = true;
}
