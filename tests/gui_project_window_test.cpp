// "Manage output data" driven as a user would, in the whole program without a
// window, with the file dialogs answered by the test.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "images/files_and_dirs_task.h"
#include "images_test_util.h"
#include "model/binary_format.h"
#include "platform/file_dialog.h"
#include "support/core_harness.h"
#include "support/imgui_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace fs = std::filesystem;

namespace {

const char kTitle[] = "Manage output data";
const std::string kWindowHelp =
    "This list shows how many selections and ratios/distances was collected from multiple images. "
    "Beware, most recent items added are not necessarily appearing on the end of this table. ";
const std::string kRowHelp = "Single left mouse button to show it. Right mouse double click, on item to remove it. ";

// Answers the dialogs from a script and records how they were asked.
class ScriptedDialogs : public FileDialogProvider {
 public:
  struct Answer {
    nfdresult_t result;
    std::string path;
    std::string error;
  };
  struct Call {
    bool save;
    std::string filterList;
    bool defaultPathGiven;
  };

  void answer(nfdresult_t result, std::string path = {}, std::string error = {}) {
    answers.push_back({result, std::move(path), std::move(error)});
  }

  nfdresult_t openDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) override {
    return next(false, filterList, defaultPath, outPath);
  }
  nfdresult_t saveDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) override {
    return next(true, filterList, defaultPath, outPath);
  }
  const char* getError() override { return error.c_str(); }
  void recordSavedFile(const nfdchar_t* path) override { recorded.push_back(path); }

  std::deque<Answer> answers;
  std::vector<Call> calls;
  std::vector<std::string> recorded;  // files reported as saved

 private:
  nfdresult_t next(bool save, const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) {
    calls.push_back({save, filterList != nullptr ? filterList : "", defaultPath != nullptr});
    if (answers.empty()) {
      ADD_FAILURE() << "a dialog was opened that the test did not expect";
      return NFD_CANCEL;
    }
    const Answer a = answers.front();
    answers.pop_front();
    error = a.error;
    if (a.result == NFD_OKAY) {
      *outPath = static_cast<nfdchar_t*>(std::malloc(a.path.size() + 1));
      std::memcpy(*outPath, a.path.c_str(), a.path.size() + 1);
    }
    return a.result;
  }

  std::string error;
};

Selection rect(float x, float y, float w, float h, Labels labels = {}) {
  return Selection{glm::vec2(x, y), glm::vec2(w, h), std::move(labels)};
}

// An image's marks with the given numbers of each kind.
ImageAnnotations marks(int s, int r, int v, int pt, int pg) {
  ImageAnnotations m;
  for (int i = 0; i < s; ++i) std::get<kSelections>(m).push_back(rect(1.0f + i, 2, 30, 40, {"kot"}));
  for (int i = 0; i < r; ++i)
    std::get<kRatios>(m).push_back(
        {{Segment{glm::vec2(0, i), glm::vec2(5, 5)}, Segment{glm::vec2(1, 1), glm::vec2(2, 9)}}, {"pies"}});
  for (int i = 0; i < v; ++i) std::get<kVectors>(m).push_back({Segment{glm::vec2(i, 0), glm::vec2(3, 4)}, {}});
  for (int i = 0; i < pt; ++i) std::get<kPoints>(m).push_back({glm::vec2(7, i), {"ptak", "wilk"}});
  for (int i = 0; i < pg; ++i)
    std::get<kPolygons>(m).push_back({{glm::vec2(0, 0), glm::vec2(9, i), glm::vec2(4, 8)}, {"kot"}});
  return m;
}

// The shown image's five lists, for comparing before and after.
struct ShownLists {
  std::vector<Selection> selections;
  std::vector<RatioSelection> ratios;
  std::vector<VectorSelection> vectors;
  std::vector<PointSelection> points;
  std::vector<PolygonSelection> polygons;
  bool operator==(const ShownLists&) const = default;
};

class ProjectWindow : public ::testing::Test {
 protected:
  ProjectWindow() {
    gui.fileDialogs = &dialogs;
    // The image window would follow the listing and replace the state these
    // tests set up by hand; the directory tree takes the file hand-over.
    h.drawWindows = [this] {
      gui.drawDirectoryTreeWindow(&h.core.filesAndDirs, &h.core.textureCache, &cfg);
      gui.drawManageOutputDataWindow(&cfg, &h.core.filesAndDirs);
    };
    h.frame();
    // Room for the rows, and in front of its neighbours.
    h.moveByTitle(kTitle, ImVec2(900, 20));
    ImGui::SetWindowSize(kTitle, ImVec2(370, 600));
    ImGui::SetWindowFocus(kTitle);
    h.frame();
  }

  static ImGuiWindow* window() { return ImGui::FindWindowByName(kTitle); }

  // The centre of the index-th button (each stands on a line of its own).
  static ImVec2 button(int index, const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 start = window()->DC.CursorStartPos;
    const float height = ImGui::GetFrameHeight();
    return ImVec2(start.x + style.FramePadding.x + ImGui::CalcTextSize(label).x * 0.5f,
                  start.y + static_cast<float>(index) * (height + style.ItemSpacing.y) + height * 0.5f);
  }
  static ImVec2 removeAllButton() { return button(0, "Remove all items"); }
  static ImVec2 saveButton() { return button(1, "Save"); }
  static ImVec2 mergeButton() { return button(2, "Load and merge"); }
  static ImVec2 clearAndLoadButton() { return button(3, "Clear and Load"); }

  // A point on the i-th row of the list.
  static ImVec2 row(int i) {
    ImGuiWindow* list = window()->DC.ChildWindows[0];
    const ImVec2 start = list->DC.CursorStartPos;
    return ImVec2(start.x + 40.0f, start.y + static_cast<float>(i) * ImGui::GetTextLineHeightWithSpacing() +
                                       ImGui::GetTextLineHeight() * 0.5f);
  }

  // The row texts shown in the list, top to bottom: a frame of this window
  // alone, its text as Dear ImGui logs it (the log ends at the window's End).
  std::vector<std::string> rowTexts() {
    std::string text;
    h.imgui.frame([&] {
      dockSpaceOverMainViewport();
      text = loggedText([&] { gui.drawManageOutputDataWindow(&cfg, &h.core.filesAndDirs); });
    });
    // The other windows, left out of that frame, take the focus as they
    // reappear: bring this one to the front again.
    h.frame();
    ImGui::SetWindowFocus(kTitle);
    h.frame();
    std::vector<std::string> rows;
    for (const std::string& l : lines(text))
      if (l.find(" R @ ") != std::string::npos) rows.push_back(l.substr(l.find_first_not_of(' ')));
    return rows;
  }

  ShownLists shownLists() const {
    return {gui.selections, gui.ratios, gui.vectors, gui.points, gui.polygons};
  }

  // A small project of two images in tmp/img (files that exist, so a saved
  // project finds them again), the first one shown.
  void makeProject() {
    imageDir = tmp.path() / "img";
    fs::create_directories(imageDir);
    imageA = imageDir / "a.png";
    imageB = imageDir / "b.png";
    writeImage(imageA, gradientImage(40, 30));
    writeImage(imageB, gradientImage(20, 50));
    gui.annotatedFiles[imageA] = marks(2, 1, 1, 2, 1);
    gui.annotatedFiles[imageB] = marks(3, 0, 0, 0, 0);
    gui.shownImagePath = imageA;
    gui.reloadCurrentImageAnnotations();
    gui.recountSelections();
    cfg.currentInputDirectory = imageDir;
    cfg.outputResolution[0] = 64;
    cfg.angleMode = 1;
    std::memset(cfg.outputPrefix, 0, sizeof cfg.outputPrefix);
    std::strcpy(cfg.outputPrefix, "abc");
  }

  // Saves through the window to tmp/<name>.orv and checks it worked.
  void saveAs(const std::string& name) {
    dialogs.answer(NFD_OKAY, (tmp.path() / name).string());
    h.click(saveButton());
    ASSERT_TRUE(fs::is_regular_file(tmp.path() / (name + ".orv")));
  }

  TempDir tmp;
  ScriptedDialogs dialogs;
  CoreHarness h;
  GuiWindows& gui = h.gui;
  ExportConfig& cfg = h.core.exportConfig;
  fs::path imageDir, imageA, imageB;
};

TEST_F(ProjectWindow, SaveThenClearAndLoadRestoresEveryMarkAndSetting) {
  // The typed name gets ".orv" only when it does not end with it already.
  for (const std::string typed : {"data", "data.orv"}) {
    SCOPED_TRACE(typed);
    gui.annotatedFiles.clear();
    makeProject();
    const ETMap savedFiles = gui.annotatedFiles;
    const ExportConfig savedCfg = cfg;
    const ShownLists savedLists = shownLists();
    const fs::path file = tmp.path() / "data.orv";
    fs::remove(file);

    LogCapture log;
    const std::string chosen = (tmp.path() / typed).string();
    dialogs.answer(NFD_OKAY, chosen);
    h.click(saveButton());
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(fs::exists(tmp.path() / "data.orv.orv"));
    EXPECT_EQ(log.matching({"Success!", chosen}), (std::vector<std::string>{"Success!", chosen, chosen}));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].save);
    EXPECT_EQ(dialogs.calls[0].filterList, "orv");
    EXPECT_FALSE(dialogs.calls[0].defaultPathGiven);
    dialogs.calls.clear();
    // The file written is what goes to the recently used files.
    EXPECT_EQ(dialogs.recorded, std::vector<std::string>{file.string()});
    dialogs.recorded.clear();

    // Everything in memory changes, then the project comes back whole.
    h.click(removeAllButton());
    EXPECT_TRUE(gui.annotatedFiles.empty());
    cfg.outputResolution[0] = 500;
    std::strcpy(cfg.outputPrefix, "other");
    log.clear();
    dialogs.answer(NFD_OKAY, file.string());
    h.click(clearAndLoadButton());
    EXPECT_EQ(gui.annotatedFiles, savedFiles);
    EXPECT_TRUE(cfg == savedCfg);
    EXPECT_EQ(shownLists(), savedLists);
    EXPECT_EQ(gui.selectionSum, 5u);
    // The path, the loader's lines, and "Success!" only once it loaded.
    EXPECT_EQ(log.matching({"Success!", file.string()}),
              (std::vector<std::string>{file.string(), "Success!", file.string()}));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_FALSE(dialogs.calls[0].save);
    EXPECT_EQ(dialogs.calls[0].filterList, "orv");
    dialogs.calls.clear();
  }
}

TEST_F(ProjectWindow, LoadAndMergeAddsOnlyWhatIsNewAndShowsTheProjectsDirectory) {
  makeProject();
  saveAs("p");
  const fs::path file = tmp.path() / "p.orv";
  const ImageAnnotations savedA = gui.annotatedFiles[imageA];
  const ImageAnnotations savedB = gui.annotatedFiles[imageB];
  const Selection r0 = std::get<kSelections>(savedA)[0];
  const Selection r1 = std::get<kSelections>(savedA)[1];

  // In memory: image A's first rectangle with one label more, image B gone,
  // and the browser somewhere else.
  Selection relabelled = r0;
  std::get<2>(relabelled).push_back("pies");
  std::get<kSelections>(gui.annotatedFiles[imageA]) = {relabelled};
  gui.annotatedFiles.erase(imageB);
  gui.reloadCurrentImageAnnotations();
  cfg.currentInputDirectory.clear();

  ETMap expected;
  expected[imageA] = savedA;
  std::get<kSelections>(expected[imageA]) = {relabelled, r0, r1};
  expected[imageB] = savedB;

  LogCapture log;
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    dialogs.answer(NFD_OKAY, file.string());
    h.click(mergeButton());
    EXPECT_EQ(gui.annotatedFiles, expected);
  }
  EXPECT_EQ(gui.selections, std::get<kSelections>(expected[imageA]));
  EXPECT_EQ(gui.selectionSum, 6u);
  EXPECT_EQ(cfg.currentInputDirectory, imageDir);
  EXPECT_EQ(log.countPrefix(file.string()), 2u);
  EXPECT_FALSE(log.has("Success!"));

  // The browser goes to the project's input directory.
  SharedDirData shared = h.core.filesAndDirs.getSharedData();
  EXPECT_TRUE(h.frameUntil([&] {
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    std::error_code ec;
    return fs::equivalent(*std::get<1>(shared), imageDir, ec);
  }));
}

// Marks saved while their images were away (an unplugged drive, a renamed
// folder) come back with the images. An image never read is found by its
// saved path alone; one read by an earlier save keeps its size and digest
// and is found by them wherever the load looks, moved or not. An image that
// stays away is named and counted, never passed over with "Success!".
TEST_F(ProjectWindow, MarksSavedWhileTheirImagesAreAwayComeBackWithThem) {
  makeProject();
  const fs::path away = tmp.path() / "away";
  const fs::path elsewhere = tmp.path() / "elsewhere";
  const auto load = [&](const std::string& name, const fs::path& base, bool replace) {
    cfg.currentInputDirectory = base;
    dialogs.answer(NFD_OKAY, (tmp.path() / (name + ".orv")).string());
    h.click(replace ? clearAndLoadButton() : mergeButton());
  };
  const auto keysAt = [&](const fs::path& dir) {
    std::vector<fs::path> keys;
    for (const auto& [key, m] : gui.annotatedFiles) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys == std::vector<fs::path>{dir / "a.png", dir / "b.png"};
  };
  const std::string unread = ": no such file; stored without its digest";
  const std::string kept = ": no such file; stored with the size and digest it had when last read";
  const std::string byPath = "matched by its saved path alone (stored without a digest): ";
  const std::string fileP = (tmp.path() / "p.orv").string();

  // Never read: the folder goes away, the project is saved, the folder comes back.
  const ETMap annotated = gui.annotatedFiles;
  fs::rename(imageDir, away);
  {
    LogCapture log;
    saveAs("p");
    EXPECT_EQ(log.matching({"makeFileInfo", "Success!"}),
              (std::vector<std::string>{"makeFileInfo: " + imageA.string() + unread,
                                        "makeFileInfo: " + imageB.string() + unread, "Success!"}));
  }
  fs::rename(away, imageDir);
  {
    LogCapture log;
    load("p", elsewhere, true);
    EXPECT_EQ(gui.annotatedFiles, annotated);
    EXPECT_EQ(log.matching({"matched", "Success!", fileP}),
              (std::vector<std::string>{fileP, byPath + imageA.string(), byPath + imageB.string(), "Success!",
                                        fileP}));
  }

  // Only its saved path finds such an image: moved, it stays behind,
  // named and counted, by either load.
  fs::create_directories(elsewhere);
  fs::rename(imageB, elsewhere / "b.png");
  const std::string counted = "Loaded, but 1 of 2 images was not found (named above); their marks were left out.";
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "Clear and Load" : "Load and merge");
    gui.annotatedFiles.clear();
    LogCapture log;
    load("p", elsewhere, replace);
    EXPECT_EQ(gui.annotatedFiles.count(imageA), 1u);
    EXPECT_EQ(gui.annotatedFiles.size(), 1u);
    // The directory reader the load starts logs from its own thread, so
    // only the load's own lines are compared, in their order.
    std::vector<std::string> expected = {fileP, "file not found: b.png", counted};
    if (replace) expected.push_back(fileP);
    EXPECT_EQ(log.matching({fileP, "file not found", "Loaded, but", "Success!"}), expected);
  }
  fs::rename(elsewhere / "b.png", imageB);

  // Read by a save, then edited: the identity stays with the marks while
  // the folder is away, and finds the images in the folder they were moved
  // to, or back where they were.
  gui.annotatedFiles = annotated;
  gui.shownImagePath = imageA;
  gui.reloadCurrentImageAnnotations();
  saveAs("q");
  gui.selections.push_back(rect(5, 6, 7, 8, {"nowy"}));
  gui.commitCurrentImageAnnotations();
  const ETMap edited = gui.annotatedFiles;
  fs::rename(imageDir, away);
  {
    LogCapture log;
    saveAs("r");
    EXPECT_EQ(log.matching({"makeFileInfo", "Success!"}),
              (std::vector<std::string>{"makeFileInfo: " + imageA.string() + kept,
                                        "makeFileInfo: " + imageB.string() + kept, "Success!"}));
  }
  const auto sameMarks = [&](const fs::path& dir) {
    for (const auto& [key, m] : edited)
      if (!(gui.annotatedFiles.at(dir / key.filename()) == m)) return false;
    return true;
  };
  {
    LogCapture log;
    load("r", away, true);
    ASSERT_TRUE(keysAt(away));
    EXPECT_TRUE(sameMarks(away));
    EXPECT_TRUE(log.has("Success!"));
  }
  fs::rename(away, imageDir);
  {
    LogCapture log;
    load("r", elsewhere, true);
    ASSERT_TRUE(keysAt(imageDir));
    EXPECT_EQ(gui.annotatedFiles, edited);
    EXPECT_TRUE(log.has("Success!"));
  }
}

// A project from anyone can name any file of the user. Stored without a digest
// (as a project saved while its images were away holds them), such an entry
// is taken only where a picture is: "Clear and Load" leaves the marks on a
// text file out, says so, and the export that follows copies none of it.
TEST_F(ProjectWindow, AProjectCannotHaveTheExportCopyAFileThatIsNoPicture) {
  makeProject();
  const fs::path home = tmp.path() / "home";
  const fs::path secret = home / "secret";
  const fs::path textNamedPng = home / "notes.png";
  const fs::path out = tmp.path() / "out";
  fs::create_directories(out);
  const std::string secretBytes = "password=hunter2\n";
  gui.annotatedFiles.erase(imageB);
  gui.annotatedFiles[secret] = marks(1, 0, 0, 0, 0);
  gui.annotatedFiles[textNamedPng] = marks(0, 0, 0, 1, 0);
  cfg.currentOutputDirectory = out;
  cfg.enterOutputDirAfterExport = false;
  cfg.copyInputImages = true;
  std::strcpy(cfg.outputPrefix, "job");
  const fs::path project = tmp.path() / "gift.orv";
  {
    LogCapture quiet;  // the two files do not exist yet: stored without digests
    ASSERT_TRUE(BinaryFormat::saveToFile(project, Document{gui.annotatedFiles, cfg}));
  }
  writeFile(secret, secretBytes);
  writeFile(textNamedPng, secretBytes);
  h.click(removeAllButton());

  LogCapture log;
  dialogs.answer(NFD_OKAY, project.string());
  h.click(clearAndLoadButton());
  EXPECT_EQ(gui.annotatedFiles.size(), 1u);
  EXPECT_EQ(gui.annotatedFiles.count(imageA), 1u);
  const std::string notTaken =
      "not taken by its saved path alone (stored without a digest), not a picture this program can read: ";
  EXPECT_EQ(log.matching({"not taken", "file not found: ", "Loaded, but", "Success!"}),
            (std::vector<std::string>{notTaken + textNamedPng.string(), "file not found: notes.png",
                                      notTaken + secret.string(), "file not found: secret",
                                      "Loaded, but 2 of 3 images were not found (named above); their marks were "
                                      "left out."}));

  // "Export", pressed where the window shows its help text.
  const char* const kExportWindow = "Post processing & output";
  h.drawWindows = [this] { gui.drawPostProcessingWindow(&cfg, &h.core.exporter, h.core.exporter.getProgress()); };
  h.frame();
  h.moveByTitle(kExportWindow, ImVec2(100, 40));
  ImGui::SetWindowSize(kExportWindow, ImVec2(600, 650));
  h.frame();
  const ImGuiWindow* w = ImGui::FindWindowByName(kExportWindow);
  ASSERT_NE(w, nullptr);
  ImVec2 exportButton(-1, -1);
  for (float y = w->Pos.y + ImGui::GetFrameHeight(); y < w->Pos.y + w->Size.y && exportButton.y < 0; y += 2) {
    h.imgui.mouseMove(ImVec2(w->Pos.x + 20, y));
    h.frame();
    if (gui.description == "Press this button to export images and CSV files according to settings. ")
      exportButton = ImVec2(w->Pos.x + 20, y);
  }
  ASSERT_GE(exportButton.y, 0.0f) << "no Export button";
  h.click(exportButton);
  // Until the job ends: whole, or with the line that says it ended short.
  ASSERT_TRUE(h.frameUntil(
      [&] { return *h.core.exporter.getProgress() == 1.0f || log.contains("ExporterTask::saveData: export "); },
      std::chrono::minutes(5)));
  EXPECT_EQ(*h.core.exporter.getProgress(), 1.0f);

  // The picture was copied; nothing the export wrote holds the text's bytes.
  EXPECT_EQ(readFile(out / "job" / "InputImages" / "a.png"), readFile(imageA));
  std::size_t written = 0;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    ++written;
    EXPECT_EQ(readFile(e.path()).find("hunter2"), std::string::npos) << e.path();
    EXPECT_NE(e.path().filename(), "secret");
    EXPECT_NE(e.path().filename(), "notes.png");
  }
  EXPECT_GT(written, 1u);
}

// A load that does not happen or fails leaves the project exactly as it was:
// the images, the shown image's lists and the export settings.
TEST_F(ProjectWindow, ALoadThatFailsChangesNothing) {
  makeProject();
  saveAs("good");
  const std::string good = readFile(tmp.path() / "good.orv");
  writeFile(tmp.path() / "foreign.orv", "PK\x03\x04 this is a zip archive, not a project");
  writeFile(tmp.path() / "cut.orv", good.substr(0, good.size() - 40));
  ASSERT_EQ(good[21], 2) << "a project of two images";
  std::string lowered = good;
  lowered[21] = static_cast<char>(lowered[21] - 1);  // the image count's last byte: 2 images said 1
  writeFile(tmp.path() / "lowered.orv", lowered);
  writeFile(tmp.path() / "trailing.orv", good + std::string(5000, 'j'));
  writeFile(tmp.path() / "empty.orv", "");
  fs::create_directories(tmp.path() / "folder.orv");
  const std::string kFailed = "BinaryFormat::loadFromStream failed: ";

  struct Case {
    const char* name;
    nfdresult_t result;
    std::string path;
    std::string error;
    std::string line;  // a line the console must show
  };
  const std::vector<Case> cases = {
      {"cancel", NFD_CANCEL, "", "", "User pressed cancel."},
      {"dialog error", NFD_ERROR, "", "no display", "Error: no display"},
      {"foreign file", NFD_OKAY, "foreign.orv", "", kFailed},
      {"cut short", NFD_OKAY, "cut.orv", "", kFailed},
      {"image count lowered", NFD_OKAY, "lowered.orv", "", kFailed},
      {"bytes after the settings", NFD_OKAY, "trailing.orv", "", kFailed},
      {"empty file", NFD_OKAY, "empty.orv", "", kFailed},
      {"a folder", NFD_OKAY, "folder.orv", "", kFailed},
  };
  // Both loads, after the selection of the shown image changed in memory.
  gui.selectedSelection = 1;
  const ETMap files = gui.annotatedFiles;
  const ShownLists lists = shownLists();
  const ExportConfig settings = cfg;
  for (const bool clearFirst : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(clearFirst ? "Clear and Load, " : "Load and merge, ") + c.name);
      LogCapture log;
      dialogs.answer(c.result, c.path.empty() ? "" : (tmp.path() / c.path).string(), c.error);
      h.click(clearFirst ? clearAndLoadButton() : mergeButton());
      EXPECT_TRUE(dialogs.answers.empty());
      EXPECT_EQ(gui.annotatedFiles, files);
      EXPECT_EQ(shownLists(), lists);
      EXPECT_TRUE(cfg == settings);
      EXPECT_EQ(gui.selectedSelection, 1);
      EXPECT_EQ(gui.selectionSum, 5u);
      EXPECT_FALSE(log.has("Success!"));
      EXPECT_EQ(log.countPrefix(c.line), 1u) << ::testing::PrintToString(log.lines());
    }
  }
}

// A save that fails says so, never "Success!", and leaves any old file as it was.
TEST_F(ProjectWindow, ASaveThatFailsSaysSoAndKeepsTheOldFile) {
  for (int i = 0; i < 50; ++i)  // big enough to pass the size limit below
    gui.annotatedFiles[tmp.path() / ("missing" + std::to_string(i) + ".png")] = marks(20, 0, 0, 0, 0);
  writeFile(tmp.path() / "old.orv", "old project");
  fs::create_directories(tmp.path() / "folder.orv");

  struct Case {
    const char* name;
    std::string chosen;
    fs::path kept;          // a file or folder that must survive
    rlim_t fileSizeLimit;   // 0: none
  };
  const std::vector<Case> cases = {
      {"missing folder", "no/such/folder/p", tmp.path() / "old.orv", 0},
      {"a folder of that name", "folder", tmp.path() / "folder.orv", 0},
      {"disk full over an old project", "old", tmp.path() / "old.orv", 1000},
  };
  const ETMap files = gui.annotatedFiles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const std::string chosen = (tmp.path() / c.chosen).string();
    dialogs.answer(NFD_OKAY, chosen);
    h.imgui.mouseMove(saveButton());
    h.frame();
    h.imgui.mouseButton(0, true);
    h.frame();
    h.imgui.mouseButton(0, false);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.fileSizeLimit != 0) {
      rlimit small = before;
      small.rlim_cur = c.fileSizeLimit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    h.frame();  // the release presses the button: the save runs here
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(dialogs.answers.empty());
    EXPECT_FALSE(log.has("Success!"));
    EXPECT_TRUE(log.has("Error: the project was not saved to " + chosen + ".orv"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(readFile(tmp.path() / "old.orv"), "old project");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "folder.orv"));
    EXPECT_TRUE(fs::exists(c.kept));
    EXPECT_EQ(gui.annotatedFiles, files);
    EXPECT_TRUE(dialogs.recorded.empty()) << "a file not written was recorded as saved";
  }
  // Nothing but what was there before is left behind.
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<fs::path>{"folder.orv", "old.orv"}));
}

// A chosen path that is not UTF-8 is said so and still used by its real bytes.
TEST_F(ProjectWindow, APathThatIsNotUtf8IsUsedAsItIs) {
  makeProject();
  const ETMap files = gui.annotatedFiles;
  const std::string chosen = (tmp.path() / "bad\xFF").string();
  LogCapture log;
  dialogs.answer(NFD_OKAY, chosen);
  h.click(saveButton());
  EXPECT_TRUE(fs::is_regular_file(chosen + ".orv"));
  EXPECT_EQ(log.countPrefix("The chosen path is not valid UTF-8"), 1u);
  const std::string shown = (tmp.path() / "bad\xEF\xBF\xBD").string();
  EXPECT_EQ(log.matching({"Success!", shown}), (std::vector<std::string>{"Success!", shown, shown}));

  h.click(removeAllButton());
  dialogs.answer(NFD_OKAY, chosen + ".orv");
  h.click(clearAndLoadButton());
  EXPECT_EQ(gui.annotatedFiles, files);
}

TEST_F(ProjectWindow, RemoveAllItemsEmptiesTheProject) {
  makeProject();
  gui.selectedSelection = 1;
  gui.selectedPoint = 0;
  h.click(removeAllButton());
  EXPECT_TRUE(gui.annotatedFiles.empty());
  EXPECT_EQ(shownLists(), ShownLists{});
  EXPECT_EQ(gui.selectedSelection, -1);
  EXPECT_EQ(gui.selectedPoint, -1);
  EXPECT_EQ(gui.selectionSum, 0u);
  EXPECT_TRUE(rowTexts().empty());
}

TEST_F(ProjectWindow, RowsShowTheCountsOfEachImageInPathOrder) {
  gui.annotatedFiles["/data/set/name.jpg"] = marks(3, 2, 1, 0, 0);
  gui.annotatedFiles["/data/a b/z.png"] = marks(0, 0, 0, 4, 2);
  gui.annotatedFiles["/data/odd\xFF.png"] = marks(1, 0, 0, 0, 0);
  gui.annotatedFiles["/data/set/A.png"] = marks(0, 10, 0, 0, 0);
  // Shown whole ("##" is not an ID here) and on one line.
  gui.annotatedFiles["/data/##a.png"] = marks(1, 0, 0, 0, 0);
  gui.annotatedFiles["/data/x\ny.png"] = marks(0, 0, 0, 1, 0);
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{
                            "1 S + 0 PT + 0 V + 0 PG + 0 R @ ##a.png",
                            "0 S + 4 PT + 0 V + 2 PG + 0 R @ z.png",
                            "1 S + 0 PT + 0 V + 0 PG + 0 R @ odd\xEF\xBF\xBD.png",
                            "0 S + 0 PT + 0 V + 0 PG + 10 R @ A.png",
                            "3 S + 0 PT + 1 V + 0 PG + 2 R @ name.jpg",
                            "0 S + 1 PT + 0 V + 0 PG + 0 R @ x\xEF\xBF\xBDy.png",
                        }));
}

// A row cut by the list's edge shows the whole row in a tooltip while it is
// hovered; a row that fits shows none.
TEST_F(ProjectWindow, ARowCutByTheListShowsItWholeInATooltip) {
  const std::string name = std::string(80, 'n') + ".png";
  gui.annotatedFiles["/d/" + name] = marks(1, 0, 0, 0, 0);
  gui.annotatedFiles["/d/z.png"] = marks(1, 0, 0, 0, 0);
  h.frames(2);
  const auto tooltipWidth = [&](int i) {
    h.imgui.mouseMove(row(i));
    h.frames(2);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip != nullptr && tip->Active ? tip->ContentSize.x : 0.0f;
  };
  EXPECT_GE(tooltipWidth(0), ImGui::CalcTextSize(("1 S + 0 PT + 0 V + 0 PG + 0 R @ " + name).c_str()).x);
  EXPECT_EQ(tooltipWidth(1), 0.0f);
}

// The rows are kept between frames: they must follow every change of the map.
TEST_F(ProjectWindow, RowsFollowTheMap) {
  gui.annotatedFiles["/d/a.png"] = marks(1, 0, 0, 0, 0);
  gui.annotatedFiles["/d/b.png"] = marks(1, 0, 0, 0, 0);
  EXPECT_EQ(rowTexts().size(), 2u);

  // A new count shows at once.
  std::get<kSelections>(gui.annotatedFiles["/d/a.png"]).push_back(rect(0, 0, 1, 1));
  // An image added by a window through the shared operations.
  gui.shownImagePath = "/d/c.png";
  gui.points = {{glm::vec2(1, 1), {}}};
  gui.commitCurrentImageAnnotations();
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"2 S + 0 PT + 0 V + 0 PG + 0 R @ a.png",
                                                  "1 S + 0 PT + 0 V + 0 PG + 0 R @ b.png",
                                                  "0 S + 1 PT + 0 V + 0 PG + 0 R @ c.png"}));

  // One image replaced by another, announced.
  gui.annotatedFiles.erase("/d/b.png");
  gui.annotatedFiles["/d/e.png"] = marks(0, 0, 1, 0, 0);
  gui.annotatedFilesChanged();
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"2 S + 0 PT + 0 V + 0 PG + 0 R @ a.png",
                                                  "0 S + 1 PT + 0 V + 0 PG + 0 R @ c.png",
                                                  "0 S + 0 PT + 1 V + 0 PG + 0 R @ e.png"}));

  // The same without the announcement: the stale row is noticed.
  gui.annotatedFiles.erase("/d/e.png");
  gui.annotatedFiles["/d/f.png"] = marks(0, 0, 0, 0, 1);
  rowTexts();
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"2 S + 0 PT + 0 V + 0 PG + 0 R @ a.png",
                                                  "0 S + 1 PT + 0 V + 0 PG + 0 R @ c.png",
                                                  "0 S + 0 PT + 0 V + 1 PG + 0 R @ f.png"}));
}

// The rows follow a change of the map's keys by the key alone: an image
// that gets its first mark or loses its last, the images an auto-select
// result adds (few or many at once), and more changes between two frames than
// are worth following one by one.
TEST_F(ProjectWindow, RowsFollowEachImageThatCameOrWent) {
  const auto rowNames = [&] {
    h.frame();
    std::vector<std::string> names;
    for (const auto& p : gui.annotatedRows) names.push_back(p->filename().string());
    return names;
  };
  const auto commit = [&](const fs::path& image, int selections) {
    gui.shownImagePath = image;
    gui.clearMarks();
    for (int i = 0; i < selections; ++i) gui.selections.push_back(rect(1, 2, 3, 4));
    gui.commitCurrentImageAnnotations();
  };
  gui.annotatedFiles["/d/b.png"] = marks(1, 0, 0, 0, 0);
  gui.annotatedFiles["/d/d.png"] = marks(1, 0, 0, 0, 0);
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"b.png", "d.png"}));

  commit("/d/c.png", 2);
  commit("/d/a.png", 1);
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"1 S + 0 PT + 0 V + 0 PG + 0 R @ a.png",
                                                  "1 S + 0 PT + 0 V + 0 PG + 0 R @ b.png",
                                                  "2 S + 0 PT + 0 V + 0 PG + 0 R @ c.png",
                                                  "1 S + 0 PT + 0 V + 0 PG + 0 R @ d.png"}));
  commit("/d/b.png", 0);
  commit("/d/a.png", 0);
  commit("/d/x.png", 0);  // never had a mark
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"c.png", "d.png"}));

  // Auto-select results, merged by Core::update: ten new images at once, then
  // two new ones among images already listed.
  const fs::path dir = tmp.path() / "auto";
  fs::create_directories(dir);
  for (int i = 0; i < 20; i += 2) writeImage(dir / fmt::format("i{:02}.png", i), gradientImage(20, 10));
  auto* pixel = static_cast<AutoSelectModeUniformRandomAbsolute*>(h.core.autoSelectModes[0]);
  pixel->setMinMaxWH({2, 2}, {5, 5});
  h.core.autoSelectTask.addJob({dir, false, 1, pixel->copyForJob(), 1});
  ASSERT_TRUE(h.frameUntil([&] { return gui.annotatedFiles.size() == 12; }));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"c.png", "d.png", "i00.png", "i02.png", "i04.png", "i06.png",
                                                  "i08.png", "i10.png", "i12.png", "i14.png", "i16.png",
                                                  "i18.png"}));
  writeImage(dir / "i05.png", gradientImage(20, 10));
  writeImage(dir / "i11.png", gradientImage(20, 10));
  h.core.autoSelectTask.addJob({dir, false, 1, pixel->copyForJob(), 1});
  ASSERT_TRUE(h.frameUntil([&] { return gui.annotatedFiles.size() == 14; }));
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"c.png", "d.png", "i00.png", "i02.png", "i04.png", "i05.png",
                                                  "i06.png", "i08.png", "i10.png", "i11.png", "i12.png",
                                                  "i14.png", "i16.png", "i18.png"}));
  EXPECT_EQ(std::get<kSelections>(gui.annotatedFiles.at(dir / "i00.png")).size(), 2u);

  // A hundred images come between two frames, then every other one goes.
  std::vector<std::string> expected = rowNames();
  for (int i = 99; i >= 0; --i) commit(fmt::format("/e/{:03}.png", i), 1);
  for (int i = 0; i < 100; ++i) expected.insert(expected.begin() + 2 + i, fmt::format("{:03}.png", i));
  std::sort(expected.begin() + 2, expected.begin() + 102);
  EXPECT_EQ(rowNames(), expected);
  for (int i = 0; i < 100; i += 2) {
    commit(fmt::format("/e/{:03}.png", i), 0);
    expected.erase(std::find(expected.begin(), expected.end(), fmt::format("{:03}.png", i)));
  }
  EXPECT_EQ(rowNames(), expected);
  EXPECT_EQ(gui.annotatedRows.size(), gui.annotatedFiles.size());
}

TEST_F(ProjectWindow, ALeftClickShowsTheImage) {
  const fs::path shownDir = tmp.path() / "shown";
  const fs::path otherDir = tmp.path() / "other";
  fs::create_directories(shownDir);
  fs::create_directories(otherDir);
  for (const char* name : {"a.png", "b.png", "c.png"}) writeImage(shownDir / name, gradientImage(20, 10));
  for (const char* name : {"x.png", "y.png"}) writeImage(otherDir / name, gradientImage(20, 10));
  ASSERT_TRUE(h.showDirectory(shownDir));
  cfg.currentInputDirectory = shownDir;
  gui.annotatedFiles[otherDir / "y.png"] = marks(1, 0, 0, 0, 0);   // row 0
  gui.annotatedFiles[shownDir / "c.png"] = marks(1, 0, 0, 0, 0);   // row 1
  h.frame();

  // The listing's own order (not sorted) gives the indices.
  SharedDirData shared = h.core.filesAndDirs.getSharedData();
  const auto indexInListing = [&](const char* name) {
    const std::vector<std::string> names = h.listedImageNames();
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };

  // The shown directory: the image changes in the frame of the press.
  const std::size_t c = indexInListing("c.png");
  ASSERT_LT(c, 3u);
  h.imgui.mouseMove(row(1));
  h.frame();
  h.imgui.mouseButton(0, true);
  h.frame();
  EXPECT_EQ(gui.shownImageIndex, static_cast<int>(c));
  h.imgui.mouseButton(0, false);
  h.frame();

  // Another directory: it is listed with the image selected in it, for the
  // "Directory tree" to show (which then clears the pending flag).
  LogCapture log;
  gui.shownImageIndex = -1;
  h.click(row(0));
  ASSERT_TRUE(h.frameUntil([&] {
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    std::error_code ec;
    return fs::equivalent(*std::get<1>(shared), otherDir, ec);
  }));
  const std::size_t y = indexInListing("y.png");
  ASSERT_LT(y, 2u);
  {
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    const SharedDirData now = h.core.filesAndDirs.getSharedData();
    EXPECT_EQ(std::get<6>(now), y);
    EXPECT_TRUE(*std::get<7>(now) || gui.shownImageIndex == static_cast<int>(y));
  }
  EXPECT_EQ(log.countPrefix("FilesAndDirsTask: picked from queue"), 1u);
}

// A right double click removes the image; the shown image's lists go with it.
TEST_F(ProjectWindow, ARightDoubleClickRemovesTheImage) {
  struct Case {
    const char* name;
    int row;
    bool listsEmptied;
  };
  for (const Case& c : {Case{"the shown image", 0, true}, Case{"another image", 1, false}}) {
    SCOPED_TRACE(c.name);
    gui.annotatedFiles.clear();
    gui.annotatedFiles["/d/a.png"] = marks(2, 1, 1, 1, 1);
    gui.annotatedFiles["/d/b.png"] = marks(3, 0, 0, 0, 0);
    gui.shownImagePath = "/d/a.png";
    gui.reloadCurrentImageAnnotations();
    gui.recountSelections();
    gui.selectedSelection = 1;
    const ShownLists before = shownLists();
    h.frame();
    h.doubleClick(row(c.row), 1);
    EXPECT_EQ(gui.annotatedFiles.size(), 1u);
    EXPECT_EQ(gui.annotatedFiles.count(c.row == 0 ? "/d/a.png" : "/d/b.png"), 0u);
    EXPECT_EQ(shownLists(), c.listsEmptied ? ShownLists{} : before);
    // A selection names an item of the lists or nothing.
    EXPECT_EQ(gui.selectedSelection, c.listsEmptied ? -1 : 1);
    EXPECT_EQ(gui.selectionSum, c.row == 0 ? 3u : 2u);
    EXPECT_EQ(rowTexts().size(), 1u);
  }
}

// A damaged project holds marks of every kind at NaN and infinite
// coordinates. It loads, its image is shown with every window drawn, and
// the list windows show the values as they are.
TEST_F(ProjectWindow, AProjectWithNonFiniteMarksLoadsShowsAndListsThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  imageDir = tmp.path() / "img";
  fs::create_directories(imageDir);
  imageA = imageDir / "a.png";
  writeImage(imageA, gradientImage(40, 30));
  ImageAnnotations m;
  std::get<kSelections>(m) = {rect(nan, 2, 5, 5), rect(1, 1, inf, 5), rect(2, 2, 10, 10)};
  std::get<kRatios>(m) = {{{Segment{glm::vec2(nan, 0), glm::vec2(5, 5)}, Segment{glm::vec2(0, 0), glm::vec2(-inf, 1)}}, {}}};
  std::get<kVectors>(m) = {{Segment{glm::vec2(inf, 0), glm::vec2(3, nan)}, {}}};
  std::get<kPoints>(m) = {{glm::vec2(nan, -inf), {}}};
  std::get<kPolygons>(m) = {{{glm::vec2(0, 0), glm::vec2(inf, 9), glm::vec2(nan, 8)}, {}}};
  ExportConfig saved;
  saved.currentInputDirectory = imageDir;
  const fs::path file = tmp.path() / "damaged.orv";
  ASSERT_TRUE(BinaryFormat::saveToFile(file, Document{ETMap{{imageA, m}}, saved}));

  LogCapture quiet;
  dialogs.answer(NFD_OKAY, file.string());
  h.click(clearAndLoadButton());
  ASSERT_EQ(gui.annotatedFiles.count(imageA), 1u);

  // Every window, as the program draws them, until the image is shown.
  h.drawWindows = nullptr;
  ASSERT_TRUE(h.frameUntil([&] { return gui.shownImagePath == imageA && gui.shownImageSize.x > 0; }));
  gui.selectedSelection = 0;
  gui.selectedRatio = gui.selectedVector = gui.selectedPoint = gui.selectedPolygon = 0;
  h.frames(3);
  ASSERT_EQ(gui.selections.size(), 3u);
  EXPECT_TRUE(std::isnan(std::get<0>(gui.selections[0]).x));

  // Reached directly: UBSan (GCC 12) misreads the fixture's this inside nested lambdas.
  GuiWindows& windows = gui;
  const auto listed = [&windows, this](void (GuiWindows::*draw)()) {
    std::string text;
    h.imgui.frame([&] {
      dockSpaceOverMainViewport();
      text = loggedText([&] { (windows.*draw)(); });
    });
    return text;
  };
  struct Case {
    const char* window;
    void (GuiWindows::*draw)();
    const char* row;
  };
  const Case cases[] = {
      {"Manage selections", &GuiWindows::drawManageSelectionsWindow, "p(nan, 2), s(5, 5)"},
      {"Manage selections", &GuiWindows::drawManageSelectionsWindow, "p(1, 1), s(inf, 5)"},
      {"Manage ratios/distances", &GuiWindows::drawManageRatiosWindow, "nan:inf"},
      {"Manage points", &GuiWindows::drawManagePointsWindow, "(nan,-inf)"},
      {"Manage vectors", &GuiWindows::drawManageVectorsWindow, "(inf,0):(3,nan)"},
      {"Manage polygons", &GuiWindows::drawManagePolygonsWindow, "(0,0):(inf,9):(nan,8)"},
  };
  // This window floats in front of the right column: over the canvas instead.
  ImGui::SetWindowPos(kTitle, ImVec2(330, 20));
  h.frame();
  for (const Case& c : cases) {
    h.expand(c.window);  // the mark lists start collapsed in their group
    EXPECT_NE(listed(c.draw).find(c.row), std::string::npos) << c.row;
  }
}

TEST_F(ProjectWindow, HelpTexts) {
  gui.annotatedFiles["/d/a.png"] = marks(1, 0, 0, 0, 0);
  h.frame();
  const ImGuiWindow* w = window();
  const ImVec2 title(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + ImGui::GetFrameHeight() * 0.5f);
  ImGuiWindow* list = w->DC.ChildWindows[0];
  const ImVec2 emptyList(list->Pos.x + 20.0f, list->Pos.y + list->Size.y - 10.0f);
  const std::vector<std::pair<ImVec2, std::string>> cases = {
      {title, kWindowHelp},
      {removeAllButton(), "Removes all selections and distances in all images listed. "},
      {saveButton(), "Save selection data to file. "},
      {mergeButton(), "Load selection data from file and merges it with current data in memory. "},
      {clearAndLoadButton(), "Load selection data from file but clears previous data in memory. "},
      {emptyList, kWindowHelp},
      {row(0), kRowHelp},
  };
  for (const auto& [pos, text] : cases) {
    SCOPED_TRACE(text);
    gui.description.clear();
    h.imgui.mouseMove(pos);
    h.frames(2);
    EXPECT_EQ(gui.description, text);
  }
}

}  // namespace
