#pragma once
// One hidden GLFW window with a GL 3.0 context for the tests that need real
// GL. Made once per run and never torn down: unloading the GL driver at
// glfwTerminate strands its own allocations, which the leak checker of
// sanitizer builds would then report. Null when there is no display.
struct GLFWwindow;

GLFWwindow* sharedHiddenGlWindow();
