// Under a file-size limit (ulimit -f, a service's LimitFSIZE) a write past it
// raises SIGXFSZ, which by default ends the process: every unsaved mark would
// be lost. The program ignores the signal from its start, so such a write
// fails as any other and the save that made it keeps the old file.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>

#include <imgui.h>

#include "app/ini_file.h"
#include "model/binary_format.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/imgui_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(FileSizeSignal, ThePlatformsStartUpCallLetsSavesFailCleanly) {
  struct Case {
    const char* name;
    bool startUpCall;
  };
  for (const Case c : {Case{"as the program starts", true}, Case{"without the start-up call", false}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path project = tmp.path() / "p.orv";
    const std::string ini = (tmp.path() / "imgui.ini").string();
    const std::string oldProject = "old project", oldIni = "[Window][Old]\nPos=1,1\nSize=9,9\nCollapsed=0\n\n";
    writeFile(project, oldProject);
    writeFile(ini, oldIni);
    Document doc;
    for (int i = 0; i < 50; ++i) {
      const fs::path image = tmp.path() / ("img" + std::to_string(i) + ".png");
      writeFile(image, "image");
      ImageAnnotations marks;
      std::get<kSelections>(marks).resize(20);
      std::get<0>(doc).emplace(image, marks);
    }

    const ChildOutcome child = runInChild([&] {
      std::signal(SIGXFSZ, SIG_DFL);
      if (c.startUpCall) platform::ignoreFileSizeSignal();
      struct sigaction now {};
      sigaction(SIGXFSZ, nullptr, &now);
      std::ofstream(tmp.path() / "child.result") << (now.sa_handler == SIG_IGN) << std::flush;
      const rlimit limit{1000, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      if (BinaryFormat::saveToFile(project, doc)) return 4;
      {
        ImGuiHeadless imgui;
        imgui.io().IniFilename = ini.c_str();
        keepIniFileWhole();
        imgui.frame([] {
          for (int i = 0; i < 40; ++i) {
            ImGui::Begin(("Window " + std::to_string(i)).c_str());
            ImGui::End();
          }
        });
      }  // saved as the context ends
      return 0;
    });
    bool ignored = false;
    std::ifstream(tmp.path() / "child.result") >> ignored;
    EXPECT_EQ(ignored, c.startUpCall);
    const auto logged = [&](const std::string& line) {
      return std::find(child.log.begin(), child.log.end(), line) != child.log.end();
    };
    const std::string projectFailed =
        "BinaryFormat::saveToFile failed: " + project.native() + ": write failed: File too large";
    if (c.startUpCall) {
      EXPECT_TRUE(child.exited) << "signal " << child.signal;
      EXPECT_TRUE(logged(projectFailed)) << ::testing::PrintToString(child.log);
      EXPECT_TRUE(logged("cannot save " + ini + ": write failed: File too large"));
      for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_NE(e.path().filename().native().rfind(".velmora-", 0), 0u) << "a temporary is left: " << e.path();
    } else {
      // The fault the call prevents: the first write past the limit ends the
      // process before it can say anything.
      EXPECT_EQ(child.signal, SIGXFSZ);
      EXPECT_FALSE(logged(projectFailed));
    }
    EXPECT_EQ(readFile(project), oldProject);
    EXPECT_EQ(readFile(ini), oldIni);
  }
}

}  // namespace
