// Test tool: runs the real file dialogs one after the other, as named on the
// command line ("save" or "open", filter list "orv"; "open=<folder>" opens in
// that folder, otherwise no default path), and prints one line per dialog:
// "save OKAY <path>", "open CANCEL" or "save ERROR <reason>". "recent" prints
// the local files of GTK's recently-used list, one "recent <path>" line each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "platform/file_dialog.h"

namespace {

void printRecent() {
  GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* info = static_cast<GtkRecentInfo*>(i->data);
    gchar* path = g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr);
    if (path != nullptr) std::printf("recent %s\n", path);
    g_free(path);
    gtk_recent_info_unref(info);
  }
  g_list_free(items);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "recent") {
      printRecent();
      std::fflush(stdout);
      continue;
    }
    const bool save = arg == "save";
    const std::string name = save ? "save" : "open";
    const char* folder = arg.rfind("open=", 0) == 0 ? argv[i] + 5 : nullptr;
    nfdchar_t* path = nullptr;
    const nfdresult_t result = save ? NFD_SaveDialog("orv", nullptr, &path) : NFD_OpenDialog("orv", folder, &path);
    switch (result) {
      case NFD_OKAY:
        std::printf("%s OKAY %s\n", name.c_str(), path);
        std::free(path);
        break;
      case NFD_CANCEL:
        std::printf("%s CANCEL\n", name.c_str());
        break;
      case NFD_ERROR:
        std::printf("%s ERROR %s\n", name.c_str(), NFD_GetError());
        break;
    }
    std::fflush(stdout);
  }
  return 0;
}
