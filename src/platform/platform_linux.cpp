#include "platform/platform.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

SetWindowCompositionAttributeFn lookupSetWindowCompositionAttribute() { return nullptr; }

void* nativeWindowHandle(GLFWwindow*) { return nullptr; }

void setConsoleUtf8() {}

std::vector<std::filesystem::path> listDrives() {
  std::vector<std::filesystem::path> drives{"/"};
  // The password database, not $HOME: the program reads no environment.
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufSize <= 0) bufSize = 16384;
  std::vector<char> buf(static_cast<std::size_t>(bufSize));
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] != '\0') {
    std::filesystem::path home(result->pw_dir);
    if (home != "/") drives.push_back(home);
  }
  return drives;
}

}  // namespace platform
