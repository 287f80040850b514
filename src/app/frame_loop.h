#pragma once
// Pacing of the frame loop where the driver ignores the swap interval (a
// software renderer, remote X, some virtual machines): frames keep the
// display's rate instead of running as fast as the processor allows, and a
// frame that would draw the same picture as the last one is not drawn.
#include <cstdint>
#include <vector>

#include <imgui.h>

struct GLFWwindow;
class InputQueue;

// One frame of the display, 60 a second where the system does not say.
double displayFramePeriod();

// Spends the rest of the frame period (until due, on the glfwGetTime clock)
// waiting for events. A click, a key, the wheel or input still held back
// starts the next frame at once; pointer motion alone waits for the
// period's end, as it would for the display.
void waitForNextFrame(GLFWwindow* window, const InputQueue& input, double due);

// The last picture drawn: its draw data, the framebuffer size and the
// number of texture uploads then. A frame whose draw data, size and
// textures are all the same shows nothing new.
class DrawnPicture {
 public:
  // True when this frame has to be drawn; remembers it as the last one.
  bool needsDrawing(const ImDrawData& drawData, int width, int height, std::uint64_t textureUploads);
  // The window lost what it showed: the next frame is drawn.
  void forget() { last.clear(); }
  // Forgets the picture whenever the window system asks the window to be
  // drawn again (a part of it was uncovered). One window only.
  void watchDamage(GLFWwindow* window);

 private:
  std::vector<unsigned char> last, next;
};
