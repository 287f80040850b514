#pragma once
// What GLFW does not say about the input of the program's window: when the
// user pressed a mouse button (the window system's time of the press, not
// when the program got to it), and which input waited for the window while a
// modal dialog of the program was open.
#include <cstdint>
#include <functional>
#include <optional>

struct GLFWwindow;

namespace platform {

// Starts noting the time of every mouse button press of the window (one
// window at a time), from the moment the window system's event is read;
// stopNotingPresses ends it before the window goes.
void notePresses(GLFWwindow* window);
void stopNotingPresses();

// In GLFW's mouse button callback for a press of this button: the window
// system's time of that press in milliseconds (a clock of its own, wrapping
// after 2^32), none where the system does not say.
std::optional<std::uint32_t> pressTime(int button);

// After a modal dialog of the program closed: the presses of mouse buttons,
// wheel and keys made for the window meanwhile, which wait unread, are
// dropped. Releases, pointer motion and crossings stay, so the window knows
// where the pointer is and that no button is held. Then the input the
// program read before the dialog opened and had not acted on yet goes too,
// by the function given to dropQueuedInputWith.
void dropInputMadeDuringDialog();

// How the program drops the input it read but had not acted on yet (the
// window's input queue; one at a time, none when empty).
void dropQueuedInputWith(std::function<void()> drop);

}  // namespace platform
