/*
 * Runs the program. It creates the GLFW window and GL 3.0 context, starts Dear ImGui with its GLFW
 * and OpenGL3 backends, and routes input through an InputQueue installed after the backend's own
 * callbacks. Each frame polls events, starts the backend frames, hands queued input to Dear ImGui
 * before ImGui::NewFrame, updates and draws the Core windows, and renders only when the picture
 * changed. It then waits until one display frame period after the frame's start. On close, Core's
 * workers are stopped before the backends, the context and the window are taken down.
 */
#include <cstdio>

#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image.h>

#include "app/core.h"
#include "app/dock_layout.h"
#include "app/font_file.h"
#include "app/frame_loop.h"
#include "app/ini_file.h"
#include "app/input_queue.h"
#include "images/gl_facade.h"
#include "model/log.h"
#include "platform/platform.h"

namespace {

// Looked up once, before main runs. A null result leaves the title bar as the system draws it.
const platform::SetWindowCompositionAttributeFn pSetWindowCompositionAttribute =
    platform::lookupSetWindowCompositionAttribute();

void glfwErrorCallback(int error, const char* description) {
  logErr() << "Glfw Error " << error << ": " << description;
}

// Passes one attribute record with its data pointer and size to the looked-up function. It does
// nothing when the lookup found no function.
void enableDarkTitleBar(void* window) {
  if (pSetWindowCompositionAttribute == nullptr) return;
  int dark = 1;
  struct {
    int attribute;
    void* data;
    unsigned size;
  } record{26, &dark, sizeof dark};
  pSetWindowCompositionAttribute(window, &record);
}

}  // namespace

int main() {
  // A write past a file-size limit fails and is handled as any failed write;
  // the default would end the program and lose every unsaved mark.
  platform::ignoreFileSizeSignal();
  glfwSetErrorCallback(glfwErrorCallback);
  if (!glfwInit()) return 1;

  // The inner block ends Core's life before glfwTerminate. A failed window creation exits with 1
  // after still terminating GLFW.
  int exitCode = 0;
  {
    Core core;

    // GLSL 130 matches the 3.0 context requested just below, and it is the string the OpenGL3
    // backend compiles its shaders with.
    const char* glslVersion = "#version 130";
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(1281, 720, "Velmora by Dravel", nullptr, nullptr);
    if (window == nullptr) {
      exitCode = 1;
    } else {
      glfwMakeContextCurrent(window);
      // A swap interval of 1 makes glfwSwapBuffers wait for the display's refresh.
      glfwSwapInterval(1);

      IMGUI_CHECKVERSION();
      ImGui::CreateContext();
      keepIniFileWhole();
      ImGui::StyleColorsDark();
      // With true, the backend installs its own GLFW callbacks. InputQueue::install must come
      // after this so that it can take them over.
      ImGui_ImplGlfw_InitForOpenGL(window, true);
      ImGui_ImplOpenGL3_Init(glslVersion);
      InputQueue input;
      input.install(window);
      DrawnPicture picture;
      picture.watchDamage(window);

      ImGuiIO& io = ImGui::GetIO();
      addInterfaceFonts(io, "fonts/DroidSans.ttf");

      const ImVec4 clearColor(0.45f, 0.55f, 0.60f, 1.00f);
      core.loadToolIcons();
      platform::setConsoleUtf8();
      enableDarkTitleBar(platform::nativeWindowHandle(window));
      glfwSetWindowSizeLimits(window, 1000, 700, GLFW_DONT_CARE, GLFW_DONT_CARE);
      glfwSetWindowSize(window, 1280, 720);

      GLFWimage icon{};
      // Asks stb_image for 4 channels so the pixels are RGBA, as GLFWimage expects. GLFW copies
      // the icon, so the pixels can be freed right after. If the file is missing, the window keeps
      // its default icon.
      icon.pixels = stbi_load("icons/orv.png", &icon.width, &icon.height, nullptr, 4);
      if (icon.pixels != nullptr) {
        glfwSetWindowIcon(window, 1, &icon);
        stbi_image_free(icon.pixels);
      }

      const double framePeriod = displayFramePeriod();
      while (!glfwWindowShouldClose(window)) {
        // Taken before polling, so the deadline passed to waitForNextFrame counts the whole
        // frame's work.
        const double frameStart = glfwGetTime();
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // Must sit between the backend's NewFrame, which measures DeltaTime, and ImGui::NewFrame,
        // which reads the mouse and key state set here.
        input.deliver(io);
        ImGui::NewFrame();
        dockSpaceOverMainViewport();
        core.update();
        core.drawWindows();

        ImGui::Render();
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        // The same picture as the last one stays on the screen as it is.
        if (picture.needsDrawing(*ImGui::GetDrawData(), width, height, textureUploadCount())) {
          glViewport(0, 0, width, height);
          // The colour is premultiplied by its alpha. With w at 1.0, it is unchanged.
          glClearColor(clearColor.x * clearColor.w, clearColor.y * clearColor.w, clearColor.z * clearColor.w,
                       clearColor.w);
          glClear(GL_COLOR_BUFFER_BIT);
          ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
          glfwSwapBuffers(window);
        }

        // glGetError returns one queued error per call, so the loop drains them all and logs each
        // one by its number.
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
          logErr() << "OpenGL error: " << static_cast<unsigned>(error);
        waitForNextFrame(window, input, frameStart + framePeriod);
      }

      // Workers stop while the GL context and Dear ImGui still exist.
      core.stopWorkers();
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
      glfwDestroyWindow(window);
    }
    glfwTerminate();
  }
  return exitCode;
}
