// "imgui.ini" as the program keeps it: read at the start, written whole when
// Dear ImGui would have written it, and never left cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ini_file.h"
#include "support/file_size_limit.h"
#include "support/imgui_fixture.h"
#include "support/log_capture.h"
#include "support/file_kinds.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void drawWindow(const char* title) {
  ImGui::Begin(title);
  ImGui::End();
}

// A run that keeps `ini`: the window "Kept" is moved, and the layout saved
// as the run ends.
void runMovingKept(const std::string& ini) {
  ImGuiHeadless imgui;
  imgui.io().IniFilename = ini.c_str();
  keepIniFileWhole();
  imgui.frame([] { drawWindow("Kept"); });
  ImGui::SetWindowPos("Kept", ImVec2(70, 80));
  ImGui::MarkIniSettingsDirty();
  imgui.frame([] { drawWindow("Kept"); });
}

TEST(IniFile, ReadAtTheStartAndWrittenWholeWhenDearImGuiWouldWriteIt) {
  TempDir tmp;
  const std::string ini = (tmp.path() / "imgui.ini").string();
  writeFile(ini, "[Window][Kept]\nPos=123,45\nSize=200,100\nCollapsed=0\n\n");
  LogCapture log;
  {
    ImGuiHeadless imgui;
    imgui.io().IniFilename = ini.c_str();
    keepIniFileWhole();
    EXPECT_EQ(imgui.io().IniFilename, nullptr) << "Dear ImGui writes no file itself";
    EXPECT_STREQ(iniFileName(), ini.c_str());
    imgui.io().IniSavingRate = 0.1f;
    imgui.frame([] { drawWindow("Kept"); });
    const ImVec2 pos = ImGui::FindWindowByName("Kept")->Pos;
    EXPECT_EQ(pos.x, 123);
    EXPECT_EQ(pos.y, 45) << "read before the first frame";

    // A change is written once Dear ImGui's delay has passed, not before.
    const std::string before = readFile(ini);
    ImGui::SetWindowPos("Kept", ImVec2(300, 200));
    ImGui::MarkIniSettingsDirty();
    imgui.frame([] { drawWindow("Kept"); });
    EXPECT_EQ(readFile(ini), before);
    imgui.frames(10, [] { drawWindow("Kept"); });
    EXPECT_FALSE(imgui.io().WantSaveIniSettings);
    EXPECT_NE(readFile(ini).find("[Window][Kept]\nPos=300,200\n"), std::string::npos) << readFile(ini);

    // The last state is written as the context ends.
    imgui.frame([] {
      drawWindow("Kept");
      drawWindow("Opened at the end");
    });
  }
  EXPECT_NE(readFile(ini).find("[Window][Opened at the end]"), std::string::npos) << readFile(ini);
  EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{"imgui.ini"}) << "no temporary is left";
  EXPECT_TRUE(log.allLines().empty());
}

// A save that cannot be written whole leaves the old file as it was and says
// why; the next change is saved again once it can be.
TEST(IniFile, AFailedSaveKeepsTheOldFile) {
  TempDir tmp;
  const std::string ini = (tmp.path() / "imgui.ini").string();
  const std::string old = "[Window][First]\nPos=10,10\nSize=50,50\nCollapsed=0\n\n";
  writeFile(ini, old);
  const auto manyWindows = [] {
    for (int i = 0; i < 40; ++i) drawWindow(("Window " + std::to_string(i)).c_str());
  };
  LogCapture log;
  ImGuiHeadless imgui;
  imgui.io().IniFilename = ini.c_str();
  keepIniFileWhole();
  imgui.io().IniSavingRate = 0.1f;
  {
    const FileSizeLimit limit(old.size() + 100);
    ImGui::MarkIniSettingsDirty();
    imgui.frames(10, manyWindows);
  }
  EXPECT_EQ(readFile(ini), old);
  EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{"imgui.ini"});
  EXPECT_TRUE(log.has("cannot save " + ini + ": write failed: File too large"))
      << ::testing::PrintToString(log.allLines());

  ImGui::MarkIniSettingsDirty();
  imgui.frames(10, manyWindows);
  EXPECT_NE(readFile(ini).find("[Window][Window 39]"), std::string::npos);
}

// Kept behind a link (a layout shared between machines), the file the link
// names is written and the link stays.
TEST(IniFile, KeptBehindALinkTheFileItNamesIsWritten) {
  TempDir tmp;
  const fs::path shared = tmp.path() / "shared", run = tmp.path() / "run";
  fs::create_directories(shared);
  fs::create_directories(run);
  writeFile(shared / "layout.ini", "[Window][Kept]\nPos=10,10\nSize=50,50\nCollapsed=0\n\n");
  fs::create_symlink("../shared/layout.ini", run / "imgui.ini");
  const std::string ini = (run / "imgui.ini").string();
  LogCapture log;
  runMovingKept(ini);
  EXPECT_TRUE(fs::is_symlink(run / "imgui.ini"));
  EXPECT_NE(readFile(shared / "layout.ini").find("[Window][Kept]\nPos=70,80\n"), std::string::npos)
      << readFile(shared / "layout.ini");
  EXPECT_EQ(namesIn(shared), std::vector<fs::path>{"layout.ini"});
  EXPECT_EQ(namesIn(run), std::vector<fs::path>{"imgui.ini"});
  EXPECT_TRUE(log.allLines().empty());
}


// Kept as what is not a regular file: a link to a device made as the null
// device throws the layout away, as its owner meant, and nothing is put in
// its place; a FIFO is neither read at the start (that would wait for a
// writer before the first frame) nor written, and the line says what it is,
// naming the link and the file it leads to.
TEST(IniFile, KeptAsADeviceOrAFifoNothingIsReplacedOrWaitedOn) {
  TempDir tmp;
  const fs::path run = tmp.path() / "run", nodes = tmp.path() / "nodes";
  fs::create_directories(run);
  fs::create_directories(nodes);
  const bool devices = makeDeviceNode(nodes / "null", true, 1, 3);
  ASSERT_EQ(::mkfifo((nodes / "fifo").c_str(), 0666), 0);
  const std::string fifoLine = ": it is a FIFO (a named pipe), not a regular file";
  struct Case {
    const char* what;
    fs::path node;
    bool linked;
    std::string failure;  // after "cannot save "; empty: saved
  };
  const Case cases[] = {
      {"a link to a device made as the null device", nodes / "null", true, ""},
      {"a FIFO", nodes / "fifo", false, (nodes / "fifo").string() + fifoLine},
      {"a link to a FIFO", nodes / "fifo", true,
       (run / "imgui.ini").string() + " (a link to " + (nodes / "fifo").string() + ")" + fifoLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.node.filename() == "null" && !devices) continue;  // only root makes device nodes
    const fs::path ini = c.linked ? run / "imgui.ini" : c.node;
    if (c.linked) fs::create_symlink(c.node, ini);
    const std::string name = ini.string();
    const auto nodesBefore = namesIn(nodes), runBefore = namesIn(run);
    const bool fifo = c.node.filename() == "fifo";
    OpenWatch watch;
    ASSERT_TRUE(watch.watch(c.node));
    // A writer waiting on the FIFO: an open of it would let it go on.
    std::optional<WaitingWriter> writer;
    if (fifo) writer.emplace(c.node);
    LogCapture log;
    runMovingKept(name);
    EXPECT_EQ(namesIn(nodes), nodesBefore);
    EXPECT_EQ(namesIn(run), runBefore);
    struct stat st {};
    ASSERT_EQ(::lstat(c.node.c_str(), &st), 0);
    if (fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      EXPECT_TRUE(watch.opened().empty());
      EXPECT_TRUE(writer->release()) << "the writer still waited";
      const auto lines = log.allLines();
      ASSERT_FALSE(lines.empty());
      for (const std::string& line : lines) EXPECT_EQ(line, "cannot save " + c.failure);
    } else {
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ(deviceNumbers(c.node), (std::pair<long, long>{1, 3}));
      EXPECT_TRUE(log.allLines().empty()) << ::testing::PrintToString(log.allLines());
    }
    if (c.linked) fs::remove(ini);
  }
}

// A save killed while it wrote (a power cut) leaves its temporary beside
// the file; the next run's first save removes it, beside the file a link
// leads to, and says so. A running instance's temporary stays.
TEST(IniFile, WhatAKilledSaveLeftBesideTheFileIsRemoved) {
  TempDir tmp;
  const fs::path shared = tmp.path() / "shared", run = tmp.path() / "run";
  fs::create_directories(shared);
  fs::create_directories(run);
  fs::create_symlink("../shared/layout.ini", run / "imgui.ini");
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);
  const std::string stale = ".velmora-" + std::to_string(ended) + "-1.tmp";
  const std::string own = ".velmora-" + std::to_string(::getpid()) + "-99999.tmp";
  writeFile(shared / stale, "[Window][Cut");
  writeFile(shared / own, "being written");
  writeFile(run / stale, "beside the link, not the file");
  const std::string ini = (run / "imgui.ini").string();
  LogCapture log;
  runMovingKept(ini);
  EXPECT_EQ(namesIn(shared), (std::vector<fs::path>{own, "layout.ini"}));
  EXPECT_EQ(namesIn(run), (std::vector<fs::path>{stale, "imgui.ini"}));
  EXPECT_EQ(log.allLines(),
            std::vector<std::string>{"removed what a save that never ended left: " + (run / "../shared" / stale).string()});
}

}  // namespace
