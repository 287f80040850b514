#pragma once
// The few calls that differ between Windows and Linux. One implementation
// file per system; only the Linux one is built here.
#include <filesystem>
#include <vector>

struct GLFWwindow;

namespace platform {

// The dark-title-bar entry point of the window system, looked up once at
// start; null where the system has none (always on Linux).
using SetWindowCompositionAttributeFn = int (*)(void* window, void* data);
SetWindowCompositionAttributeFn lookupSetWindowCompositionAttribute();

// The native handle the title-bar call takes; null where there is no such call.
void* nativeWindowHandle(GLFWwindow* window);

// Makes the console show the UTF-8 log (a no-op where the console already does).
void setConsoleUtf8();

// The roots the "Directory tree" offers: "/" and the user's home directory
// (from the password database) on Linux.
std::vector<std::filesystem::path> listDrives();

}  // namespace platform
