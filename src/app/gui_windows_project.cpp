// "Manage output data": the list of every annotated image, and saving,
// merging and loading projects through the file dialogs.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/whole_names.h"
#include "images/files_and_dirs_task.h"
#include "model/binary_format.h"
#include "model/log.h"
#include "model/merge.h"
#include "model/text.h"
#include "platform/file_dialog.h"

namespace fs = std::filesystem;

namespace {

const char kWindowHelp[] =
    "This list shows how many selections and ratios/distances was collected from multiple images. "
    "Beware, most recent items added are not necessarily appearing on the end of this table. ";
const char kFilterList[] = "orv";
const char kExtension[] = ".orv";

// Runs one dialog. A cancel or an error gets its console line and no path.
std::optional<std::string> askForPath(FileDialogProvider& dialogs, bool save) {
  nfdchar_t* out = nullptr;
  const nfdresult_t result =
      save ? dialogs.saveDialog(kFilterList, nullptr, &out) : dialogs.openDialog(kFilterList, nullptr, &out);
  if (result == NFD_OKAY && out != nullptr && out[0] != '\0') {
    std::string path(out);
    std::free(out);
    return path;
  }
  std::free(out);
  if (result == NFD_CANCEL) {
    logOut() << "User pressed cancel.";
  } else if (result == NFD_OKAY) {
    logOut() << "Error: the dialog gave no path";
  } else {
    const char* why = dialogs.getError();
    logOut() << "Error: " << (why != nullptr ? why : "");
  }
  return std::nullopt;
}

// The chosen bytes name the file as they are; a name that is not UTF-8 is
// only said so (and shown with U+FFFD in the log).
fs::path chosenFile(const std::string& bytes) {
  if (!isValidUtf8(bytes))
    logOut() << "The chosen path is not valid UTF-8; the file is used by its real name: " << displayUtf8(bytes);
  return fs::path(bytes);
}

// The project in memory emptied: every image and the shown image's lists.
void clearProject(GuiWindows& gui) {
  gui.annotatedFiles.clear();
  gui.annotatedFilesChanged();
  gui.clearMarks();
  gui.resetSelectedItems();
  gui.recountSelections();
}

void saveProject(GuiWindows& gui, FileDialogProvider& dialogs, const ExportConfig& cfg) {
  const std::optional<std::string> chosen = askForPath(dialogs, true);
  if (!chosen) return;
  std::string name = *chosen;
  if (!name.ends_with(kExtension)) name += kExtension;
  const fs::path target = chosenFile(name);
  // Written beside the target and renamed over it: an old project survives
  // any failure, and success is said only once the file is in place.
  std::vector<FileInfo> read;
  const bool saved = BinaryFormat::saveToFile(target, Document{gui.annotatedFiles, cfg}, &read);
  // Every image read keeps what was read as its identity: a later save made
  // while the file is away still writes what finds it again.
  BinaryFormat::rememberIdentities(gui.annotatedFiles, read);
  if (!saved) {
    logOut() << "Error: the project was not saved to " << displayUtf8(name);
    return;
  }
  dialogs.recordSavedFile(name.c_str());
  const std::string shown = displayUtf8(*chosen);
  logOut() << "Success!";
  logOut() << shown;
  logOut() << shown;
}

// "Load and merge" (replace false) and "Clear and Load" (replace true). A
// load that fails changes nothing: not the images, not the settings.
void loadProject(GuiWindows& gui, FileDialogProvider& dialogs, ExportConfig& cfg, FilesAndDirsTask& filesAndDirs,
                 bool replace) {
  const std::optional<std::string> chosen = askForPath(dialogs, false);
  if (!chosen) return;
  const std::string shown = displayUtf8(*chosen);
  const fs::path file = chosenFile(*chosen);
  logOut() << shown;

  Document doc;  // an empty map and the default settings with an empty prefix
  BinaryFormat::LoadedImages images;
  // Only a regular file is opened: a pipe chosen by mistake must not block.
  if (!BinaryFormat::loadFromFile(file, doc, fs::path(cfg.currentInputDirectory), &images)) return;

  if (replace) {
    clearProject(gui);
    gui.annotatedFiles = std::move(std::get<0>(doc));
  } else {
    Merger<ETMap>(gui.annotatedFiles, std::get<0>(doc)).mergeAnnotatedFiles();
  }
  gui.annotatedFilesChanged();
  cfg = std::move(std::get<1>(doc));
  gui.loadImageAnnotations(fs::path());
  gui.recountSelections();
  filesAndDirs.requestDirectory(cfg.currentInputDirectory);
  // Images left behind are never passed over in silence: the loader named
  // each, and the load ends with how many.
  if (images.notFound > 0) {
    logOut() << fmt::format("Loaded, but {} of {} images {} not found (named above); their marks were left out.",
                            images.notFound, images.stored, images.notFound == 1 ? "was" : "were");
  } else if (replace) {
    logOut() << "Success!";
  }
  if (replace) logOut() << shown;
}

std::string rowText(const fs::path& path, const ImageAnnotations& marks) {
  return fmt::format("{} S + {} PT + {} V + {} PG + {} R @ {}", std::get<kSelections>(marks).size(),
                     std::get<kPoints>(marks).size(), std::get<kVectors>(marks).size(),
                     std::get<kPolygons>(marks).size(), std::get<kRatios>(marks).size(),
                     oneLineName(pathToUtf8(path.filename())));
}

bool pathLess(const fs::path& a, const fs::path& b) { return a.native() < b.native(); }

using Row = std::unique_ptr<const fs::path>;

Row rowOf(const fs::path& key) { return std::make_unique<const fs::path>(key); }

// The first row not ordered before the key.
std::vector<Row>::iterator rowAt(std::vector<Row>& rows, const fs::path& key) {
  return std::lower_bound(rows.begin(), rows.end(), key, [](const Row& row, const fs::path& k) {
    return pathLess(*row, k);
  });
}

bool isRow(std::vector<Row>& rows, std::vector<Row>::iterator at, const fs::path& key) {
  return at != rows.end() && (*at)->native() == key.native();
}

// The named keys put in or taken out of the sorted rows: each in place when
// they are few, else all in one pass over the rows.
void applyChangedKeys(GuiWindows& gui) {
  std::vector<Row>& rows = gui.annotatedRows;
  std::vector<fs::path> added;
  std::vector<fs::path> removed;
  for (const fs::path& key : gui.annotatedRowsChanged) {
    const auto found = gui.annotatedFiles.find(key);
    // The map's own spelling of the key is the one the rows hold.
    const fs::path& name = found != gui.annotatedFiles.end() ? found->first : key;
    const bool listed = isRow(rows, rowAt(rows, name), name);
    if (found != gui.annotatedFiles.end() && !listed) added.push_back(name);
    if (found == gui.annotatedFiles.end() && listed) removed.push_back(name);
  }
  gui.annotatedRowsChanged.clear();
  const auto byName = [](const fs::path& a, const fs::path& b) { return a.native() == b.native(); };
  std::sort(added.begin(), added.end(), pathLess);
  added.erase(std::unique(added.begin(), added.end(), byName), added.end());
  std::sort(removed.begin(), removed.end(), pathLess);
  if (added.size() + removed.size() <= 8) {
    for (const fs::path& key : removed) {
      const auto at = rowAt(rows, key);
      if (isRow(rows, at, key)) rows.erase(at);
    }
    for (const fs::path& key : added) rows.insert(rowAt(rows, key), rowOf(key));
    return;
  }
  if (!removed.empty()) {
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Row& row) {
                                return std::binary_search(removed.begin(), removed.end(), *row, pathLess);
                              }),
               rows.end());
  }
  const std::ptrdiff_t kept = static_cast<std::ptrdiff_t>(rows.size());
  for (const fs::path& key : added) rows.push_back(rowOf(key));
  std::inplace_merge(rows.begin(), rows.begin() + kept, rows.end(),
                     [](const Row& a, const Row& b) { return pathLess(*a, *b); });
}

// The rows follow the map by the keys named since the last frame; they are
// sorted again only when the map changed as a whole, or in a way nobody named
// (their count then differs from the map's).
void refreshRows(GuiWindows& gui) {
  if (gui.annotatedRowsVersion == gui.annotatedFilesVersion && !gui.annotatedRowsChanged.empty())
    applyChangedKeys(gui);
  if (gui.annotatedRows.size() == gui.annotatedFiles.size() && gui.annotatedRowsVersion == gui.annotatedFilesVersion)
    return;
  gui.annotatedRows.clear();
  gui.annotatedRows.reserve(gui.annotatedFiles.size());
  for (const auto* entry : sortedEntries(gui.annotatedFiles)) gui.annotatedRows.push_back(rowOf(entry->first));
  gui.annotatedRowsChanged.clear();
  gui.annotatedRowsVersion = gui.annotatedFilesVersion;
}

// A left click on a row: an image of the shown directory is shown at once,
// another directory is requested with the image to show in it.
void showRowImage(GuiWindows& gui, const fs::path& key, const ExportConfig& cfg, FilesAndDirsTask& filesAndDirs,
                  std::mutex& dataMutex) {
  const fs::path dir = key.parent_path();
  std::error_code ec;
  const bool sameDirectory = fs::equivalent(dir, cfg.currentInputDirectory, ec) && !ec;
  if (sameDirectory) {
    std::lock_guard<std::mutex> lock(dataMutex);
    gui.shownImageIndex = static_cast<int>(filesAndDirs.findImageIndex(key));
  } else {
    filesAndDirs.requestDirectoryAndFile(dir / "", key);
  }
}

}  // namespace

void GuiWindows::annotatedFileChanged(const fs::path& key) {
  annotatedRowsChanged.push_back(key);
  // The named keys stay few: past a quarter of the rows (the window may not
  // be drawn for a while), one new sort costs about as much.
  if (annotatedRowsChanged.size() > annotatedRows.size() / 4 + 64) {
    annotatedRowsChanged.clear();
    annotatedFilesChanged();
  }
}

void GuiWindows::drawManageOutputDataWindow(ExportConfig* cfg, FilesAndDirsTask* filesAndDirs) {
  SharedDirData shared = filesAndDirs->getSharedData();
  FileDialogProvider& dialogs = fileDialogs != nullptr ? *fileDialogs : nativeFileDialogs();

  const bool open = beginPlacedWindow("Manage output data");
  if (ImGui::IsWindowHovered()) description = kWindowHelp;
  if (open) {
    if (ImGui::Button("Remove all items")) clearProject(*this);
    if (ImGui::IsItemHovered()) description = "Removes all selections and distances in all images listed. ";

    if (ImGui::Button("Save")) saveProject(*this, dialogs, *cfg);
    if (ImGui::IsItemHovered()) description = "Save selection data to file. ";

    if (ImGui::Button("Load and merge")) loadProject(*this, dialogs, *cfg, *filesAndDirs, false);
    if (ImGui::IsItemHovered())
      description = "Load selection data from file and merges it with current data in memory. ";

    if (ImGui::Button("Clear and Load")) loadProject(*this, dialogs, *cfg, *filesAndDirs, true);
    if (ImGui::IsItemHovered()) description = "Load selection data from file but clears previous data in memory. ";

    ImGui::PushItemWidth(ImGui::GetWindowWidth() * -0.01f);
    ImGui::PushID(1);
    ImGui::TextUnformatted("Annotated files:");
    if (ImGui::BeginListBox("", ImGui::GetContentRegionAvail())) {
      if (ImGui::IsWindowHovered()) description = kWindowHelp;
      refreshRows(*this);
      // One line per row, so only the visible rows are built.
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(annotatedRows.size()));
      bool erased = false;
      while (!erased && clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          ImGui::PushID(i);
          const auto it = annotatedFiles.find(*annotatedRows[static_cast<std::size_t>(i)]);
          if (it == annotatedFiles.end()) {
            // Gone without notice: keep the row's place, rebuild next frame.
            ImGui::Selectable("##gone", false);
            annotatedFilesChanged();
            ImGui::PopID();
            continue;
          }
          wholeTextSelectable(rowText(it->first, it->second).c_str(), false);
          const bool hovered = ImGui::IsItemHovered();
          if (hovered) wholeTextTooltip(rowText(it->first, it->second));
          if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Right)) {
            if (it->first == shownImagePath) {
              clearMarks();
              resetSelectedItemsOutOfRange();
            }
            annotatedFileChanged(it->first);
            annotatedFiles.erase(it);
            recountSelections();
            ImGui::PopID();
            erased = true;  // the rows are stale: none more this frame
            break;
          }
          if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            showRowImage(*this, it->first, *cfg, *filesAndDirs, *std::get<5>(shared));
          if (hovered)
            description = "Single left mouse button to show it. Right mouse double click, on item to remove it. ";
          ImGui::PopID();
        }
      }
      if (erased) clipper.End();
      ImGui::EndListBox();
    }
    ImGui::PopID();
    ImGui::PopItemWidth();
  }
  ImGui::End();
}
