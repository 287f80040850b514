// The "Directory tree" and "Navigation" windows in the whole program (real
// Core, headless Dear ImGui), driven by mouse moves and clicks. The directory
// thread is stopped and its passes run by hand, so each test sees the window
// before and after a listing arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "images/files_and_dirs_task.h"
#include "images_test_util.h"
#include "model/text.h"
#include "support/core_harness.h"
#include "support/imgui_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kBullet = "\xE2\x80\xA2";

// The lines of text the "Directory tree" window renders in one frame. Dear
// ImGui's log capture ends at the end of a top-level window (or a tooltip),
// so this frame draws that window alone.
std::vector<std::string> treeText(CoreHarness& h) {
  std::string captured;
  h.imgui.frame([&] {
    dockSpaceOverMainViewport();
    h.core.update();
    captured = loggedText(
        [&] { h.gui.drawDirectoryTreeWindow(&h.core.filesAndDirs, &h.core.textureCache, &h.core.exportConfig); });
  });
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= captured.size()) {
    std::size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    std::string line = captured.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\r')) line.erase(line.begin());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A row's file name without the cached mark.
std::string plain(const std::string& row) { return row.rfind(kBullet, 0) == 0 ? row.substr(kBullet.size()) : row; }

ImGuiWindow* treeWindow() { return ImGui::FindWindowByName("Directory tree"); }

// The list boxes of "Directory tree" drawn in the last frame, top to bottom:
// drives, folders, images.
std::vector<ImGuiWindow*> treeLists() {
  std::vector<ImGuiWindow*> lists;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->ParentWindow == treeWindow() && (w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active) lists.push_back(w);
  }
  std::sort(lists.begin(), lists.end(), [](ImGuiWindow* a, ImGuiWindow* b) { return a->Pos.y < b->Pos.y; });
  return lists;
}

enum List { kDrives = 0, kFolders = 1, kImages = 2 };

// The middle of row k of a list, as laid out in the last frame.
ImVec2 rowPoint(List list, int k) {
  const std::vector<ImGuiWindow*> lists = treeLists();
  EXPECT_EQ(lists.size(), 3u);
  if (lists.size() != 3u) return ImVec2(-1, -1);
  const ImGuiWindow* w = lists[list];
  const float stride = GImGui->FontSize + GImGui->Style.ItemSpacing.y;
  return ImVec2(w->Pos.x + w->Size.x / 2, w->DC.CursorStartPos.y + k * stride + GImGui->FontSize / 2);
}

// The middle of one of the buttons at the top of "Directory tree": on one
// line, each wrapping to the next line where the window is too narrow.
ImVec2 treeButton(const char* label) {
  const ImGuiStyle& style = GImGui->Style;
  const ImGuiWindow* w = treeWindow();
  float x = w->DC.CursorStartPos.x;
  float y = w->DC.CursorStartPos.y;
  for (const char* b : {"refresh", "up one level", "set dir as output"}) {
    const float width = ImGui::CalcTextSize(b).x + 2 * style.FramePadding.x;
    if (x > w->DC.CursorStartPos.x && x + width > w->ContentRegionRect.Max.x) {
      x = w->DC.CursorStartPos.x;
      y += ImGui::GetFrameHeight() + style.ItemSpacing.y;
    }
    if (std::string(b) == label) return ImVec2(x + width / 2, y + ImGui::GetFrameHeight() / 2);
    x += width + style.ItemSpacing.x;
  }
  ADD_FAILURE() << "no button " << label;
  return ImVec2(-1, -1);
}

class DirectoryTree : public ::testing::Test {
 public:
  explicit DirectoryTree(ImVec2 display = ImVec2(1280, 720)) : h(display) {
    // Listings are served by hand from here on.
    task().stop();
    task().join();
    h.frames(2);
  }

  FilesAndDirsTask& task() { return h.core.filesAndDirs; }
  ExportConfig& cfg() { return h.core.exportConfig; }

  // Lists dir and publishes it, as the directory thread would; the current
  // input directory follows the listing as the "Image window" makes it.
  void show(const fs::path& dir) {
    ASSERT_TRUE(task().requestDirectory(dir));
    serve();
    cfg().currentInputDirectory = dir;
    h.frames(2);
  }

  void serve() {
    task().runOnePass();
    h.frame();
  }

  template <typename F>
  auto underLock(F f) {
    SharedDirData shared = task().getSharedData();
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    return f(task().getSharedData());
  }

  std::vector<std::string> imageNames() { return h.listedImageNames(); }
  std::vector<std::string> folderNames() {
    return underLock([](SharedDirData s) { return *std::get<2>(s); });
  }
  fs::path listedDir() {
    return underLock([](SharedDirData s) { return *std::get<1>(s); });
  }
  std::size_t listedId() {
    return underLock([](SharedDirData s) { return *std::get<0>(s); });
  }
  bool selectPending() {
    return underLock([](SharedDirData s) { return *std::get<7>(s); });
  }

  int rowOf(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name;
    return static_cast<int>(it - names.begin());
  }

  // The rows of the images list as the frame renders them.
  std::vector<std::string> shownImageRows() {
    const std::vector<std::string> names = imageNames();
    const std::set<std::string> known(names.begin(), names.end());
    std::vector<std::string> rows;
    for (const std::string& line : treeText(h)) {
      if (known.count(plain(line))) rows.push_back(line);
    }
    return rows;
  }

  CoreHarness h;
};

// A folder with eight images, three folders ("sub" with two images, a folder
// whose name is not UTF-8, and "gone", removed after the listing).
class DirectoryTreeActions : public DirectoryTree {
 public:
  DirectoryTreeActions() : DirectoryTree(ImVec2(1280, 1400)) {
    for (const char* n : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png"})
      writeImage(tmp.path() / n, gradientImage(8, 6));
    fs::create_directory(tmp.path() / "sub");
    writeImage(tmp.path() / "sub" / "x.png", gradientImage(8, 6));
    writeImage(tmp.path() / "sub" / "y.png", gradientImage(8, 6));
    fs::create_directory(tmp.path() / badName);
    writeImage(tmp.path() / badName / "z.png", gradientImage(8, 6));
    fs::create_directory(tmp.path() / "gone");
  }

  TempDir tmp;
  const std::string badName = std::string("bad\xff");
};

struct ActionCase {
  std::string name;
  std::function<fs::path(const fs::path& tmp)> start;  // empty path: nothing shown
  int startIndex;
  std::function<void(DirectoryTreeActions&)> act;
  std::function<std::optional<fs::path>(const fs::path& tmp)> queued;  // nullopt: nothing queued
  std::optional<int> index;                                            // nullopt: unchanged
  std::function<fs::path(const fs::path& tmp)> inputDir;               // after the listing arrived
};

}  // namespace

TEST_F(DirectoryTreeActions, ClicksQueueTheRightDirectoryAndSetIndexAndCurrentDirectory) {
  const std::string bad = badName;
  auto doubleClickFolder = [](const std::string& folder) {
    return [folder](DirectoryTreeActions& t) {
      if (folder == "gone") fs::remove(t.tmp.path() / "gone");
      t.h.doubleClick(rowPoint(kFolders, t.rowOf(t.folderNames(), displayUtf8(folder))));
    };
  };
  auto same = [](const fs::path& p) { return [p](const fs::path&) { return p; }; };
  // Nothing is listed before the first case.
  const std::vector<ActionCase> cases = {
      {"up one level with no directory", same(""), 3,
       [](DirectoryTreeActions& t) { t.h.click(treeButton("up one level")); },
       [](const fs::path&) { return std::optional<fs::path>(); }, std::nullopt, same("")},
      {"folder", [](const fs::path& t) { return t; }, 7, doubleClickFolder("sub"),
       [](const fs::path& t) { return std::optional<fs::path>(t / "sub/"); }, 0,
       [](const fs::path& t) { return t / "sub/"; }},
      {"folder whose name is not UTF-8", [](const fs::path& t) { return t; }, 5, doubleClickFolder(bad),
       [bad](const fs::path& t) { return std::optional<fs::path>(t / (bad + "/")); }, 0,
       [bad](const fs::path& t) { return t / (bad + "/"); }},
      {"folder removed since the listing", [](const fs::path& t) { return t; }, 5, doubleClickFolder("gone"),
       [](const fs::path&) { return std::optional<fs::path>(); }, 0, [](const fs::path& t) { return t; }},
      {"drive", [](const fs::path& t) { return t; }, 5,
       [](DirectoryTreeActions& t) { t.h.doubleClick(rowPoint(kDrives, 0)); },
       [](const fs::path&) { return std::optional<fs::path>("/"); }, 0, same("/")},
      {"up one level", [](const fs::path& t) { return t / "sub/"; }, 1,
       [](DirectoryTreeActions& t) { t.h.click(treeButton("up one level")); },
       [](const fs::path& t) { return std::optional<fs::path>(t.native() + "/"); }, 0,
       [](const fs::path& t) { return fs::path(t.native() + "/"); }},
      {"up one level at the root", same("/"), 0, [](DirectoryTreeActions& t) { t.h.click(treeButton("up one level")); },
       [](const fs::path&) { return std::optional<fs::path>("/"); }, 0, same("/")},
      {"refresh", [](const fs::path& t) { return t; }, 6,
       [](DirectoryTreeActions& t) { t.h.click(treeButton("refresh")); },
       [](const fs::path& t) { return std::optional<fs::path>(t); }, std::nullopt, [](const fs::path& t) { return t; }},
      {"image row", [](const fs::path& t) { return t; }, 1,
       [](DirectoryTreeActions& t) { t.h.click(rowPoint(kImages, 3)); },
       [](const fs::path&) { return std::optional<fs::path>(); }, 3, [](const fs::path& t) { return t; }},
  };

  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path start = c.start(tmp.path());
    if (!start.empty()) show(start);
    h.gui.shownImageIndex = c.startIndex;
    h.frames(2);
    const int indexBefore = h.gui.shownImageIndex;
    const std::size_t idBefore = listedId();

    c.act(*this);

    // The index changes at once, before any listing arrives.
    EXPECT_EQ(listedId(), idBefore);
    EXPECT_EQ(h.gui.shownImageIndex, c.index.value_or(indexBefore));
    const std::deque<DirRequest> queued = task().pendingRequests();
    const std::optional<fs::path> expected = c.queued(tmp.path());
    if (expected) {
      ASSERT_EQ(queued.size(), 1u);
      EXPECT_EQ(std::get<0>(queued.front()).native(), expected->native());
      EXPECT_TRUE(std::get<1>(queued.front()).empty());
      serve();
      EXPECT_EQ(listedDir().native(), expected->native());
      h.frames(2);
    } else {
      EXPECT_TRUE(queued.empty());
      h.frames(2);
      EXPECT_EQ(listedId(), idBefore);
    }
    EXPECT_EQ(cfg().currentInputDirectory.native(), c.inputDir(tmp.path()).native());
  }
}

TEST_F(DirectoryTreeActions, TheNewListingShowsInTheListsWithNamesAsUtf8) {
  show(tmp.path());
  std::vector<std::string> folders = folderNames();
  EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()),
            (std::set<std::string>{"sub", "gone", "bad\xEF\xBF\xBD"}));
  EXPECT_EQ(shownImageRows().size(), 8u);

  h.doubleClick(rowPoint(kFolders, rowOf(folderNames(), "sub")));
  serve();
  h.frames(2);
  std::vector<std::string> rows;
  for (const std::string& row : shownImageRows()) rows.push_back(plain(row));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"x.png", "y.png"}));
  EXPECT_TRUE(folderNames().empty());
}

TEST_F(DirectoryTreeActions, SetDirAsOutputCopiesTheDirectoryOfThatMoment) {
  h.click(treeButton("set dir as output"));
  EXPECT_TRUE(cfg().currentOutputDirectory.empty());

  show(tmp.path());
  h.click(treeButton("set dir as output"));
  EXPECT_EQ(cfg().currentOutputDirectory, tmp.path());

  h.doubleClick(rowPoint(kFolders, rowOf(folderNames(), "sub")));
  serve();
  h.frames(2);
  EXPECT_EQ(cfg().currentInputDirectory, tmp.path() / "sub/");
  EXPECT_EQ(cfg().currentOutputDirectory, tmp.path());
}

class DirectoryTreeTall : public DirectoryTree {
 public:
  DirectoryTreeTall() : DirectoryTree(ImVec2(1280, 2100)) {}
};

TEST_F(DirectoryTreeTall, BulletMarksExactlyTheCachedRowsAndGoesWhenTheCacheDropsThem) {
  TempDir tmp;
  for (int i = 0; i < 10; ++i) writeImage(tmp.path() / ("img" + std::to_string(i) + ".png"), gradientImage(8, 6));
  // The preloader thread loads what the cache orders.
  show(tmp.path());
  h.core.settings.cacheRadius = 1;
  const std::size_t id = listedId();
  const std::vector<std::string> names = imageNames();

  // Shows index i and lets the cache settle on it and its two neighbours.
  auto showAndSettle = [&](int i, std::set<int> expected) {
    h.gui.shownImageIndex = i;
    ASSERT_TRUE(h.frameUntil([&] {
      h.core.textureCache.getAOTImage(static_cast<std::size_t>(i), id, names.size());
      std::set<int> cached;
      for (int k = 0; k < 10; ++k)
        if (h.core.textureCache.isCached(static_cast<std::size_t>(k), id)) cached.insert(k);
      return cached == expected;
    }));
  };
  auto bulletRows = [&] {
    std::set<int> marked;
    const std::vector<std::string> rows = shownImageRows();
    EXPECT_EQ(rows.size(), 10u);
    for (const std::string& row : rows) {
      if (row.rfind(kBullet, 0) != 0) continue;
      // No space between the bullet and the name.
      marked.insert(rowOf(names, row.substr(kBullet.size())));
    }
    return marked;
  };

  showAndSettle(5, {4, 5, 6});
  EXPECT_EQ(bulletRows(), (std::set<int>{4, 5, 6}));
  showAndSettle(9, {8, 9});
  EXPECT_EQ(bulletRows(), (std::set<int>{8, 9}));
}

// Only the visible rows are built (the benchmark bench_browser shows the
// cost); here the rows of a long clipped list must still be where they are
// drawn, down to the last one.
TEST_F(DirectoryTree, ALongListScrollsToItsLastImage) {
  TempDir tmp;
  for (int i = 0; i < 10000; ++i) touchFile(tmp.path() / ("i" + std::to_string(i) + ".png"));
  show(tmp.path());
  ASSERT_EQ(imageNames().size(), 10000u);

  h.click(rowPoint(kImages, 2));
  EXPECT_EQ(h.gui.shownImageIndex, 2);
  h.imgui.wheel(-100000.0f);
  h.frames(2);
  const ImGuiWindow* list = treeLists()[kImages];
  EXPECT_EQ(list->Scroll.y, list->ScrollMax.y);
  EXPECT_GT(list->Scroll.y, 0.0f);
  const ImVec2 last = rowPoint(kImages, 9999);
  EXPECT_LT(last.y, list->Pos.y + list->Size.y);
  h.click(last);
  EXPECT_EQ(h.gui.shownImageIndex, 9999);
  h.click(rowPoint(kImages, 9996));
  EXPECT_EQ(h.gui.shownImageIndex, 9996);
}

TEST_F(DirectoryTree, TooltipsShowTheNameOnlyAfterTheHoverDelay) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "some folder");
  writeImage(tmp.path() / "one.png", gradientImage(8, 6));
  show(tmp.path());

  auto tooltipShown = [] {
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip != nullptr && tip->Active;
  };
  // The row may carry the cached mark; the tooltip never does.
  auto countLines = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return plain(l) == text; });
  };
  h.imgui.io().DeltaTime = 0.05f;
  for (auto [list, name] :
       {std::pair{kFolders, std::string("some folder")}, std::pair{kImages, std::string("one.png")}}) {
    SCOPED_TRACE(name);
    h.imgui.mouseMove(rowPoint(list, 0));
    h.frames(6);  // 0.3 s
    EXPECT_FALSE(tooltipShown());
    EXPECT_EQ(countLines(treeText(h), name), 1);
    h.frames(3);  // past 0.4 s
    EXPECT_TRUE(tooltipShown());
    EXPECT_EQ(countLines(treeText(h), name), 2);  // the row and its tooltip
    h.imgui.mouseMove(ImVec2(-100, -100));
    h.frames(2);
    EXPECT_FALSE(tooltipShown());
  }
}

// Names holding "##" (which Dear ImGui reads as the start of an ID) are shown
// whole; control characters (a line break) as U+FFFD, so every image row is
// one line high. The rows answer as any other and the file opens by its real
// name.
TEST_F(DirectoryTree, NamesAreShownWholeOnOneLineAndOpenByTheirRealBytes) {
  TempDir tmp;
  for (const char* folder : {"x##y", "##f"}) fs::create_directory(tmp.path() / folder);
  const std::vector<std::string> files = {"##a.png", "b##c.png", "l\nm.png", "t\tu.png", "n.png"};
  for (const std::string& name : files) writeImage(tmp.path() / name, gradientImage(8, 6));
  show(tmp.path());

  std::set<std::string> shown;
  for (const std::string& line : treeText(h)) shown.insert(plain(line));
  for (const char* name : {"x##y", "##f", "##a.png", "b##c.png", "l\xEF\xBF\xBDm.png", "t\xEF\xBF\xBDu.png", "n.png"})
    EXPECT_EQ(shown.count(name), 1u) << name;

  const std::vector<std::string> names = imageNames();
  ASSERT_EQ(names.size(), files.size());
  for (int k = 0; k < static_cast<int>(names.size()); ++k) {
    h.click(rowPoint(kImages, k));
    EXPECT_EQ(h.gui.shownImageIndex, k) << names[static_cast<std::size_t>(k)];
  }
  ASSERT_TRUE(h.showImage(rowOf(names, "l\nm.png")));
  EXPECT_EQ(h.gui.shownImagePath, tmp.path() / "l\nm.png");
  EXPECT_EQ(h.gui.shownImageSize, glm::vec2(8, 6));

  h.doubleClick(rowPoint(kFolders, rowOf(folderNames(), "##f")));
  const std::deque<DirRequest> queued = task().pendingRequests();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(std::get<0>(queued.front()), tmp.path() / "##f/");
}

TEST_F(DirectoryTree, PendingFileSelectionIsAppliedOnceAlsoWhenTheWindowOpensLater) {
  TempDir tmp;
  for (const char* n : {"a.png", "b.png", "c.png", "d.png", "e.png"}) writeImage(tmp.path() / n, gradientImage(8, 6));
  show(tmp.path());
  const std::vector<std::string> names = imageNames();

  // As a "Manage output data" click asks for it.
  ASSERT_TRUE(task().requestDirectoryAndFile(tmp.path(), tmp.path() / names[3]));
  task().runOnePass();
  h.frame();
  EXPECT_EQ(h.gui.shownImageIndex, 3);
  EXPECT_FALSE(selectPending());
  h.gui.shownImageIndex = 1;
  h.frames(3);
  EXPECT_EQ(h.gui.shownImageIndex, 1);

  // With the window collapsed the selection waits for it.
  ImGui::SetWindowCollapsed("Directory tree", true);
  ASSERT_TRUE(task().requestDirectoryAndFile(tmp.path(), tmp.path() / names[2]));
  task().runOnePass();
  h.frames(3);
  EXPECT_EQ(h.gui.shownImageIndex, 1);
  EXPECT_TRUE(selectPending());
  ImGui::SetWindowCollapsed("Directory tree", false);
  h.frame();
  EXPECT_EQ(h.gui.shownImageIndex, 2);
  EXPECT_FALSE(selectPending());
}

// However short the window, "Folders" and "Images" keep three rows each, one
// below the other; the window scrolls to them.
TEST_F(DirectoryTreeTall, ListsNeverGetLessThanThreeRows) {
  const auto listOf = [](int scope) -> ImGuiWindow* {
    const ImGuiID id = ImHashStr("", 0, ImHashData(&scope, sizeof(scope), treeWindow()->ID));
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->ParentWindow == treeWindow() && w->ChildId == id && w->Active) return w;
    return nullptr;
  };
  const float threeRows = 3 * ImGui::GetTextLineHeightWithSpacing() + 2 * ImGui::GetStyle().FramePadding.y;
  for (float windowHeight : {330.0f, 260.0f}) {
    SCOPED_TRACE(windowHeight);
    h.moveByTitle("Directory tree", ImVec2(500, 0));  // out of its column
    ImGui::SetWindowSize("Directory tree", ImVec2(300, windowHeight));
    ImGui::SetScrollY(treeWindow(), 0);
    h.frames(2);
    ImGuiWindow* folders = listOf(-2);
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->Size.y, threeRows);
    const float foldersBottom = folders->Pos.y + folders->Size.y + treeWindow()->Scroll.y;
    EXPECT_GT(treeWindow()->ScrollMax.y, 0.0f);
    // Scrolled to its end, the window shows "Images" whole below "Folders".
    ImGui::SetScrollY(treeWindow(), treeWindow()->ScrollMax.y);
    h.frames(2);
    ImGuiWindow* images = listOf(3);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->Size.y, threeRows);
    EXPECT_GT(images->Pos.y + treeWindow()->Scroll.y, foldersBottom);
    EXPECT_LE(images->Pos.y + images->Size.y, treeWindow()->InnerRect.Max.y + 0.5f);
  }
}

TEST_F(DirectoryTreeTall, DriveListIsFivePercentOfTheWindowButAtLeastFiftyPixels) {
  const std::vector<std::pair<float, float>> cases = {{600, 50}, {1000, 50}, {1200, 60}, {2000, 100}};
  // Dragged out of its column, so that it keeps any height (once: two drags
  // of its title bar in quick succession are a double click, which docks it).
  h.moveByTitle("Directory tree", ImVec2(500, 0));
  for (auto [windowHeight, listHeight] : cases) {
    SCOPED_TRACE(windowHeight);
    ImGui::SetWindowSize("Directory tree", ImVec2(300, windowHeight));
    h.frames(2);
    const std::vector<ImGuiWindow*> lists = treeLists();
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[kDrives]->Size.y, listHeight);
    // Folders and images share what is left below.
    EXPECT_EQ(lists[kFolders]->Size.y, lists[kImages]->Size.y);
    EXPECT_GT(lists[kImages]->Size.y, 50.0f);
  }
}

namespace {

ImVec2 navigationButton(int i) {
  ImGuiWindow* w = ImGui::FindWindowByName("Navigation");
  return ImVec2(w->DC.CursorStartPos.x + i * (150 + GImGui->Style.ItemSpacing.x) + 75, w->DC.CursorStartPos.y + 12);
}

}  // namespace

TEST_F(DirectoryTree, PreviousAndNextImageClampAtBothEnds) {
  TempDir tmp;
  for (const char* n : {"a.png", "b.png", "c.png"}) writeImage(tmp.path() / n, gradientImage(8, 6));
  TempDir empty;
  struct Case {
    const fs::path* dir;
    int start;
    int button;  // 0 previous, 1 next
    int expected;
  };
  const std::vector<Case> cases = {{&tmp.path(), 0, 0, 0}, {&tmp.path(), 1, 0, 0},   {&tmp.path(), 1, 1, 2},
                                   {&tmp.path(), 2, 1, 2}, {&empty.path(), 0, 1, 0}, {&empty.path(), 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir->native() << " start " << c.start << " button " << c.button);
    if (listedDir() != *c.dir) show(*c.dir);
    h.gui.shownImageIndex = c.start;
    h.click(navigationButton(c.button));
    EXPECT_EQ(h.gui.shownImageIndex, c.expected);
  }
}
