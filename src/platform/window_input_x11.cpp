// The window's input on X11. GLFW reports a press without the time the X
// server gave it, and only when the program reads its events, which a long
// frame or a file dialog puts off. So each press's time is taken as Xlib
// reads the press off the connection (every event passes there, whoever
// reads it) and handed out in the order GLFW reports the presses.
#include "platform/window_input.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
// XESetWireToEvent. Last: it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct Press {
  int button;  // GLFW's number
  std::uint32_t time;
};

// Xlib reads events on whichever thread calls it; GLFW's callbacks run on
// the program's thread.
std::mutex mutex;
Display* display = nullptr;
Window window = None;
WireToEvent convertPress = nullptr;  // Xlib's own conversion of a press
std::deque<Press> presses;           // read, not yet reported by GLFW
// The program's own thread only.
std::function<void()> dropQueued;

// GLFW's number of an X button; -1 for the wheel (buttons 4 to 7, reported
// as scrolling) and for buttons GLFW does not report.
int glfwButton(unsigned int xButton) {
  switch (xButton) {
    case Button1:
      return GLFW_MOUSE_BUTTON_LEFT;
    case Button2:
      return GLFW_MOUSE_BUTTON_MIDDLE;
    case Button3:
      return GLFW_MOUSE_BUTTON_RIGHT;
    case 4:
    case 5:
    case 6:
    case 7:
      return -1;
    default: {
      // GLFW closes the gap the wheel leaves.
      const int button = static_cast<int>(xButton) - Button1 - 4;
      return button <= GLFW_MOUSE_BUTTON_LAST ? button : -1;
    }
  }
}

// Runs inside Xlib, with the display locked: no Xlib call here.
Bool notePress(Display* d, XEvent* event, xEvent* wire) {
  const Bool keep = convertPress(d, event, wire);
  if (keep) {
    const std::lock_guard<std::mutex> lock(mutex);
    const int button = glfwButton(event->xbutton.button);
    if (event->xbutton.window == window && button >= 0)
      presses.push_back({button, static_cast<std::uint32_t>(event->xbutton.time)});
  }
  return keep;
}

Bool isPressFor(Display*, XEvent* event, XPointer target) {
  return (event->type == ButtonPress || event->type == KeyPress) &&
         event->xany.window == *reinterpret_cast<const Window*>(target);
}

}  // namespace

void notePresses(GLFWwindow* glfwWindow) {
  stopNotingPresses();
  Display* d = glfwGetX11Display();
  if (d == nullptr) return;
  // Locked so that no other thread reads an event before the old conversion is known.
  XLockDisplay(d);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    display = d;
    window = glfwGetX11Window(glfwWindow);
    presses.clear();
  }
  convertPress = XESetWireToEvent(d, ButtonPress, notePress);
  XUnlockDisplay(d);
}

void stopNotingPresses() {
  if (display == nullptr) return;
  XLockDisplay(display);
  XESetWireToEvent(display, ButtonPress, convertPress);
  XUnlockDisplay(display);
  const std::lock_guard<std::mutex> lock(mutex);
  display = nullptr;
  window = None;
  presses.clear();
}

std::optional<std::uint32_t> pressTime(int button) {
  const std::lock_guard<std::mutex> lock(mutex);
  // GLFW reports presses in the order they were read; one that it read but
  // did not report (a button it has no number for) is passed over.
  const auto press = std::find_if(presses.begin(), presses.end(), [&](const Press& p) { return p.button == button; });
  if (press == presses.end()) return std::nullopt;
  const std::uint32_t time = press->time;
  presses.erase(presses.begin(), press + 1);
  return time;
}

void dropInputMadeDuringDialog() {
  if (display != nullptr) {
    // After the round trip every event made until now waits in the queue.
    XSync(display, False);
    XEvent event;
    Window target = window;
    while (XCheckIfEvent(display, &event, isPressFor, reinterpret_cast<XPointer>(&target))) {
    }
    // Every press read and not yet reported was among them.
    const std::lock_guard<std::mutex> lock(mutex);
    presses.clear();
  }
  if (dropQueued) dropQueued();
}

void dropQueuedInputWith(std::function<void()> drop) { dropQueued = std::move(drop); }

}  // namespace platform
