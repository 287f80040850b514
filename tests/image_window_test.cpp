// The "Image window": the fit of the view, what the canvas draws for the
// shown image and its marks, and the hand-over of the marks when the shown
// image changes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include <imgui_internal.h>

#include "app/auto_select_mode.h"
#include "app/gui_windows.h"
#include "images/array_of_mats.h"
#include "images/array_of_textures.h"
#include "images/files_and_dirs_task.h"
#include "images_test_util.h"
#include "model/geometry.h"
#include "support/canvas_rig.h"
#include "support/core_harness.h"
#include "support/temp_dir.h"

namespace {

constexpr ImU32 kRed = IM_COL32(255, 0, 0, 255);

// (scale x, scale y, translation) of a matrix that only scales and moves.
struct View {
  float ax, ay, tx, ty;
};
View viewOf(const glm::mat3& m) { return {m[0][0], m[1][1], m[2][0], m[2][1]}; }

void expectView(const glm::mat3& m, View want, float tolerance = 1e-3f) {
  const View got = viewOf(m);
  EXPECT_NEAR(got.ax, want.ax, tolerance);
  EXPECT_NEAR(got.ay, want.ay, tolerance);
  EXPECT_NEAR(got.tx, want.tx, tolerance);
  EXPECT_NEAR(got.ty, want.ty, tolerance);
  EXPECT_EQ(m[0][1], 0.0f);
  EXPECT_EQ(m[1][0], 0.0f);
}

// Whether the draw list holds a rectangle filled in exactly this colour with
// these corners (a plain fill is four vertices in a row).
bool hasFilledRect(const ImDrawList* dl, ImU32 color, ImVec2 a, ImVec2 c) {
  const ImVector<ImDrawVert>& v = dl->VtxBuffer;
  const auto at = [](ImVec2 p, ImVec2 q) { return std::fabs(p.x - q.x) < 1e-3f && std::fabs(p.y - q.y) < 1e-3f; };
  for (int i = 0; i + 3 < v.Size; ++i) {
    if (v[i].col == color && at(v[i].pos, a) && at(v[i + 2].pos, c) && v[i + 1].col == color &&
        v[i + 2].col == color && v[i + 3].col == color)
      return true;
  }
  return false;
}

ImVec2 im(glm::vec2 v) { return ImVec2(v.x, v.y); }

}  // namespace

// The fit of the running example of an 800 x 600 canvas, and its guards.
TEST(ImageWindowFit, KeepRatioCentresAndDeformFills) {
  LogCapture quiet;
  struct Case {
    const char* what;
    glm::vec2 canvas;
    glm::vec2 image;
    bool keepRatio;
    View want;
  };
  const Case cases[] = {
      {"landscape, centred vertically", {800, 600}, {1600, 900}, true, {0.5f, 0.5f, 0, 75}},
      {"portrait, centred horizontally", {800, 600}, {600, 1200}, true, {0.5f, 0.5f, 250, 0}},
      {"same aspect, scaled up", {800, 600}, {400, 300}, true, {2, 2, 0, 0}},
      {"landscape in a tall canvas spans the width", {300, 900}, {600, 200}, true, {0.5f, 0.5f, 0, 400}},
      {"deform fills both axes", {800, 600}, {1600, 900}, false, {0.5f, 600.0f / 900.0f, 0, 0}},
      {"1920 x 1080 in 798 x 598", {798, 598}, {1920, 1080}, true, {0.415625f, 0.415625f, 0, 74.5625f}},
      // Nothing changes without an image or without a canvas area (the
      // matrix would be singular or NaN).
      {"no image", {800, 600}, {0, 0}, true, {3, 3, 7, 7}},
      {"no canvas, keep ratio", {0, 0}, {1600, 900}, true, {3, 3, 7, 7}},
      {"canvas without height, deform", {800, 0}, {1600, 900}, false, {3, 3, 7, 7}},
  };
  ImGuiHeadless imgui;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramSettings settings;
    GuiWindows gui(&settings);
    gui.canvasMatrix = glm::mat3(1.0f);
    translate2D(gui.canvasMatrix, {7, 7});
    scale2D(gui.canvasMatrix, {3, 3});
    gui.canvas.size = c.canvas;
    gui.shownImageSize = c.image;
    gui.fitImageToCanvas(c.keepRatio);
    expectView(gui.canvasMatrix, c.want);
  }
}

TEST(ImageWindowFit, ALandscapeImageInATallWindowSpansTheCanvasWidthCentredVertically) {
  LogCapture quiet;
  TempDir tmp;
  touchFile(tmp.path() / "wide.png");
  CanvasRig rig(ImVec2(600, 1400));  // the image window is 300 x 966
  rig.listDirectory(tmp.path());
  rig.showImage(0, 400, 100);
  const CanvasGeometry& c = rig.gui.canvas;
  ASSERT_GT(c.size.y, c.size.x);
  EXPECT_EQ(rig.gui.shownImageSize, glm::vec2(400, 100));
  const float height = c.size.x / 4.0f;
  expectNear(rig.screenOf({0, 0}), c.origin + glm::vec2(0, (c.size.y - height) / 2));
  expectNear(rig.screenOf({400, 100}), c.origin + glm::vec2(c.size.x, (c.size.y + height) / 2));

  // With an image shown, hovering the canvas explains the mouse and keys.
  rig.mouseAt(rig.canvasCentre());
  rig.frame();
  EXPECT_EQ(rig.gui.description.rfind("Use mouse left button to proceed with selecting using chosen selector tool. ", 0),
            0u);
  EXPECT_EQ(rig.gui.description.size(), 798u);
}

TEST(ImageWindowDraw, SelectionMarginAndCutOutRectangles) {
  LogCapture quiet;
  struct Case {
    const char* what;
    float margins[4];  // top, left, bottom, right
    int resolution[2];
    Rect2D selection;
    Rect2D margin;
    Rect2D cutOut;
  };
  const Case cases[] = {
      {"defaults: 128 x 128, 0.05 all round", {0.05f, 0.05f, 0.05f, 0.05f}, {128, 128}, {{10, 10}, {100, 50}},
       {{5, 7.5f}, {110, 55}}, {{5, -20}, {110, 110}}},
      // Each margin differs, so a swapped order shows.
      {"margins in the order top, left, bottom, right", {0.1f, 0.2f, 0.3f, 0.4f}, {128, 128},
       {{100, 100}, {50, 20}}, {{90, 98}, {80, 28}}, {{90, 72}, {80, 80}}},
      {"a wide output grows the margin rectangle sideways", {0, 0, 0, 0}, {200, 100}, {{0, 0}, {100, 100}},
       {{0, 0}, {100, 100}}, {{-50, 0}, {200, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportConfig cfg;
    std::copy(std::begin(c.margins), std::end(c.margins), cfg.outputMargins);
    cfg.outputResolution[0] = c.resolution[0];
    cfg.outputResolution[1] = c.resolution[1];
    const CutOutRects r = cutOutRectsOf(c.selection, cfg);
    expectNear(std::get<0>(r.margin), std::get<0>(c.margin));
    expectNear(std::get<1>(r.margin), std::get<1>(c.margin));
    expectNear(std::get<0>(r.cutOut), std::get<0>(c.cutOut));
    expectNear(std::get<1>(r.cutOut), std::get<1>(c.cutOut));
  }

  // The canvas fills the selection and the margin rectangle where the
  // export cuts, and outlines the selected one in white.
  TempDir tmp;
  touchFile(tmp.path() / "a.png");
  CanvasRig rig;
  rig.listDirectory(tmp.path());
  rig.showImage(0, 400, 300);
  rig.gui.selections = {{{10, 10}, {100, 50}, {}}, {{200, 150}, {40, 40}, {}}};
  rig.gui.selectedSelection = 1;
  rig.frame();
  const ImDrawList* dl = CanvasRig::imageWindowDrawList();
  EXPECT_TRUE(hasFilledRect(dl, IM_COL32(0, 255, 0, 24), im(rig.screenOf({10, 10})), im(rig.screenOf({110, 60}))));
  EXPECT_TRUE(hasFilledRect(dl, IM_COL32(255, 255, 0, 24), im(rig.screenOf({5, 7.5f})), im(rig.screenOf({115, 62.5f}))));
  EXPECT_TRUE(hasFilledRect(dl, IM_COL32(255, 255, 0, 24), im(rig.screenOf({198, 148})), im(rig.screenOf({242, 192}))));
  // The outlines: the red cut-out of each, the white one of the selected only.
  const auto white = verticesOfColor(dl, IM_COL32(255, 255, 255, 255));
  const glm::vec2 selectedCorner = rig.screenOf({200, 150});
  const glm::vec2 otherCorner = rig.screenOf({10, 10});
  const auto near = [](const std::vector<ImDrawVert>& vs, glm::vec2 p) {
    return std::any_of(vs.begin(), vs.end(), [&](const ImDrawVert& v) {
      return std::fabs(v.pos.x - p.x) < 1.5f && std::fabs(v.pos.y - p.y) < 1.5f;
    });
  };
  EXPECT_TRUE(near(white, selectedCorner));
  EXPECT_FALSE(near(white, otherCorner));
  const auto red = verticesOfColor(dl, kRed);
  EXPECT_TRUE(near(red, rig.screenOf({5, -20})));
  EXPECT_TRUE(near(red, rig.screenOf({115, 90})));
}

namespace {

// The draw list's vertices, positions and colours.
std::vector<std::tuple<float, float, ImU32>> drawnVertices(const ImDrawList* dl) {
  std::vector<std::tuple<float, float, ImU32>> out;
  for (const ImDrawVert& v : dl->VtxBuffer) out.emplace_back(v.pos.x, v.pos.y, v.col);
  return out;
}

}  // namespace

// A damaged project may hold marks with NaN or infinite coordinates (or
// values the view makes infinite). Such a mark is not drawn, whatever its
// kind and whether selected, and the others are drawn as without it.
TEST(ImageWindowDraw, MarksWithoutFiniteCoordinatesDrawNothing) {
  LogCapture quiet;
  TempDir tmp;
  touchFile(tmp.path() / "a.png");
  CanvasRig rig;
  rig.listDirectory(tmp.path());
  rig.showImage(0, 400, 300);
  GuiWindows& gui = rig.gui;
  ASSERT_GT(gui.canvasMatrix[0][0], 1.0f);  // 3e38 is beyond what a float holds on the screen
  rig.mouseAt(rig.canvasCentre());

  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  struct Kind {
    const char* what;
    // Sets the kind's list to a good mark and, when v is given, a mark
    // holding v; selects the second.
    std::function<void(std::optional<float> v)> set;
  };
  const Kind kinds[] = {
      {"rectangle, its position",
       [&](std::optional<float> v) {
         gui.selections = {{{10, 10}, {50, 40}, {}}};
         if (v) gui.selections.push_back({{*v, 20}, {30, 30}, {}});
         gui.selectedSelection = v ? 1 : -1;
       }},
      {"rectangle, its size (the margin and cut-out follow)",
       [&](std::optional<float> v) {
         gui.selections = {{{10, 10}, {50, 40}, {}}};
         if (v) gui.selections.push_back({{100, 20}, {30, *v}, {}});
         gui.selectedSelection = v ? 1 : -1;
       }},
      {"ratio",
       [&](std::optional<float> v) {
         gui.ratios = {{{{{0, 0}, {30, 30}}, {{5, 0}, {5, 60}}}, {}}};
         if (v) gui.ratios.push_back({{{{*v, 0}, {30, 30}}, {{5, 0}, {5, *v}}}, {}});
         gui.selectedRatio = v ? 1 : -1;
       }},
      {"point",
       [&](std::optional<float> v) {
         gui.points = {{{20, 20}, {}}};
         if (v) gui.points.push_back({{40, *v}, {}});
         gui.selectedPoint = v ? 1 : -1;
       }},
      {"vector",
       [&](std::optional<float> v) {
         gui.vectors = {{{{1, 1}, {90, 80}}, {}}};
         if (v) gui.vectors.push_back({{{2, 2}, {*v, 3}}, {}});
         gui.selectedVector = v ? 1 : -1;
       }},
      {"polygon, one vertex",
       [&](std::optional<float> v) {
         gui.polygons = {{{{0, 0}, {50, 0}, {20, 40}}, {}}};
         if (v) gui.polygons.push_back({{{0, 0}, {*v, 10}, {20, 40}}, {}});
         gui.selectedPolygon = v ? 1 : -1;
       }},
  };
  for (const Kind& kind : kinds) {
    for (float v : {kNan, kInf, -kInf, 3e38f}) {
      SCOPED_TRACE(testing::Message() << kind.what << ", " << v);
      gui.clearMarks();
      gui.resetSelectedItems();
      kind.set(std::nullopt);
      rig.frame();
      const auto withoutIt = drawnVertices(CanvasRig::imageWindowDrawList());
      kind.set(v);
      rig.frame();
      EXPECT_EQ(drawnVertices(CanvasRig::imageWindowDrawList()), withoutIt);
    }
  }

  // Margins typed or loaded so large that only the selection itself can be
  // drawn: its fill, not the margin's nor the cut-out's.
  gui.polygons.clear();
  gui.selections.clear();
  rig.frame();
  const std::size_t redWithout = verticesOfColor(CanvasRig::imageWindowDrawList(), kRed).size();
  std::fill(std::begin(rig.cfg.outputMargins), std::end(rig.cfg.outputMargins), 1e38f);
  gui.selections = {{{10, 10}, {50, 40}, {}}};
  rig.frame();
  const ImDrawList* dl = CanvasRig::imageWindowDrawList();
  EXPECT_TRUE(hasFilledRect(dl, IM_COL32(0, 255, 0, 24), im(rig.screenOf({10, 10})), im(rig.screenOf({60, 50}))));
  EXPECT_TRUE(verticesOfColor(dl, IM_COL32(255, 255, 0, 24)).empty());
  EXPECT_EQ(verticesOfColor(dl, kRed).size(), redWithout);  // the axis alone
}

// An empty directory shows no image and no status text, only the axes, and
// the help text asks for an image.
TEST(ImageWindowDraw, EmptyDirectoryShowsOnlyTheAxes) {
  LogCapture quiet;
  TempDir tmp;
  CanvasRig rig;
  rig.listDirectory(tmp.path());
  rig.frames(2);
  rig.mouseAt(rig.canvasCentre());
  rig.frames(2);
  EXPECT_TRUE(rig.gui.shownImagePath.empty());
  EXPECT_EQ(rig.gui.shownImageIndex, 0);
  const ImDrawList* dl = CanvasRig::imageWindowDrawList();
  EXPECT_EQ(drawnGlyphs(dl, ImGui::GetFont(), kRed), "");
  EXPECT_FALSE(verticesOfColor(dl, kRed).empty());
  EXPECT_FALSE(verticesOfColor(dl, IM_COL32(0, 255, 0, 255)).empty());
  for (const ImDrawCmd& cmd : dl->CmdBuffer) EXPECT_EQ(cmd.TextureId, ImGui::GetIO().Fonts->TexID);
  EXPECT_EQ(rig.gui.description.rfind("Choose an image first, by browsing proper directory and ", 0), 0u);
  EXPECT_EQ(rig.gui.description.size(), 182u);
  // The export settings name the directory being browsed.
  EXPECT_EQ(rig.cfg.currentInputDirectory, *std::get<1>(rig.dirs.getSharedData()));
}

// Every tile with a texture is drawn at its place in the view; a status line
// tells what is missing or failed, at the mouse, in red.
TEST(ImageWindowDraw, TilesAndStatusText) {
  TempDir tmp;
  touchFile(tmp.path() / "a.png");
  touchFile(tmp.path() / "b.png");
  touchFile(tmp.path() / "c.png");
  touchFile(tmp.path() / "d.png");
  LogCapture quiet;
  // Wide enough for the whole status line at 60 pixels.
  CanvasRig rig(ImVec2(4000, 1200));
  rig.listDirectory(tmp.path());

  struct Case {
    const char* what;
    int index;
    int tiles;  // delivered tiles of 3 x 2, or -1 for a failure
    std::size_t flags;
    const char* status;  // without blanks
    const char* sizeLine;
  };
  const Case cases[] = {
      {"four of six tiles", 0, 4, 0, "Imageisloading.", "(300x200)"},
      {"all tiles", 1, 6, 0, "", "(300x200)"},
      {"decoder out of memory", 2, -1, ImageLoadFlag::TooLarge, "Imagetoolarge.Imageisloading.", nullptr},
      {"not an image", 3, -1, ImageLoadFlag::Unreadable, "Imageunreadable.Imageisloading.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.gui.shownImageIndex = c.index;
    rig.frame();
    if (c.tiles >= 0)
      rig.deliverImage(static_cast<std::size_t>(c.index), 300, 200, 128, c.tiles);
    else
      rig.deliverFailure(static_cast<std::size_t>(c.index), c.flags);
    rig.mouseAt(rig.gui.canvas.origin + glm::vec2(5, 100));
    rig.frame();
    ASSERT_EQ(rig.gui.shownImagePath, rig.listedPaths()[static_cast<std::size_t>(c.index)]);
    const ImDrawList* dl = CanvasRig::imageWindowDrawList();
    EXPECT_EQ(drawnGlyphs(dl, ImGui::GetFont(), kRed), c.status);
    const std::string white = drawnGlyphs(dl, ImGui::GetFont(), IM_COL32(255, 255, 255, 255));
    if (c.sizeLine != nullptr)
      EXPECT_NE(white.find(c.sizeLine), std::string::npos) << white;
    else
      EXPECT_EQ(white.find('('), std::string::npos) << white;

    // One image command per tile that has a texture, at the tile's place.
    const ArrayOfTextures* image = rig.cache.entry(static_cast<std::size_t>(c.index));
    ASSERT_NE(image, nullptr);
    std::vector<unsigned> names;
    for (unsigned n : image->textureNames())
      if (n != 0) names.push_back(n);
    std::vector<unsigned> drawn;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      const auto name = static_cast<unsigned>(reinterpret_cast<std::intptr_t>(cmd.TextureId));
      if (cmd.TextureId != ImGui::GetIO().Fonts->TexID && cmd.ElemCount > 0) drawn.push_back(name);
    }
    EXPECT_EQ(drawn, names);
  }
  // Tile (1, 1) of the complete image covers image pixels (128, 128) to (256, 200).
  rig.gui.shownImageIndex = 1;
  rig.frame();
  const ImDrawList* dl = CanvasRig::imageWindowDrawList();
  const unsigned tile4 = rig.cache.entry(1)->textureNames()[4];
  bool found = false;
  for (const ImDrawCmd& cmd : dl->CmdBuffer) {
    if (static_cast<unsigned>(reinterpret_cast<std::intptr_t>(cmd.TextureId)) != tile4) continue;
    const ImDrawVert& a = dl->VtxBuffer[static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[static_cast<int>(cmd.IdxOffset)])];
    const ImDrawVert& c = dl->VtxBuffer[static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[static_cast<int>(cmd.IdxOffset) + 2])];
    expectNear({a.pos.x, a.pos.y}, rig.screenOf({128, 128}));
    expectNear({c.pos.x, c.pos.y}, rig.screenOf({256, 200}));
    found = true;
  }
  EXPECT_TRUE(found);
}

// Stepping through images: the old image's marks are stored, the new one's
// loaded, and a selected index comes back only where it names an item of the
// new lists; every other one is dropped, so it can never pick an item the
// user did not.
TEST(ImageWindowChange, MarksFollowTheShownImage) {
  TempDir tmp;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) touchFile(tmp.path() / name);
  LogCapture quiet;
  CanvasRig rig;
  rig.listDirectory(tmp.path());
  const auto paths = rig.listedPaths();
  GuiWindows& gui = rig.gui;
  const auto rects = [](int n, const char* label) {
    std::vector<Selection> s;
    for (int i = 0; i < n; ++i) s.push_back({{10.0f * i, 0}, {5, 5}, {std::string(label) + std::to_string(i)}});
    return s;
  };
  // Listed order: 0 and 1 with rectangles, 2 and 3 without, 4 out of the
  // cache's reach from 0.
  std::get<kSelections>(gui.annotatedFiles[paths[0]]) = rects(4, "a");
  std::get<kSelections>(gui.annotatedFiles[paths[1]]) = rects(2, "b");
  std::get<kSelections>(gui.annotatedFiles[paths[4]]) = rects(3, "e");
  gui.recountSelections();

  rig.showImage(0, 40, 30);
  EXPECT_EQ(gui.selections, rects(4, "a"));
  gui.selectedSelection = 3;  // as the selections list does
  gui.chosenLabels = {"a3"};
  gui.points.push_back({{1, 1}, {}});  // an edit on a, committed
  gui.commitCurrentImageAnnotations();

  // While b is ordered nothing is shown: a is stored, the lists are empty,
  // nothing is selected.
  gui.shownImageIndex = 1;
  rig.frame();
  EXPECT_TRUE(gui.shownImagePath.empty());
  EXPECT_TRUE(gui.selections.empty());
  EXPECT_TRUE(gui.points.empty());
  EXPECT_EQ(gui.selectedSelection, -1);
  EXPECT_EQ(std::get<kPoints>(gui.annotatedFiles.at(paths[0])).size(), 1u);

  // b arrives: its two rectangles; index 3 names none of them: nothing
  // selected, no labels chosen.
  rig.deliverImage(1, 60, 20);
  rig.frame();
  ASSERT_EQ(gui.shownImagePath, paths[1]);
  EXPECT_EQ(gui.selections, rects(2, "b"));
  EXPECT_TRUE(gui.chosenLabels.empty());
  EXPECT_EQ(gui.selectedSelection, -1);
  // The fit uses b's real size: 60 x 20 spans the canvas width.
  expectNear(rig.screenOf({60, 0}) - rig.screenOf({0, 0}), {gui.canvas.size.x, 0});

  // Back to a (still cached) with b's rectangle 1 selected: rectangle 1 of
  // a is selected and gives its labels.
  gui.selectedSelection = 1;
  gui.chosenLabels = {"b1"};
  gui.shownImageIndex = 0;
  rig.frames(2);
  ASSERT_EQ(gui.shownImagePath, paths[0]);
  EXPECT_EQ(gui.selections, rects(4, "a"));
  EXPECT_EQ(gui.points.size(), 1u);
  EXPECT_EQ(gui.selectedSelection, 1);
  EXPECT_EQ(gui.chosenLabels, std::vector<std::string>{"a1"});
  EXPECT_EQ(gui.selectionSum, 9u);

  // c has no entry: the lists are emptied, nothing stays selected, the chosen
  // labels stay for the next mark.
  gui.chosenLabels = {"x"};
  gui.shownImageIndex = 2;
  rig.frame();
  rig.deliverImage(2, 10, 10);
  rig.frame();
  ASSERT_EQ(gui.shownImagePath, paths[2]);
  EXPECT_TRUE(gui.selections.empty());
  EXPECT_EQ(gui.chosenLabels, std::vector<std::string>{"x"});
  EXPECT_EQ(gui.selectedSelection, -1);
  EXPECT_EQ(gui.annotatedFiles.count(paths[2]), 0u);

  // Back to a: nothing is selected there now, and no labels are chosen.
  gui.shownImageIndex = 0;
  rig.frames(2);
  ASSERT_EQ(gui.shownImagePath, paths[0]);
  EXPECT_EQ(gui.selectedSelection, -1);
  EXPECT_TRUE(gui.chosenLabels.empty());

  // Through the loading of an image the cache does not hold: the index
  // waits, unselected, for the image and then names its rectangle.
  gui.selectedSelection = 1;
  gui.shownImageIndex = 4;
  rig.frame();
  ASSERT_TRUE(gui.shownImagePath.empty());
  EXPECT_EQ(gui.selectedSelection, -1);
  rig.deliverImage(4, 10, 10);
  rig.frame();
  ASSERT_EQ(gui.shownImagePath, paths[4]);
  EXPECT_EQ(gui.selectedSelection, 1);
  EXPECT_EQ(gui.chosenLabels, std::vector<std::string>{"e1"});
}

// A label press changes only a mark the user selected: an index left from
// the image before names none of the next image's rectangles, also once an
// automatic selection (merged and reloaded by the program) adds some.
TEST(ImageWindowProgram, ALabelPressAfterAnAutoSelectResultRelabelsNoRectangleTheUserDidNotPick) {
  struct Case {
    const char* what;
    int aRects, aSelected, bRects, autoCount;
  };
  const Case cases[] = {
      {"rectangle 0 of a, b without marks, one rectangle added", 1, 0, 0, 1},
      {"rectangle 3 of four, b of two growing to five", 4, 3, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    writeImage(tmp.path() / "a.png", gradientImage(64, 48));
    writeImage(tmp.path() / "b.png", gradientImage(64, 48));
    LogCapture quiet;
    CoreHarness h;
    GuiWindows& gui = h.gui;
    ASSERT_TRUE(h.showDirectory(tmp.path()));
    const std::vector<std::string> names = h.listedImageNames();
    const int a = names[0] == "a.png" ? 0 : 1;
    const int b = 1 - a;
    const std::vector<Selection> bRects(static_cast<std::size_t>(c.bRects), Selection{{1, 1}, {5, 5}, {}});
    if (c.bRects > 0) std::get<kSelections>(gui.annotatedFiles[tmp.path() / "b.png"]) = bRects;

    ASSERT_TRUE(h.showImage(a));
    gui.selections.assign(static_cast<std::size_t>(c.aRects), Selection{{2, 2}, {9, 9}, {"pies"}});
    gui.commitCurrentImageAnnotations();
    gui.selectedSelection = c.aSelected;  // as a click in "Manage selections" does
    gui.chosenLabels = {"pies"};

    ASSERT_TRUE(h.showImage(b));
    EXPECT_EQ(gui.selectedSelection, -1);

    AutoSelectModeUniformRandomAbsolute mode;
    mode.seed(3);
    mode.setMinMaxWH({4, 4}, {16, 16});
    h.core.autoSelectTask.addJob({tmp.path(), false, static_cast<std::uint8_t>(c.autoCount), mode.copyForJob(), 1});
    ASSERT_TRUE(h.frameUntil([&] { return gui.selections.size() == static_cast<std::size_t>(c.bRects + c.autoCount); }));
    EXPECT_EQ(gui.selectedSelection, -1);

    // "kot" in "Label picker": its button, found by the help text it shows.
    const ImGuiWindow* picker = ImGui::FindWindowByName("Label picker");
    ASSERT_NE(picker, nullptr);
    bool pressed = false;
    for (float y = picker->DC.CursorStartPos.y; !pressed && y < picker->DC.CursorStartPos.y + 80; y += 3) {
      for (float x = picker->DC.CursorStartPos.x; !pressed && x < picker->Pos.x + picker->Size.x; x += 6) {
        h.imgui.mouseMove(ImVec2(x, y));
        h.frame();
        if (gui.description.rfind("By clicking on this label \"kot\"", 0) == 0) {
          h.click(ImVec2(x, y));
          pressed = true;
        }
      }
    }
    ASSERT_TRUE(pressed);
    // An image with marks starts with no labels chosen; one without keeps them.
    const std::vector<std::string> chosen = c.bRects > 0 ? std::vector<std::string>{"kot"}
                                                          : std::vector<std::string>{"pies", "kot"};
    EXPECT_EQ(gui.chosenLabels, chosen);
    for (const Selection& s : gui.selections) EXPECT_TRUE(std::get<2>(s).empty());
    for (const Selection& s : std::get<kSelections>(gui.annotatedFiles.at(tmp.path() / "b.png")))
      EXPECT_TRUE(std::get<2>(s).empty());
  }
}

// With several kinds selected, each in range becomes the only selected item
// in the order selection, ratio, point, vector, polygon: the last one wins.
TEST(ImageWindowChange, TheLastKindInRangeStaysSelected) {
  LogCapture quiet;
  ImGuiHeadless imgui;
  ProgramSettings settings;
  GuiWindows gui(&settings);
  ImageAnnotations a;
  std::get<kSelections>(a) = {{{0, 0}, {1, 1}, {"s"}}};
  std::get<kPoints>(a) = {{{0, 0}, {"p"}}};
  std::get<kVectors>(a) = {{{{0, 0}, {1, 1}}, {"v"}}};
  gui.annotatedFiles["/a.png"] = a;
  gui.selectedSelection = 0;
  gui.selectedPoint = 0;
  gui.selectedVector = 5;  // out of range
  gui.shownImagePath = "/a.png";
  gui.onShownImageChanged({}, "/a.png", gui.chosenLabels);
  EXPECT_EQ(gui.selectedSelection, -1);
  EXPECT_EQ(gui.selectedPoint, 0);
  EXPECT_EQ(gui.selectedVector, -1);
  EXPECT_EQ(gui.chosenLabels, std::vector<std::string>{"p"});

  // Leaving an image whose lists are all empty removes its entry.
  gui.selections.clear();
  gui.points.clear();
  gui.vectors.clear();
  gui.onShownImageChanged("/a.png", {}, gui.chosenLabels);
  EXPECT_TRUE(gui.annotatedFiles.empty());
}

// A distance colour index beyond the nine colours wraps around them.
TEST(ImageWindowDraw, DistanceColoursWrap) {
  LogCapture quiet;
  ImGuiHeadless imgui;
  ProgramSettings settings;
  GuiWindows gui(&settings);
  for (int index : {0, 4, 8, 9, 13, 20}) {
    SCOPED_TRACE(index);
    const ImU32 want = gui.segmentColors[static_cast<std::size_t>(index % 9)];
    imgui.frame([&] {
      ImGui::Begin("w");
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int before = dl->VtxBuffer.Size;
      gui.drawDistance(Segment{{10, 10}, {100, 40}}, dl, index, false, 3);
      int matching = 0;
      for (int i = before; i < dl->VtxBuffer.Size; ++i) matching += dl->VtxBuffer[i].col == want;
      EXPECT_GT(matching, 0);
      ImGui::End();
    });
  }
  // A ratio of twelve distances from a project file draws without reading past the colours.
  TempDir tmp;
  touchFile(tmp.path() / "a.png");
  CanvasRig rig;
  rig.listDirectory(tmp.path());
  rig.showImage(0, 100, 100);
  std::vector<Segment> twelve;
  for (int k = 0; k < 12; ++k) twelve.emplace_back(glm::vec2(k, 0), glm::vec2(k, 50));
  rig.gui.ratios = {{twelve, {}}};
  rig.frame();
  EXPECT_FALSE(verticesOfColor(CanvasRig::imageWindowDrawList(), rig.gui.segmentColors[2]).empty());
}

// The real pipeline (directory thread, preloader, cache on the fake GL): a
// real image is fitted with its real size, a file that is not an image
// reports it, and marks made with the mouse survive stepping away and back.
TEST(ImageWindowProgram, RealImagesThroughTheWholeProgram) {
  TempDir tmp;
  writeImage(tmp.path() / "a.png", gradientImage(320, 80));
  writeImage(tmp.path() / "b.png", gradientImage(50, 100));
  touchFile(tmp.path() / "c.png", "not an image");
  LogCapture quiet;
  CoreHarness h;
  ASSERT_TRUE(h.showDirectory(tmp.path()));
  // The listing keeps the directory's order.
  std::map<std::string, int> index;
  {
    const std::vector<std::string> names = h.listedImageNames();
    for (std::size_t i = 0; i < names.size(); ++i) index[names[i]] = static_cast<int>(i);
  }
  ASSERT_EQ(index.size(), 3u);
  ASSERT_TRUE(h.showImage(index["a.png"]));
  GuiWindows& gui = h.gui;
  EXPECT_EQ(gui.shownImageSize, glm::vec2(320, 80));
  const glm::vec2 o = gui.canvas.origin;
  const float s = gui.canvas.size.x / 320.0f;
  ASSERT_LT(s * 80, gui.canvas.size.y);
  const auto screen = [&](glm::vec2 p) {
    return ImVec2(o.x + s * p.x, o.y + (gui.canvas.size.y - s * 80) / 2 + s * p.y);
  };

  // Two corners with the default tool.
  h.click(screen({20, 10}));
  h.click(screen({120, 60}));
  ASSERT_EQ(gui.selections.size(), 1u);
  // The mouse is on whole screen pixels.
  expectNear(std::get<0>(gui.selections[0]), {20, 10}, 1.0f / s);
  expectNear(std::get<1>(gui.selections[0]), {100, 50}, 2.0f / s);
  EXPECT_EQ(gui.selectionSum, 1u);

  // b has nothing to show, and is fitted with its own size.
  ASSERT_TRUE(h.showImage(index["b.png"]));
  EXPECT_TRUE(gui.selections.empty());
  EXPECT_EQ(gui.shownImageSize, glm::vec2(50, 100));
  EXPECT_NEAR(gui.canvasMatrix[1][1] * 100, gui.canvas.size.y, 1e-3f);

  // c is not an image.
  ASSERT_TRUE(h.frameUntil([&] {
    gui.shownImageIndex = index["c.png"];
    return gui.shownImagePath.filename() == "c.png";
  }));
  h.imgui.mouseMove(ImVec2(gui.canvas.origin.x + 5, gui.canvas.origin.y + 100));
  h.frame();
  // The line runs past the canvas, which cuts it.
  const std::string status = drawnGlyphs(CanvasRig::imageWindowDrawList(), ImGui::GetFont(), kRed);
  EXPECT_EQ(status.rfind("Imageunreadable", 0), 0u) << status;

  // Back to a: its rectangle is there; the selection did not outlive b,
  // where it named no rectangle.
  ASSERT_TRUE(h.showImage(index["a.png"]));
  ASSERT_EQ(gui.selections.size(), 1u);
  EXPECT_EQ(gui.selectedSelection, -1);
}
