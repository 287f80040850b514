// The file dialogs on GTK 3 (Linux).
#include "platform/file_dialog.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_input.h"

namespace {

thread_local std::string lastError;

nfdresult_t fail(std::string why) {
  lastError = std::move(why);
  return NFD_ERROR;
}

// GTK is initialised on first use. gtk_init would switch the C locale to the
// user's (decimal commas in every number we print or parse), so that is
// switched off first. A failed init (no display) is tried again next time.
bool initGtk() {
  static bool localeKept = false;
  if (!localeKept) {
    gtk_disable_setlocale();
    localeKept = true;
  }
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

// "png,jpg;orv" -> {{"png", "jpg"}, {"orv"}}; empty names are skipped.
std::vector<std::vector<std::string>> parseFilterList(const char* filterList) {
  std::vector<std::vector<std::string>> filters;
  if (filterList == nullptr) return filters;
  std::vector<std::string> group;
  std::string ext;
  for (const char* p = filterList;; ++p) {
    if (*p == ',' || *p == ';' || *p == '\0') {
      if (!ext.empty()) group.push_back(ext);
      ext.clear();
      if (*p != ',' && !group.empty()) {
        filters.push_back(group);
        group.clear();
      }
      if (*p == '\0') break;
    } else {
      ext.push_back(*p);
    }
  }
  return filters;
}

// Whether the file's name ends with one of the group's extensions, compared
// on the name's own bytes: a GTK pattern sees only the shown name, in which a
// name that is not UTF-8 carries U+FFFD and " (invalid encoding)", so such a
// file would be hidden and could never be opened.
gboolean hasGroupExtension(const GtkFileFilterInfo* info, gpointer data) {
  const char* name = nullptr;
  if ((info->contains & GTK_FILE_FILTER_FILENAME) && info->filename != nullptr)
    name = info->filename;
  else if ((info->contains & GTK_FILE_FILTER_URI) && info->uri != nullptr)
    name = info->uri;
  else if ((info->contains & GTK_FILE_FILTER_DISPLAY_NAME) && info->display_name != nullptr)
    name = info->display_name;
  if (name == nullptr) return FALSE;
  const std::string_view bytes(name);
  for (const std::string& ext : *static_cast<const std::vector<std::string>*>(data))
    if (bytes.ends_with("." + ext)) return TRUE;
  return FALSE;
}

void addFilters(GtkFileChooser* chooser, const std::vector<std::vector<std::string>>& filters) {
  for (const auto& group : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const std::string& ext : group) {
      if (!name.empty()) name += ", ";
      name += "*." + ext;
    }
    const auto needs = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_URI |
                                                       GTK_FILE_FILTER_DISPLAY_NAME);
    gtk_file_filter_add_custom(filter, needs, hasGroupExtension, new std::vector<std::string>(group),
                               [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  }
}

// The file a save will write: the chosen name, with the first filter
// extension appended when it ends with none of them.
std::string withExtension(std::string path, const std::vector<std::vector<std::string>>& filters) {
  if (filters.empty()) return path;
  for (const auto& group : filters)
    for (const std::string& ext : group)
      if (path.ends_with("." + ext)) return path;
  return path + "." + filters.front().front();
}

// Asks before an existing file is replaced; no unless the user says yes.
bool confirmReplace(GtkWindow* parent, const std::string& path) {
  gchar* name = g_filename_display_basename(path.c_str());
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* dirName = g_filename_display_name(dir);
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* ask = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "A file named \"%s\" already exists. Do you want to replace it?", name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask),
                                           "The file already exists in \"%s\". Replacing it will overwrite its "
                                           "contents.",
                                           dirName);
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(ask), "Replace File?");
  const gint response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  g_free(dirName);
  g_free(dir);
  g_free(name);
  return response == GTK_RESPONSE_ACCEPT;
}

// Says that the file to be written is the name of a folder, which no save
// can replace; the user then chooses another name.
void tellFolderExists(GtkWindow* parent, const std::string& path) {
  gchar* name = g_filename_display_basename(path.c_str());
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* tell = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                           "A folder named \"%s\" already exists.", name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(tell),
                                           "The project cannot be saved there. Choose another name.");
  gtk_dialog_add_buttons(GTK_DIALOG(tell), "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(tell), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(tell), "Cannot Save");
  gtk_dialog_run(GTK_DIALOG(tell));
  gtk_widget_destroy(tell);
  g_free(name);
}

// Runs GTK's main loop until ready() holds, for a second at most.
void iterateUntil(const std::function<bool()>& ready) {
  bool late = false;
  const guint timer = g_timeout_add(
      1000,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!ready() && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(timer);
}

// GTK's list of recently used files, or null where the user switched it off.
GtkRecentManager* recentList() {
  gboolean enabled = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-recent-files-enabled", &enabled, nullptr);
  return enabled ? gtk_recent_manager_get_default() : nullptr;
}

// GTK writes its list to disk a moment after a change, from its main loop,
// which runs only while a dialog is open: a change is written at once, so the
// list on disk is right also when the program ends right after.
void writeRecentList(GtkRecentManager* manager) { g_signal_emit_by_name(manager, "changed"); }

// A save dialog puts the name the user accepted into the recently-used list:
// the name before the extension is appended, and before anything is written,
// so "Recent" would offer files that never existed. The save dialog records
// nothing: each name it added is taken out again, unless it was listed
// before. The file written is recorded once it is written
// (NFD_RecordSavedFile).
class RecentListGuard {
 public:
  RecentListGuard() : manager(recentList()) {
    if (manager == nullptr) return;
    GList* items = gtk_recent_manager_get_items(manager);
    for (GList* i = items; i != nullptr; i = i->next) {
      auto* info = static_cast<GtkRecentInfo*>(i->data);
      listed.insert(gtk_recent_info_get_uri(info));
      gtk_recent_info_unref(info);
    }
    g_list_free(items);
  }

  // The dialog accepted this file. GTK adds it once its type is known, a
  // moment later: wait for that, then take it out.
  void forget(GtkFileChooser* chooser) {
    if (manager == nullptr) return;
    gchar* uri = gtk_file_chooser_get_uri(chooser);
    if (uri != nullptr && listed.count(uri) == 0) {
      iterateUntil([&] { return gtk_recent_manager_has_item(manager, uri) != FALSE; });
      if (gtk_recent_manager_remove_item(manager, uri, nullptr)) writeRecentList(manager);
    }
    g_free(uri);
  }

 private:
  GtkRecentManager* manager;
  std::set<std::string> listed;
};

// Lets GTK finish what the closed dialogs left (unmapping, focus), so no
// window of ours stays on the screen after the call.
void pumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// The keyboard focus of the window the dialog was opened from. A window
// manager gives it back when the dialog closes; without one (a bare X server)
// it would stay lost, and the program's window then no longer follows the
// mouse. So it is taken back by hand.
class FocusKeeper {
 public:
  FocusKeeper() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
      xDisplay = gdk_x11_display_get_xdisplay(display);
      int revert = 0;
      XGetInputFocus(xDisplay, &focus, &revert);
    }
#endif
  }
  ~FocusKeeper() {
#ifdef GDK_WINDOWING_X11
    if (xDisplay == nullptr || focus == None || focus == PointerRoot) return;
    Window now = None;
    int revert = 0;
    XGetInputFocus(xDisplay, &now, &revert);
    if (now == focus) return;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(xDisplay, focus, &attributes) && attributes.map_state == IsViewable) {
      XSetInputFocus(xDisplay, focus, RevertToParent, CurrentTime);
      XFlush(xDisplay);
    }
#endif
  }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
#ifdef GDK_WINDOWING_X11
  Display* xDisplay = nullptr;
  Window focus = None;
#endif
};

nfdresult_t runDialog(bool save, const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) {
  if (outPath == nullptr) return fail("no place for the chosen path was given");
  *outPath = nullptr;
  if (!initGtk()) return fail("GTK could not be initialised: no display could be opened");

  const auto filters = parseFilterList(filterList);
  const FocusKeeper focus;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      save ? "Save File" : "Open File", nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // GTK's own question sees only the typed name, not the one with the
  // extension appended: we ask ourselves, about the file that is written.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  addFilters(chooser, filters);
  if (defaultPath != nullptr && defaultPath[0] != '\0') gtk_file_chooser_set_current_folder(chooser, defaultPath);

  nfdresult_t result = NFD_CANCEL;
  std::string chosen;
  std::optional<RecentListGuard> recent;
  if (save) recent.emplace();
  while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (recent) recent->forget(chooser);
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name == nullptr) {
      result = fail("the chosen file is not a local file");
      break;
    }
    chosen = name;
    g_free(name);
    if (save) {
      chosen = withExtension(chosen, filters);
      if (g_file_test(chosen.c_str(), G_FILE_TEST_IS_DIR)) {
        tellFolderExists(GTK_WINDOW(dialog), chosen);
        continue;  // back to the dialog
      }
      if (g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS) && !confirmReplace(GTK_WINDOW(dialog), chosen))
        continue;  // back to the dialog
    }
    result = NFD_OKAY;
    break;
  }
  gtk_widget_destroy(dialog);
  pumpEvents();
  // What the user did in the program's window meanwhile was not meant for it.
  platform::dropInputMadeDuringDialog();

  if (result != NFD_OKAY) return result;
  *outPath = static_cast<nfdchar_t*>(std::malloc(chosen.size() + 1));
  if (*outPath == nullptr) return fail("out of memory");
  std::memcpy(*outPath, chosen.c_str(), chosen.size() + 1);
  return NFD_OKAY;
}

}  // namespace

nfdresult_t NFD_OpenDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) {
  return runDialog(false, filterList, defaultPath, outPath);
}

nfdresult_t NFD_SaveDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) {
  return runDialog(true, filterList, defaultPath, outPath);
}

const char* NFD_GetError(void) { return lastError.c_str(); }

void NFD_RecordSavedFile(const nfdchar_t* path) {
  if (path == nullptr || !initGtk()) return;
  GtkRecentManager* manager = recentList();
  gchar* uri = manager != nullptr ? g_filename_to_uri(path, nullptr, nullptr) : nullptr;
  if (uri == nullptr) return;
  // Added once GTK knows the file's type, a moment later.
  gtk_recent_manager_add_item(manager, uri);
  iterateUntil([&] { return gtk_recent_manager_has_item(manager, uri) != FALSE; });
  writeRecentList(manager);
  g_free(uri);
}
