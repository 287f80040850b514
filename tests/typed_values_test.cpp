// Every number a user can type into "Post processing & output", "Auto select"
// and "Settings" (Ctrl+click on a slider, a drag or a colour component, a
// click into a number field; arithmetic such as "*1e40"), each checked
// against what the export, the auto-select job or the image loader then
// accepts.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <opencv2/imgcodecs.hpp>

#include "app/auto_select_mode.h"
#include "app/auto_select_task.h"
#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "auto_select_test_util.h"
#include "export/exporter_task.h"
#include "model/binary_format.h"
#include "support/imgui_fixture.h"
#include "support/log_capture.h"
#include "support/output_prefix.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExport = "Post processing & output";
constexpr const char* kAutoSelect = "Auto select";
constexpr const char* kSettings = "Settings";

enum class Kind {
  Slider,  // sliders, drags and colour components: Ctrl+click, then type
  Field,   // number fields: a click selects the text, typing replaces it
};

// One numeric input: where it is, what it edits and the range it keeps.
struct Input {
  const char* window;
  ImGuiID id;
  Kind kind;
  double lo, hi;
  std::function<double()> get;
  std::function<void(double)> set;
  std::size_t mode = 0;  // "Auto select": the mode whose widgets show it
};

class TypedValues : public ::testing::Test {
 protected:
  TypedValues() {
    solidImage(tmp.path() / "a.png", 300, 200, cv::Scalar(10, 200, 90));
    solidImage(tmp.path() / "b.png", 150, 100, cv::Scalar(10, 200, 90));
    cfg.currentInputDirectory = tmp.path();
    cfg.angleMode = 1;  // the deviation slider takes input
    settings.threads = hardwareThreads();
    settings.threadsAtomic = settings.threads;
    modes.push_back(std::make_unique<AutoSelectModeUniformRandomAbsolute>());
    modes.push_back(std::make_unique<AutoSelectModeUniformRandomPercent>());
    modes.push_back(std::make_unique<AutoSelectModeNormalRandomPercent>());
    for (auto& m : modes) modePointers.push_back(m.get());
    frames(2);
    // The windows side by side, each large enough to show every input.
    imgui.dragTitle(kExport, ImVec2(10, 10), [&] { draw(); });
    imgui.dragTitle(kAutoSelect, ImVec2(700, 10), [&] { draw(); });
    imgui.dragTitle(kSettings, ImVec2(1300, 10), [&] { draw(); });
    imgui.frame([&] {
      ImGui::SetWindowSize(kExport, ImVec2(600, 2000));
      ImGui::SetWindowSize(kAutoSelect, ImVec2(500, 500));
      ImGui::SetWindowSize(kSettings, ImVec2(500, 300));
      // Out of their columns, where their groups collapsed them.
      ImGui::SetWindowCollapsed(kAutoSelect, false);
      ImGui::SetWindowCollapsed(kSettings, false);
      draw();
    });
    // "output files config" open, as a click on its header leaves it.
    ImGuiWindow* w = window(kExport);
    w->StateStorage.SetInt(ImHashStr("output files config", 0, w->ID), 1);
    frames(2);
  }

  void draw() {
    dockSpaceOverMainViewport();
    gui.drawPostProcessingWindow(&cfg, &exporter, exporter.getProgress());
    gui.drawAutoSelectWindow(&task, &modePointers, &cfg);
    gui.drawSettingsWindow(nullptr);
  }
  void frames(int n) {
    imgui.frames(n, [&] { draw(); });
  }

  static ImGuiWindow* window(const char* title) { return ImGui::FindWindowByName(title); }
  // Ids as Dear ImGui derives them from the ids the windows push.
  static ImGuiID scope(ImGuiID seed, int pushed) { return ImHashData(&pushed, sizeof pushed, seed); }
  static ImGuiID label(ImGuiID seed, const char* text) { return ImHashStr(text, 0, seed); }
  // One component of a two- or four-value widget with an empty label.
  static ImGuiID component(ImGuiID seed, int i) { return label(scope(label(seed, ""), i), ""); }
  static ImGuiID exportScope(int pushed) {
    return scope(label(window(kExport)->ID, "output files config"), pushed);
  }
  static ImGuiID autoSelectScope(int pushed) { return scope(window(kAutoSelect)->ID, pushed); }
  static ImGuiID settingsScope(int pushed) { return scope(window(kSettings)->ID, pushed); }

  // Where the mouse hovers the item: the window is swept once per mode shown
  // and every item found on the way is remembered.
  ImVec2 find(const char* title, ImGuiID id) {
    const auto key = std::pair{std::string(title), title == std::string(kAutoSelect) ? gui.autoSelectParams.modeIndex : 0};
    auto& found = places[key];
    if (found.empty()) {
      ImGuiWindow* w = window(title);
      const float bottom = std::min(w->Pos.y + w->Size.y, w->DC.CursorMaxPos.y + 4);
      for (float y = w->Pos.y + 2; y < bottom; y += 4) {
        for (float x = w->Pos.x + 8; x < w->Pos.x + w->Size.x; x += 24) {
          imgui.mouseMove(ImVec2(x, y));
          frames(1);
          found.emplace(GImGui->HoveredId, ImVec2(x, y));
        }
      }
    }
    const auto at = found.find(id);
    EXPECT_NE(at, found.end()) << "no such item in " << title;
    return at == found.end() ? ImVec2(0, 0) : at->second;
  }

  void click(ImVec2 at, bool ctrl = false) {
    imgui.mouseMove(at);
    frames(1);
    imgui.io().KeyCtrl = ctrl;
    imgui.mouseButton(0, true);
    frames(1);
    imgui.mouseButton(0, false);
    imgui.io().KeyCtrl = false;
    frames(1);
  }

  void type(const Input& in, const std::string& text) {
    click(find(in.window, in.id), in.kind == Kind::Slider);
    for (char ch : text) imgui.io().AddInputCharacter(static_cast<unsigned char>(ch));
    frames(1);
    imgui.key(ImGuiKey_Enter, true);
    frames(1);
    imgui.key(ImGuiKey_Enter, false);
    frames(2);
  }

  // Starts a job with what the window holds and runs it: every rectangle
  // must be a number, inside the image for the two uniform modes, and each
  // image must get the count asked for.
  void checkAJobAcceptsTheWindow() {
    click(find(kAutoSelect, label(window(kAutoSelect)->ID, "start job")));
    LogCapture quiet;  // the percent mode writes a line per rectangle
    ASSERT_FALSE(task.runOnePass());
    ETMap result;
    ASSERT_TRUE(task.takeResult(result));
    ASSERT_EQ(result.size(), 2u);
    for (const auto& [path, marks] : result) {
      const glm::vec2 image = path.filename() == "a.png" ? glm::vec2(300, 200) : glm::vec2(150, 100);
      const auto& selections = std::get<kSelections>(marks);
      EXPECT_EQ(selections.size(), static_cast<std::size_t>(gui.autoSelectParams.count));
      for (const Selection& s : selections) {
        const glm::vec2 pos = std::get<0>(s), size = std::get<1>(s);
        for (float v : {pos.x, pos.y, size.x, size.y}) ASSERT_TRUE(std::isfinite(v)) << path;
        if (gui.autoSelectParams.modeIndex == 2) continue;  // may reach past an edge by design
        EXPECT_GE(pos.x, 0.0f);
        EXPECT_GE(pos.y, 0.0f);
        EXPECT_LE(pos.x + size.x, image.x + 1e-3f);
        EXPECT_LE(pos.y + size.y, image.y + 1e-3f);
      }
    }
  }

  ImGuiHeadless imgui{ImVec2(2000, 2100)};
  TempDir tmp;
  ProgramSettings settings;
  GuiWindows gui{&settings};
  ExportConfig cfg;
  ExporterTask exporter{nullptr};  // never started
  AutoSelectTask task;             // never started: the test runs each job
  std::vector<std::unique_ptr<AutoSelectMode>> modes;
  std::vector<AutoSelectMode*> modePointers;
  std::map<std::pair<std::string, std::size_t>, std::map<ImGuiID, ImVec2>> places;
};

template <typename T>
std::function<double()> reads(T& v) {
  return [&v] { return static_cast<double>(v); };
}
template <typename T>
std::function<void(double)> writes(T& v) {
  return [&v](double x) { v = static_cast<T>(x); };
}

double f(float v) { return v; }

TEST_F(TypedValues, EveryNumberTypedLeavesARecordItsExportOrJobAccepts) {
  const int hw = hardwareThreads();
  auto& p = gui.autoSelectParams;
  const double marginFloor = f(std::nextafter(-0.5f, 0.0f));
  const auto in = [&](const char* window, ImGuiID id, Kind kind, double lo, double hi, auto& value,
                      std::size_t mode = 0) { return Input{window, id, kind, lo, hi, reads(value), writes(value), mode}; };
  const auto exportSlider = [&](int pushed, double lo, double hi, auto& v) {
    return in(kExport, label(exportScope(pushed), ""), Kind::Slider, lo, hi, v);
  };
  const auto resolution = [&](int i) {
    return in(kExport, component(exportScope(1), i), Kind::Field, 1, kMaxOutputSize, cfg.outputResolution[i]);
  };
  const auto margin = [&](int i) {
    return in(kExport, component(exportScope(2), i), Kind::Field, marginFloor, kMaxFraction, cfg.outputMargins[i]);
  };
  const Input width = resolution(0), height = resolution(1), marginTop = margin(0), marginRight = margin(3);
  const Input anglesRepeat = exportSlider(13, 1, 25, cfg.anglesRepeat);
  const Input anglesCount = exportSlider(3, 1, 25, cfg.anglesCount);
  const Input deviation = exportSlider(6, 0, 100, cfg.angleDeviation);
  const Input offset = in(kExport, label(label(exportScope(5), ""), ""), Kind::Field, -kMaxAngleOffset,
                          kMaxAngleOffset, cfg.angleOffset);
  const Input augmentation = exportSlider(14, 1, 25, cfg.augmentationRepeat);
  const Input rectangles = exportSlider(10, 1, 2000, cfg.rectangleCount);
  const auto colour = [&](int i) {
    static const char* const ids[] = {"##X", "##Y", "##Z"};
    return in(kExport, label(label(exportScope(9), ""), ids[i]), Kind::Slider, 0, 1, cfg.rectangleColor[i]);
  };
  const Input red = colour(0), green = colour(1), blue = colour(2);
  const auto rectangleSize = [&](int i) {
    return in(kExport, component(exportScope(11), i), Kind::Slider, 1, 500, cfg.rectangleMaxSize[i]);
  };
  const Input sizeW = rectangleSize(0), sizeH = rectangleSize(1);
  const Input stdDev = exportSlider(7, 0, 1, cfg.gaussianStdDev);
  const Input amount = exportSlider(8, 0, 1, cfg.saltAndPepperAmount);
  const auto autoSelect = [&](int pushed, int i, double hi, auto& v, std::size_t mode) {
    return in(kAutoSelect, component(autoSelectScope(pushed), i), Kind::Slider, mode == 0 ? 1 : 0, hi, v, mode);
  };
  const Input count = in(kAutoSelect, label(autoSelectScope(2), ""), Kind::Slider, 1, 255, p.count);
  const Input pixelMinW = autoSelect(4, 0, 4096, p.absoluteMin[0], 0);
  const Input pixelMinH = autoSelect(4, 1, 4096, p.absoluteMin[1], 0);
  const Input pixelMaxW = autoSelect(5, 0, 4096, p.absoluteMax[0], 0);
  const Input pixelMaxH = autoSelect(5, 1, 4096, p.absoluteMax[1], 0);
  const Input relMinW = autoSelect(6, 0, 1, p.relativeMin.x, 1), relMinH = autoSelect(6, 1, 1, p.relativeMin.y, 1);
  const Input relMaxW = autoSelect(7, 0, 1, p.relativeMax.x, 1), relMaxH = autoSelect(7, 1, 1, p.relativeMax.y, 1);
  const Input meanW = autoSelect(8, 0, 1, p.mean.x, 2), meanH = autoSelect(8, 1, 1, p.mean.y, 2);
  const Input radius = in(kSettings, label(settingsScope(1), ""), Kind::Slider, 0, 50, settings.cacheRadius);
  const Input threads = in(kSettings, label(settingsScope(2), ""), Kind::Slider, 1, hw, settings.threads);

  const std::string fortyNines(40, '9');  // past the largest float: infinity
  struct Case {
    const Input* input;
    double start;
    std::string typed;
    double expected;
  };
  const Case cases[] = {
      // "Post processing & output": a number field past each end; a value
      // that is not finite keeps the one before.
      {&width, 128, "0", 1},
      {&width, 128, "70000", 65535},
      {&width, 128, "-5", 1},
      {&width, 128, "*1000", 65535},
      {&width, 128, "*1e40", 128 * 140},  // an integer takes no exponent: "*140"
      {&height, 128, "99999", 65535},
      // Past the range of an int, also through the arithmetic forms.
      {&width, 128, "2147483648", 65535},
      {&width, 128, "*99999999999", 65535},
      {&width, 128, "-99999999999", 1},
      {&width, 128, "+99999999999", 65535},
      {&width, 128, "+-99999999999", 1},
      {&width, 128, "/0.00000000001", 65535},
      {&height, 128, "*-99999999999", 1},
      {&width, 128, "7.9", 7},  // cut toward zero, as an int field does
      {&marginTop, f(0.05f), "-1", marginFloor},
      {&marginTop, f(0.05f), "2000", 1000},
      {&marginTop, f(0.05f), "0.25", 0.25},
      {&marginTop, f(0.05f), fortyNines, f(0.05f)},
      {&marginTop, 0, "*" + fortyNines, 0},  // 0 x infinity
      {&marginRight, f(0.05f), "-0.7", marginFloor},
      {&marginRight, f(0.05f), "*" + fortyNines, f(0.05f)},  // the field takes no exponent
      {&anglesRepeat, 1, "1000", 25},
      {&anglesRepeat, 5, "+-100", 1},
      {&anglesRepeat, 5, "*1e40", 25},
      {&anglesRepeat, 5, "2147483648", 25},
      {&anglesRepeat, 5, "-99999999999", 1},
      {&anglesCount, 1, "-3", 1},
      {&anglesCount, 1, "99", 25},
      {&anglesCount, 1, "2147483648", 25},
      {&anglesCount, 2, "*99999999999", 25},
      {&anglesCount, 1, "-99999999999", 1},
      {&anglesCount, 2, "/0.00000000001", 25},
      {&anglesCount, 2, "+99999999999", 25},
      {&anglesCount, 20, "/3", 6},
      {&deviation, 0, "500", 100},
      {&deviation, 0, "-1", 0},
      {&deviation, 0, "1e40", 100},
      {&deviation, 0, "*1e40", 0},  // NaN
      {&deviation, 50, "*1e40", 100},
      {&offset, 0, "1e7", 1e6},
      {&offset, 0, "-1e7", -1e6},
      {&offset, 0, "123.5", 123.5},
      {&offset, 5, "1e400", 5},
      {&offset, 0, "*1e400", 0},  // NaN
      {&offset, 5, "*1e400", 5},
      {&augmentation, 1, "-5", 1},
      {&augmentation, 1, "50", 25},
      {&augmentation, 1, "*99999999999", 25},
      {&augmentation, 3, "*-99999999999", 1},
      {&rectangles, 100, "99999", 2000},
      {&rectangles, 100, "0", 1},
      {&rectangles, 100, "*1e40", 2000},
      {&rectangles, 100, "2147483648", 2000},
      {&rectangles, 100, "*99999999999", 2000},
      {&rectangles, 100, "-99999999999", 1},
      {&rectangles, 100, "+-99999999999", 1},
      {&rectangles, 100, "*1.5", 150},
      {&sizeW, 20, "900", 500},
      {&sizeW, 20, "0", 1},
      {&sizeH, 10, "-7", 1},
      {&sizeW, 20, "2147483648", 500},
      {&sizeH, 10, "*-99999999999", 1},
      {&stdDev, f(0.1f), "-1", 0},
      {&stdDev, f(0.1f), "5", 1},
      {&stdDev, f(0.1f), "1e40", 1},
      {&stdDev, 0, "*1e40", 0},
      {&amount, f(0.01f), "5", 1},
      {&amount, f(0.01f), "-1e40", 0},
      {&amount, 0, "*1e40", 0},
      // The colour editor's components count 0 to 255.
      {&red, 0, "300", 1},
      {&red, 0, "-5", 0},
      {&red, 0, "128", f(128 / 255.0f)},
      {&red, 1, "*1e40", 1},
      {&green, 0, "256", 1},
      {&blue, 0, "-1", 0},
      // "Auto select".
      {&count, 1, "300", 255},
      {&count, 1, "0", 1},
      {&count, 3, "*1e40", 255},
      {&count, 3, "2147483648", 255},
      {&count, 3, "*99999999999", 255},
      {&count, 3, "-99999999999", 1},
      {&pixelMinW, 384, "5000", 4096},
      {&pixelMinW, 384, "-7", 1},
      {&pixelMinH, 384, "0", 1},
      {&pixelMaxW, 1024, "99999", 4096},
      {&pixelMaxH, 1024, "-7", 1},
      {&pixelMinW, 384, "2147483648", 4096},
      {&pixelMinH, 384, "-99999999999", 1},
      {&pixelMaxW, 1024, "*99999999999", 4096},
      {&pixelMaxH, 1024, "+99999999999", 4096},
      {&relMinW, 0, "*1e40", 0},  // NaN: the rectangles' case
      {&relMinW, f(0.3f), "1.5", 1},
      {&relMinH, f(0.3f), "-2", 0},
      {&relMinH, f(0.3f), "1e40", 1},
      {&relMaxW, f(0.8f), "-1e40", 0},
      {&relMaxH, f(0.8f), "*1e40", 1},
      {&meanW, f(0.4f), "-2", 0},
      {&meanW, 0, "*1e40", 0},
      {&meanH, f(0.6f), "1e40", 1},
      // "Settings".
      {&radius, 2, "1000000", 50},
      {&radius, 2, "-7", 0},
      {&radius, 2, "*1e40", 50},
      {&threads, 1, "100000", double(hw)},
      {&threads, 2, "0", 1},
      {&radius, 2, "2147483648", 50},
      {&radius, 2, "-99999999999", 0},
      {&threads, 1, "*99999999999", double(hw)},
      {&threads, 2, "-99999999999", 1},
  };

  // Each case starts from the same records.
  const ExportConfig initialCfg = cfg;
  const AutoSelectParams initialParams = p;
  for (const Case& c : cases) {
    const Input& input = *c.input;
    SCOPED_TRACE(std::string(input.window) + ": " + std::to_string(c.start) + " then \"" + c.typed + "\" (case " +
                 std::to_string(&c - cases) + ")");
    cfg = initialCfg;
    p = initialParams;
    p.modeIndex = input.mode;
    settings.cacheRadius = 2;
    settings.threads = settings.threadsAtomic = hw;
    input.set(c.start);
    frames(2);
    type(input, c.typed);
    const double value = input.get();
    EXPECT_EQ(value, c.expected);
    EXPECT_TRUE(value >= input.lo && value <= input.hi) << value;

    // What the record then meets: the export's own check, a job run, the
    // copy the image loader reads.
    if (input.window == std::string(kExport))
      EXPECT_EQ(exportConfigProblems(cfg), std::vector<std::string>{});
    else if (input.window == std::string(kAutoSelect))
      checkAJobAcceptsTheWindow();
    else
      EXPECT_EQ(settings.threadsAtomic.load(), settings.threads);
  }
}

// The margins typed at either end of their field, then exported from the
// window, and again from the project file that holds them: at the floor every
// cut-out is below one pixel, and the export says which and how many were
// skipped and ends short of full; at the top the cut-outs are made without
// the cut at full size (about 30 GB here), and only the fragments before
// resizing, which would be that picture, are left out and said to be.
TEST_F(TypedValues, MarginsTypedAtEitherEndExport) {
  const double marginFloor = f(std::nextafter(-0.5f, 0.0f));
  const auto margin = [&](int i) {
    return Input{kExport, component(exportScope(2), i), Kind::Field, marginFloor, kMaxFraction, reads(cfg.outputMargins[i]),
                 writes(cfg.outputMargins[i])};
  };
  gui.annotatedFiles[tmp.path() / "a.png"] = ImageAnnotations{};
  std::get<kSelections>(gui.annotatedFiles[tmp.path() / "a.png"]).emplace_back(glm::vec2(100, 60), glm::vec2(50, 20),
                                                                              Labels{"kot"});
  std::get<kSelections>(gui.annotatedFiles[tmp.path() / "b.png"]).emplace_back(glm::vec2(10, 10), glm::vec2(40, 30),
                                                                              Labels{"pies"});
  struct Outcome {
    float progress;
    std::vector<std::string> log;
    std::vector<cv::Size> outputs;  // the images in the export directory
  };
  const auto outcome = [&](const fs::path& dir, const LogCapture& log) {
    Outcome o{*exporter.getProgress(), log.lines(), {}};
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".png") o.outputs.push_back(cv::imread(e.path().string()).size());
    return o;
  };
  // Pressed in the window, and the same record loaded back from a project.
  const auto exportBoth = [&](const std::string& name) {
    setPrefix(cfg, name);
    LogCapture windowLog;
    click(find(kExport, label(window(kExport)->ID, "Export")));
    EXPECT_FALSE(exporter.runOnePass());
    const Outcome fromWindow = outcome(tmp.path() / name, windowLog);

    const fs::path project = tmp.path() / (name + ".orv");
    EXPECT_TRUE(BinaryFormat::saveToFile(project, Document{gui.annotatedFiles, cfg}));
    Document loaded;
    EXPECT_TRUE(BinaryFormat::loadFromFile(project, loaded, tmp.path()));
    EXPECT_EQ(std::vector<float>(std::get<1>(loaded).outputMargins, std::get<1>(loaded).outputMargins + 4),
              std::vector<float>(cfg.outputMargins, cfg.outputMargins + 4));
    setPrefix(std::get<1>(loaded), name + "-loaded");
    LogCapture loadedLog;
    exporter.saveData(loaded);
    const Outcome fromProject = outcome(tmp.path() / (name + "-loaded"), loadedLog);
    EXPECT_EQ(fromWindow.progress, fromProject.progress);
    EXPECT_EQ(fromWindow.outputs, fromProject.outputs);
    return fromWindow;
  };
  const auto count = [](const std::vector<std::string>& lines, std::string_view part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  const auto typeAll = [&](const std::string& typed, double expected) {
    for (int i = 0; i < 4; ++i) {
      type(margin(i), typed);
      EXPECT_EQ(f(cfg.outputMargins[i]), expected) << i;
    }
    EXPECT_EQ(exportConfigProblems(cfg), std::vector<std::string>{});
  };

  typeAll("-1", marginFloor);
  const Outcome floor = exportBoth("floor");
  EXPECT_EQ(count(floor.log, "skipped: cut size below one pixel"), 2);
  EXPECT_EQ(count(floor.log, "ExporterTask::saveData: 2 of 2 selections skipped"), 1);
  EXPECT_EQ(count(floor.log, "ExporterTask::saveData: export incomplete: "), 1);
  EXPECT_EQ(floor.progress, 0.01f);
  EXPECT_TRUE(floor.outputs.empty());

  typeAll("2000", kMaxFraction);
  const std::vector<cv::Size> everyOutput(12, cv::Size(128, 128));  // six of each selection
  const Outcome top = exportBoth("top");
  EXPECT_EQ(top.outputs, everyOutput);
  EXPECT_EQ(count(top.log, "fragment before resize not written: the cut-out (100050 x 100050 pixels) is too large"),
            1);
  EXPECT_EQ(count(top.log, "fragment before resize not written: "), 2);
  EXPECT_EQ(count(top.log, "selections skipped"), 0);
  EXPECT_EQ(count(top.log, "ExporterTask::saveData: export incomplete: "), 1);
  EXPECT_EQ(top.progress, 0.01f);

  cfg.exportFragmentsBeforeResize = false;
  const Outcome topWithoutFragments = exportBoth("top-resized-only");
  EXPECT_EQ(topWithoutFragments.outputs, everyOutput);
  EXPECT_EQ(count(topWithoutFragments.log, "not written"), 0);
  EXPECT_EQ(count(topWithoutFragments.log, "export incomplete"), 0);
  EXPECT_EQ(topWithoutFragments.progress, 1.0f);
}

}  // namespace
