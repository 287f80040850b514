#include "app/input_queue.h"

#include <algorithm>
#include <bitset>

#include <GLFW/glfw3.h>

namespace {

InputQueue& queueOf(GLFWwindow* window) { return *static_cast<InputQueue*>(glfwGetWindowUserPointer(window)); }

}  // namespace

void InputQueue::cursorPos(double x, double y) {
  events.push_back({Kind::Move, 0, false, static_cast<float>(x), static_cast<float>(y)});
}

void InputQueue::mouseButton(int button, bool down) {
  if (button >= 0 && button < kButtons) events.push_back({Kind::Button, button, down});
}

void InputQueue::wheel(double horizontal, double vertical) {
  events.push_back({Kind::Wheel, 0, false, static_cast<float>(horizontal), static_cast<float>(vertical)});
}

void InputQueue::key(int key, bool down) {
  if (key >= 0 && key < IM_ARRAYSIZE(ImGuiIO::KeysDown)) events.push_back({Kind::Key, key, down});
}

void InputQueue::character(unsigned int c) { events.push_back({Kind::Char, static_cast<int>(c)}); }

void InputQueue::deliver(ImGuiIO& io) {
  bool replaying = false;
  bool buttonChanged[kButtons] = {};
  bool anyButtonChanged = false;
  bool wheeled = false;
  std::bitset<IM_ARRAYSIZE(ImGuiIO::KeysDown)> keyChanged;
  while (!events.empty()) {
    const Event& e = events.front();
    bool wait = false;
    switch (e.kind) {
      case Kind::Move:
        wait = anyButtonChanged || wheeled;
        break;
      case Kind::Button:
        wait = buttonChanged[e.code];
        break;
      case Kind::Wheel:
        // After a click the wheel scrolls what the click opened.
        wait = anyButtonChanged;
        break;
      case Kind::Key:
        wait = anyButtonChanged || keyChanged[e.code];
        break;
      case Kind::Char:
        wait = anyButtonChanged || keyChanged.any();
        break;
    }
    if (wait) break;
    if (e.heldBack && (e.kind == Kind::Button || e.kind == Kind::Key)) replaying = true;
    switch (e.kind) {
      case Kind::Move:
        pos = ImVec2(e.x, e.y);
        havePos = true;
        break;
      case Kind::Button:
        buttonChanged[e.code] = buttons[e.code] != e.down;
        anyButtonChanged = anyButtonChanged || buttonChanged[e.code];
        buttons[e.code] = e.down;
        break;
      case Kind::Wheel:
        io.MouseWheelH += e.x;
        io.MouseWheel += e.y;
        wheeled = true;
        break;
      case Kind::Key:
        keyChanged[e.code] = io.KeysDown[e.code] != e.down;
        io.KeysDown[e.code] = e.down;
        io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
        io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
        io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
        io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
        break;
      case Kind::Char:
        io.AddInputCharacter(static_cast<unsigned int>(e.code));
        break;
    }
    events.pop_front();
  }
  for (Event& e : events) e.heldBack = true;
  // A click or key held back came with the last frame's input: for the frame
  // that hands it on Dear ImGui's clock stands almost still (two clicks stay
  // as close as they came, however long a frame takes) and catches up after.
  if (replaying) {
    owedTime += std::max(0.0f, io.DeltaTime - kHeldBackStep);
    io.DeltaTime = kHeldBackStep;
  } else {
    io.DeltaTime += owedTime;
    owedTime = 0.0f;
  }
  for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = buttons[b];
  // The backend leaves no position while the pointer is away from an
  // unfocused window; otherwise the pointer is where the handed-on input left it.
  if (havePos && ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = pos;
}

bool InputQueue::wantsFrame() const {
  for (const Event& e : events)
    if (e.kind != Kind::Move) return true;
  return false;
}

void InputQueue::install(GLFWwindow* window) {
  glfwSetWindowUserPointer(window, this);
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { queueOf(w).cursorPos(x, y); });
  glfwSetMouseButtonCallback(
      window, [](GLFWwindow* w, int button, int action, int) { queueOf(w).mouseButton(button, action == GLFW_PRESS); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) { queueOf(w).wheel(x, y); });
  // A held key's repeats are Dear ImGui's own work.
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
    if (action != GLFW_REPEAT) queueOf(w).key(key, action == GLFW_PRESS);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) { queueOf(w).character(c); });
}
