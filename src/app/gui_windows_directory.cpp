// The "Directory tree" window: drives, folders and images of the published
// listing, and the buttons that move through directories.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/whole_names.h"
#include "images/files_and_dirs_task.h"
#include "images/texture_cache.h"
#include "model/text.h"

namespace {

// This Dear ImGui has no hover-delay flag. Its own hover timer (advanced by
// the frame's DeltaTime while the same item stays hovered) serves instead.
constexpr float kTooltipDelay = 0.4f;

bool itemHoveredForTooltip() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return ImGui::IsItemHovered() && g.HoveredId != 0 && g.HoveredId == g.LastItemData.ID &&
         g.HoveredIdTimer >= kTooltipDelay;
}

const std::string& cachedMark() {
  static const std::string mark = toUtf8(std::wstring(1, L'\u2022'));
  return mark;
}

}  // namespace

void GuiWindows::drawDirectoryTreeWindow(FilesAndDirsTask* filesAndDirs, TextureCache* textureCache,
                                         ExportConfig* cfg) {
  // The listing stays locked for the whole window. The request calls below
  // take the task's input mutex inside this lock: data, then input, the only
  // order in which the two are ever held together. The select index is taken
  // under the lock, from the same publication as the pending flag.
  std::unique_lock<std::mutex> lock(*std::get<5>(filesAndDirs->getSharedData()));
  [[maybe_unused]] const auto [dirReqID, listedDir, dirNames, imageNames, dirsCached, dataMutex, selectIndex,
                               fileSelectPending] = filesAndDirs->getSharedData();

  const bool open = beginPlacedWindow("Directory tree");
  if (ImGui::IsWindowHovered() || ImGui::IsItemHovered())
    description = "Double click on drive or folder to change the path. Left click on image to change it.";
  if (!open) {
    lock.unlock();
    ImGui::End();
    return;
  }
  const float windowHeight = ImGui::GetWindowHeight();

  if (ImGui::Button("refresh")) filesAndDirs->refreshDirectory(cfg->currentInputDirectory);
  if (ImGui::IsItemHovered())
    description = "Refresh current drives, folders and images. Refresh needs to be carried manually. ";
  sameLineIfFits(buttonWidth("up one level"));
  // With no directory chosen yet there is no parent to go to: nothing changes.
  if (ImGui::Button("up one level") && !cfg->currentInputDirectory.empty()) {
    shownImageIndex = 0;
    cfg->currentInputDirectory = filesAndDirs->goToParentDirectory(cfg->currentInputDirectory);
  }
  if (ImGui::IsItemHovered()) description = "Go to parent directory.";
  sameLineIfFits(buttonWidth("set dir as output"));
  if (ImGui::Button("set dir as output")) cfg->currentOutputDirectory = cfg->currentInputDirectory;
  if (ImGui::IsItemHovered())
    description =
        "Set current directory as output place where new directory with result will be created after exporting.";

  ImGui::Separator();
  wrappedText("current dir: " + pathToUtf8(cfg->currentInputDirectory));
  if (ImGui::IsItemHovered())
    description =
        "To change path of current directory, use Drives and Folders tables to navigate to directory of your "
        "choice containing images.";
  wrappedText("output dir: " + pathToUtf8(cfg->currentOutputDirectory));
  if (ImGui::IsItemHovered())
    description =
        "To change path of output directory, use Drives and Folders tables to navigate to directory of your "
        "choice. Then use \"set dir as output\" button. "
        "Output directory is where another directory will be created to store output files. "
        "If output dir is not chosen, input dir will be used as place to create directory with output files. ";
  ImGui::Separator();

  ImGui::PushItemWidth(-1);
  ImGui::TextUnformatted("Drives");
  ImGui::PushID(-1);
  if (ImGui::BeginListBox("", ImVec2(0, std::max(windowHeight * 5 / 100, 50.0f)))) {
    if (ImGui::IsWindowHovered())
      description =
          "Double click on drive to change it. If a drive you enter contain any directories, those will be shown "
          "in below list. Same to files with extensions of images in yet another list. ";
    const std::vector<std::string>& drives = *filesAndDirs->getDrivesP();
    for (std::size_t i = 0; i < drives.size(); ++i) {
      const std::string drive = drives[i];
      const std::string shown = oneLineName(displayUtf8(drive));
      ImGui::PushID(static_cast<int>(i));
      wholeTextSelectable(shown.c_str(), false);
      if (ImGui::IsItemHovered()) {
        description = "After double clicking, path will change to " + shown;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
          shownImageIndex = 0;
          // A drive that cannot be entered leaves the current directory as it is.
          if (filesAndDirs->requestDirectory(drive)) cfg->currentInputDirectory = drive;
        }
      }
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  ImGui::PopID();

  const float available = ImGui::GetContentRegionAvail().y;
  // Never below three rows: a short window scrolls instead of stretching
  // "Folders" over "Images".
  const float listHeight = std::max((available - 54) / 2, listBoxHeight(3));
  ImGui::Separator();
  ImGui::TextUnformatted("Folders");
  ImGui::PushID(-2);
  if (ImGui::BeginListBox("", ImVec2(0, listHeight))) {
    if (ImGui::IsWindowHovered())
      description =
          "Double click on folder to enter it. If a directory you enter contain any files with accepted extension, "
          "following list of files that are possibly images will be filled. ";
    const std::size_t count = std::min(dirNames->size(), dirsCached->size());
    for (std::size_t j = 0; j < count; ++j) {
      const std::string& name = (*dirNames)[j];
      const std::string shown = oneLineName(name);
      ImGui::PushID(static_cast<int>(j));
      wholeTextSelectable(shown.c_str(), false);
      if (ImGui::IsItemHovered()) {
        description = "After double clicking, you will enter \"" + name + "\" directory.";
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
          shownImageIndex = 0;
          // The real bytes of the name, not its display text.
          cfg->currentInputDirectory =
              filesAndDirs->openSubDirectory((*dirsCached)[j].filename(), cfg->currentInputDirectory);
        }
      }
      if (itemHoveredForTooltip()) ImGui::SetTooltip("%s", shown.c_str());
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  ImGui::PopID();

  ImGui::Separator();
  ImGui::TextUnformatted("Images");
  ImGui::PushID(3);
  if (ImGui::BeginListBox("", ImVec2(0, listHeight))) {
    if (ImGui::IsWindowHovered())
      description =
          "Press mouse left click on image to show it. Changing image is possible using up and down arrow keys on "
          "the keyboard, forward and back mouse buttons as well. "
          "In addition changing an image is also possible while canvas is active by scrolling horizontal mouse "
          "wheel. ";
    // A folder may hold a very large number of images: only the visible rows
    // are built, and only they ask the cache.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(imageNames->size()), -1.0f);
    std::string label;
    while (clipper.Step()) {
      for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
        // One line per row: the clipper takes every row's height from the first.
        const std::string name = oneLineName((*imageNames)[static_cast<std::size_t>(k)]);
        label.clear();
        if (textureCache->isCached(static_cast<std::size_t>(k), *dirReqID)) label = cachedMark();
        label += name;
        ImGui::PushID(k);
        wholeTextSelectable(label.c_str(), k == shownImageIndex);
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) shownImageIndex = k;
        if (itemHoveredForTooltip()) ImGui::SetTooltip("%s", name.c_str());
        ImGui::PopID();
      }
    }
    if (*fileSelectPending) {
      shownImageIndex = static_cast<int>(selectIndex);
      *fileSelectPending = false;
    }
    ImGui::EndListBox();
  }
  lock.unlock();
  ImGui::PopID();
  ImGui::PopItemWidth();
  ImGui::End();
}
