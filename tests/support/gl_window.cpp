/*
 * Creates a hidden 64 by 64 GLFW window with a GL 3.0 context on the first call and returns that
 * same window on every later call, or null without a display or when glfwInit fails.
 */
#include "support/gl_window.h"

#include <cstdlib>

#include <GLFW/glfw3.h>

GLFWwindow* sharedHiddenGlWindow() {
  static GLFWwindow* window = []() -> GLFWwindow* {
    if (std::getenv("DISPLAY") == nullptr || !glfwInit()) return nullptr;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    return glfwCreateWindow(64, 64, "velmora gl test", nullptr, nullptr);
  }();
  return window;
}
