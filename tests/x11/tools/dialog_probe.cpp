// Test tool: runs the real file dialogs one after the other, as named on the
// command line ("save" or "open", filter list "orv", no default path), and
// prints one line per dialog: "save OKAY <path>", "open CANCEL" or
// "save ERROR <reason>".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_dialog.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool save = std::strcmp(argv[i], "save") == 0;
    nfdchar_t* path = nullptr;
    const nfdresult_t result = save ? NFD_SaveDialog("orv", nullptr, &path) : NFD_OpenDialog("orv", nullptr, &path);
    switch (result) {
      case NFD_OKAY:
        std::printf("%s OKAY %s\n", argv[i], path);
        std::free(path);
        break;
      case NFD_CANCEL:
        std::printf("%s CANCEL\n", argv[i]);
        break;
      case NFD_ERROR:
        std::printf("%s ERROR %s\n", argv[i], NFD_GetError());
        break;
    }
    std::fflush(stdout);
  }
  return 0;
}
