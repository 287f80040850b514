/*
 * Paces frames: `displayFramePeriod` sets the interval, and `waitForNextFrame` sleeps in GLFW's
 * event wait until that time ends or input wants a frame sooner. `DrawnPicture` reduces each frame
 * to a byte string of its draw data, its size and its texture upload count. A frame whose string
 * equals the last one is skipped. A GLFW refresh callback clears the stored string through the
 * file-level `damageWatcher` pointer, so the next frame is drawn again.
 */
#include "app/frame_loop.h"

#include <GLFW/glfw3.h>

#include "app/input_queue.h"

namespace {

// A capture-less GLFW callback cannot carry `this`, so the watched picture is reached through this
// pointer; the latest `watchDamage` call wins.
DrawnPicture* damageWatcher = nullptr;

// Appends the object's raw bytes; only for fields without padding.
template <typename T>
void append(std::vector<unsigned char>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

template <typename T>
void appendBuffer(std::vector<unsigned char>& out, const ImVector<T>& buffer) {
  // Size first, so equal bytes split differently between two buffers still compare unequal.
  append(out, buffer.Size);
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.Data);
  out.insert(out.end(), bytes, bytes + buffer.size_in_bytes());
}

}  // namespace

double displayFramePeriod() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  // A refresh rate of 144 gives 1/144 s; a missing monitor, mode or rate gives 1/60 s.
  return 1.0 / (mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : 60);
}

void waitForNextFrame(GLFWwindow* window, const InputQueue& input, double due) {
  while (!input.wantsFrame() && !glfwWindowShouldClose(window)) {
    const double now = glfwGetTime();
    if (now >= due) break;
    // Any event wakes this early; the loop then re-checks `wantsFrame` and the time.
    glfwWaitEventsTimeout(due - now);
  }
}

bool DrawnPicture::needsDrawing(const ImDrawData& drawData, int width, int height, std::uint64_t textureUploads) {
  next.clear();
  append(next, width);
  append(next, height);
  append(next, textureUploads);
  append(next, drawData.DisplayPos);
  append(next, drawData.DisplaySize);
  append(next, drawData.FramebufferScale);
  append(next, drawData.CmdListsCount);
  for (int i = 0; i < drawData.CmdListsCount; ++i) {
    const ImDrawList& list = *drawData.CmdLists[i];
    appendBuffer(next, list.VtxBuffer);
    appendBuffer(next, list.IdxBuffer);
    append(next, list.CmdBuffer.Size);
    // Field by field: no padding bytes in the comparison.
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      append(next, cmd.ClipRect);
      append(next, cmd.TextureId);
      append(next, cmd.VtxOffset);
      append(next, cmd.IdxOffset);
      append(next, cmd.ElemCount);
      append(next, cmd.UserCallback);
      append(next, cmd.UserCallbackData);
    }
  }
  if (next == last) return false;
  // Swapping keeps both buffers' capacity for the next frame.
  last.swap(next);
  return true;
}

void DrawnPicture::watchDamage(GLFWwindow* window) {
  damageWatcher = this;
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) {
    if (damageWatcher != nullptr) damageWatcher->forget();
  });
}
