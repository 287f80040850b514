// The small windows ("Selector Tool", "Settings", "Description", "Welcome
// window") driven by the mouse and keys in a headless Dear ImGui.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "images/files_and_dirs_task.h"
#include "images_test_util.h"
#include "support/core_harness.h"
#include "support/imgui_fixture.h"
#include "support/temp_dir.h"

namespace {

// Bounding box of the sampled pixels where one help text appeared. It starts inverted, so the
// first hit sets both corners; if nothing matched, count stays 0 and centre, width and height mean
// nothing. Width and height add 1 because min and max are both sampled pixels: with step 1, hits
// from x = 10 to x = 57 give width 48.
struct Box {
  ImVec2 min{1e9f, 1e9f};
  ImVec2 max{-1e9f, -1e9f};
  int count = 0;
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
  float width() const { return max.x - min.x + 1; }
  float height() const { return max.y - min.y + 1; }
};

// Hovers every step-th pixel of rect, one frame each, and gathers for the
// help text `text` the pixels where it was written.
Box hoverBox(ImGuiHeadless& imgui, GuiWindows& gui, const std::function<void()>& draw, ImRect rect,
             const std::string& text, float step) {
  Box box;
  // Rows run top to bottom and columns left to right, stopping before rect.Max, so the right and
  // bottom edges are never sampled.
  for (float y = rect.Min.y; y < rect.Max.y; y += step) {
    for (float x = rect.Min.x; x < rect.Max.x; x += step) {
      // Clearing the text before each frame means a match proves that this very frame wrote it,
      // not an earlier hover.
      gui.description.clear();
      imgui.mouseMove(ImVec2(x, y));
      imgui.frame(draw);
      // The comparison is exact, so pixels where any other item's text was written are skipped.
      if (gui.description != text) continue;
      box.min = ImVec2(std::min(box.min.x, x), std::min(box.min.y, y));
      box.max = ImVec2(std::max(box.max.x, x), std::max(box.max.y, y));
      ++box.count;
    }
  }
  return box;
}

// A pair lets a single EXPECT_EQ compare both sides and print both on failure.
std::pair<float, float> sizeOf(const ImRect& r) { return {r.GetWidth(), r.GetHeight()}; }

// Help texts of the seven tools in button order. The tests compare them exactly with
// gui.description, so any change in wording must be copied here.
const char* const kToolHelp[7] = {
    "Two corners rectangle selector tool lets you select rectangle area on a canvas in \"Image window\". To use "
    "this tool, use mouse left button. Click twice in canvas area, on opposite corners of rectangle area, to select "
    "it. ",
    "Four sides rectangle selector tool lets you select rectangular area on canvas in \"Image window\". To use this "
    "tool, use mouse left button. Click four times in canvas area, on sides of rectangle area, to select it. ",
    "Double distance ratio tool lets you select two distances on canvas in \"Image window\" (if you are interested "
    "in measuring ratio) . To use this tool, use mouse left button. Click four times in canvas area, to define two "
    "distances. First two points will define first distance, other points define second distance. ",
    "Tripple distance ratio tool lets you select three distances on canvas in \"Image window\" (if you are "
    "interested in measuring ratios) . To use this tool, use mouse left button. Click six times in canvas area, to "
    "define three distances. First two points will define first distance, next two points will define another "
    "distance and so forth. ",
    "Point tool lets you select a point on canvas in \"Image window\". To use this tool, use mouse left button. ",
    "Vector tool lets you select a vector on canvas in \"Image window\". To use this tool, use mouse left button. "
    "Click twice, to define start and end of distance/vector. ",
    "Polygon tool lets you select a polygon on canvas in \"Image window\". To use this tool, use mouse left button. "
    "Click multiple times, to define points that make polygon. Use Ctrl + left click or Alt + left click to finish. "
    "Finishing with Ctrl adds an extra point at mouse position when clicked. Finishing with Alt uses points already "
    "defined only. Use Shift = left click to cancel previous point. ",
};

}  // namespace

TEST(ToolButton, SelectedButtonIsFullSizeOthersSmallerAndOnlyTheseSelect) {
  ImGuiHeadless imgui;
  int selected = 0;
  bool pressed[2] = {false, false};
  ImRect rects[2];
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("buttons");
    for (int i = 0; i < 2; ++i) {
      // OR-ing with the earlier value keeps a press recorded even if later frames of the same
      // click return false.
      pressed[i] = drawToolButton(nullptr, ImVec2(40, 40), &selected, i) || pressed[i];
      // Read right after the button, so the item rectangle is that button's.
      rects[i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    ImGui::End();
  };
  imgui.frames(2, draw);
  // 40 plus the default frame padding (4, 3) against 35 plus a padding of 5.
  EXPECT_EQ(sizeOf(rects[0]), std::make_pair(48.0f, 46.0f));
  // The unselected button is 35 + 2 * 5 = 45 both ways; the selected one is 40 + 2 * 4 = 48 wide
  // and 40 + 2 * 3 = 46 high.
  EXPECT_EQ(sizeOf(rects[1]), std::make_pair(45.0f, 45.0f));

  // Clicking the button that is already selected still reports a press and leaves the selection at
  // 0.
  imgui.click(rects[0].GetCenter(), draw);
  EXPECT_TRUE(pressed[0]);
  EXPECT_EQ(selected, 0);

  imgui.click(rects[1].GetCenter(), draw);
  EXPECT_TRUE(pressed[1]);
  EXPECT_EQ(selected, 1);
  // An extra frame is needed because, in the frame of the click, button 0 was drawn before button
  // 1 changed the selection, so its size was still the selected one.
  imgui.frame(draw);
  EXPECT_EQ(sizeOf(rects[0]), std::make_pair(45.0f, 45.0f));
  EXPECT_EQ(sizeOf(rects[1]), std::make_pair(48.0f, 46.0f));
}

TEST(SelectorToolWindow, EachButtonHasItsTextAndSelectsItsToolKeepingShapesInProgress) {
  ImGuiHeadless imgui;
  ProgramSettings settings;
  GuiWindows gui(&settings);
  // No icons: every button has the same (empty) texture.
  std::vector<Texture> icons;
  auto draw = [&] {
    // The dock space gives the window its place in the default layout, which the Collapsed check
    // below depends on.
    dockSpaceOverMainViewport();
    gui.drawSelectorToolWindow(&icons);
  };
  imgui.frames(2, draw);
  ASSERT_FALSE(ImGuiHeadless::findWindow("Selector Tool")->Collapsed);  // open in the default layout
  const ImRect window = CoreHarness::windowRect("Selector Tool");

  Box boxes[7];
  for (int i = 0; i < 7; ++i) {
    // Step 3 keeps the scan short: a 300 by 300 window takes (300 / 3)^2 = 10000 frames per tool
    // instead of 90000.
    boxes[i] = hoverBox(imgui, gui, draw, window, kToolHelp[i], 3);
    // ASSERT rather than EXPECT, because the order checks and clicks below use these boxes'
    // corners.
    ASSERT_GT(boxes[i].count, 0) << "button " << i;
  }
  // Rows 0 1 / 2 3 / 4 5 / 6.
  EXPECT_LT(boxes[0].max.x, boxes[1].min.x);
  EXPECT_LT(boxes[0].max.y, boxes[2].min.y);
  EXPECT_LT(boxes[2].max.y, boxes[4].min.y);
  EXPECT_LT(boxes[4].max.y, boxes[6].min.y);
  // A one-pixel rect with step 1 samples only (Min.x + 20, Min.y + 2), near the top of the window.
  // A count of 1 means the window-wide help is written there.
  EXPECT_EQ(hoverBox(imgui, gui, draw, ImRect(window.Min + ImVec2(20, 2), window.Min + ImVec2(21, 3)),
                     "Pick a selector tool. First two tools can select rectangle area. Another two tools can select "
                     "distances to measure ratios. To use any tool, first pick it here and then left click on canvas "
                     "fixed number of times. First tool expect two points as corners of rectangle. Second tool expect "
                     "four points as sides of rectangle. Here rectangle is made from min and max x and y values of "
                     "points. It mean at least two points are significant up to four. Third tool expect 4 points and "
                     "lets you select two distances, it can be treated as ratio. (useful when you want to measure some "
                     "relation, like length of lips to length of nose.). Fourth tool expect 6 points and is just like "
                     "third one, however it lets you select three distances. (useful when you want to measure relation "
                     "with 3 distances, like length of lips to length of nose to length of ear). Polygon has unlimited "
                     "number of points. ",
                     1)
                .count,
            1);

  // Points are added directly before the tool is changed, so the checks below show that switching
  // tools leaves unfinished shapes in every tool untouched.
  gui.selectorTools[0].addPoint(glm::vec2(3, 4));
  gui.selectorTools[6].addPoint(glm::vec2(1, 1));
  gui.selectorTools[6].addPoint(glm::vec2(5, 1));
  imgui.click(boxes[0].centre(), draw);
  EXPECT_EQ(gui.selectedToolIndex, 0);
  imgui.click(boxes[3].centre(), draw);
  EXPECT_EQ(gui.selectedToolIndex, 3);
  // Tool 0 keeps its single point (3, 4) after being deselected, and tool 6, which was never
  // selected, keeps both of its points.
  EXPECT_EQ(gui.selectorTools[0].getPointCount(), 1);
  EXPECT_EQ(gui.selectorTools[0].getPoints()[0], glm::vec2(3, 4));
  EXPECT_EQ(gui.selectorTools[6].getPointCount(), 2);

  // The larger button is now the fourth.
  const Box big = hoverBox(imgui, gui, draw, window, kToolHelp[3], 1);
  // With step 1 the extent equals the item size, giving the same 48 x 46 and 45 x 45 as in the
  // ToolButton test.
  EXPECT_EQ(big.width(), 48);
  EXPECT_EQ(big.height(), 46);
  const Box small = hoverBox(imgui, gui, draw, window, kToolHelp[0], 1);
  EXPECT_EQ(small.width(), 45);
  EXPECT_EQ(small.height(), 45);
}

namespace {

// Points of the "Settings" window's items, from its layout in the last frame.
struct SettingsLayout {
  // Positions are derived from the style and font, not read from the items. The assumed order is:
  // a text line, the radius slider, a text line, the threads slider, then the checkbox. With font
  // 13, item spacing 4 and frame padding 3: text = 17, frame = 19 and row = 23. That puts the
  // radius slider at y 17 to 36, the threads text at 46.5, the threads slider at 57 to 76 and the
  // checkbox at 89.5. The window must have been drawn in an earlier frame, because w is
  // dereferenced without a check.
  SettingsLayout() {
    ImGuiWindow* w = ImGui::FindWindowByName("Settings");
    const ImGuiStyle& style = GImGui->Style;
    const ImVec2 start = w->DC.CursorStartPos;
    const float text = GImGui->FontSize + style.ItemSpacing.y;
    const float frame = GImGui->FontSize + 2 * style.FramePadding.y;
    const float row = frame + style.ItemSpacing.y;
    // Sliders take 65% of the window width, floored, which is Dear ImGui's default item width.
    const float width = IM_FLOOR(w->Size.x * 0.65f);
    radius = ImRect(start + ImVec2(0, text), start + ImVec2(width, text + frame));
    // x = 10 falls inside the label text, and y is the middle of its line.
    threadsText = start + ImVec2(10, text + row + GImGui->FontSize / 2);
    threads = ImRect(start + ImVec2(0, 2 * text + row), start + ImVec2(width, 2 * text + row + frame));
    // x = frame / 2 is the middle of the checkbox square, whose side equals the frame height.
    banlist = start + ImVec2(frame / 2, 2 * text + 2 * row + frame / 2);
  }
  ImRect radius;
  ImVec2 threadsText;
  ImRect threads;
  ImVec2 banlist;
};

const std::string kRadiusHelp =
    "Set how many images before and after selected image should be cached. Depending on your hadware setup, you may "
    "be out of memory and this way you can force to cache only 1 file that is displayed. It can be useful if you "
    "work with high resolution images. On the other hand, if you have alot of memory and files you are displaying "
    "are small, you may want to increase cache size. But be careful, because if you get out of memory, files start "
    "to get banned :) ";
const std::string kThreadsHelp =
    "Set number of threads for reading images. More threads translates to faster reading of images and bigger "
    "memory consumption during loading. ";
const std::string kBanlistHelp =
    "Images that couldn't be loaded are banned to not waste time for trying to load them again. Uncheck to unban. "
    "After unchecking, give refresh a try, to try to load them again. ";

}  // namespace

TEST(SettingsWindow, SlidersWriteTheSettingsAndTheAtomicCopyAndClampTypedValues) {
  CoreHarness h;
  h.frames(2);
  h.expand("Settings");
  ProgramSettings& s = h.core.settings;
  // By default the thread count equals the hardware count, which is also the slider's maximum.
  const int hw = hardwareThreads();
  ASSERT_EQ(s.threads, hw);
  // Built after expand, so the computed places belong to the open window.
  SettingsLayout layout;

  // The computed places are the items: each writes its help text. The text
  // of a window drawn after "Description" shows there a frame later.
  for (auto [point, text] :
       {std::pair{layout.radius.GetCenter(), kRadiusHelp}, std::pair{layout.threadsText, kThreadsHelp},
        std::pair{layout.threads.GetCenter(), kThreadsHelp}, std::pair{layout.banlist, kBanlistHelp}}) {
    h.imgui.mouseMove(point);
    h.frame();
    EXPECT_EQ(h.gui.description, text);
  }

  // A click 2 px inside the slider's left edge sets its minimum, 1. The right edge sets the
  // maximum. Both the plain value and its atomic copy change in the same frame.
  h.click(ImVec2(layout.threads.Min.x + 2, layout.threads.GetCenter().y));
  EXPECT_EQ(s.threads, 1);
  EXPECT_EQ(s.threadsAtomic.load(), 1);
  h.click(ImVec2(layout.threads.Max.x - 2, layout.threads.GetCenter().y));
  EXPECT_EQ(s.threads, hw);
  EXPECT_EQ(s.threadsAtomic.load(), hw);
  h.click(ImVec2(layout.radius.Max.x - 2, layout.radius.GetCenter().y));
  // 50 is the cache radius slider's maximum.
  EXPECT_EQ(s.cacheRadius, 50);

  // Ctrl + click turns a slider into a text field; what is typed is clamped.
  struct Typed {
    ImRect slider;
    const char* text;
    int* value;
    int expected;
  };
  // Expected clamping: radius 1000000 → 50, -7 → 0 and 13 → 13 unchanged. Threads 100000 → hw and
  // 0 → 1, so the radius allows 0 but threads do not.
  const std::vector<Typed> cases = {{layout.radius, "1000000", &s.cacheRadius, 50},
                                    {layout.radius, "-7", &s.cacheRadius, 0},
                                    {layout.radius, "13", &s.cacheRadius, 13},
                                    {layout.threads, "100000", &s.threads, hw},
                                    {layout.threads, "0", &s.threads, 1}};
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.text);
    h.imgui.io().KeyCtrl = true;
    h.click(c.slider.GetCenter());
    // Ctrl is released before typing, so only the click is a Ctrl+click.
    h.imgui.io().KeyCtrl = false;
    // One character per frame, so each queued character is consumed before the next one arrives.
    for (const char* p = c.text; *p != '\0'; ++p) {
      h.imgui.io().AddInputCharacter(static_cast<unsigned>(*p));
      h.frame();
    }
    // Enter is pressed in one frame and released in the next, which commits the field. The two
    // frames after it let the value reach the settings.
    h.imgui.key(ImGuiKey_Enter, true);
    h.frame();
    h.imgui.key(ImGuiKey_Enter, false);
    h.frames(2);
    EXPECT_EQ(*c.value, c.expected);
    // Checked after every case, including the radius ones, to show that radius edits never disturb
    // the thread count's atomic copy.
    EXPECT_EQ(s.threadsAtomic.load(), s.threads);
  }
}

TEST(SettingsWindow, UncheckingBanlistClearsTheBanListFromThePreloadersNextPass) {
  TempDir tmp;
  // A .png name with non-image content makes loading fail, so the file ends up banned.
  touchFile(tmp.path() / "broken.png", "not an image");
  CoreHarness h;
  ASSERT_TRUE(h.showDirectory(tmp.path()));
  std::size_t id = 0;
  {
    SharedDirData shared = h.core.filesAndDirs.getSharedData();
    // The value at index 0 of the shared tuple is read only while the mutex at index 5 is held.
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    id = *std::get<0>(shared);
  }
  ASSERT_TRUE(h.frameUntil([&] {
    // Each frame asks the cache for image 0 of this directory. The wait ends once the preloader's
    // ban map holds exactly one entry.
    h.core.textureCache.getAOTImage(0, id, 1);
    return h.core.matPreloader.getBanMapCopy().size() == 1;
  }));

  h.expand("Settings");
  SettingsLayout layout;
  h.click(layout.banlist);
  EXPECT_FALSE(h.core.settings.banlist);
  EXPECT_FALSE(h.core.settings.banlistAtomic.load());
  // The ban map empties on a later frame, not at the click, so the test waits for it.
  EXPECT_TRUE(h.frameUntil([&] { return h.core.matPreloader.getBanMapCopy().empty(); }));

  // Checking the box again sets both the flag and its atomic copy back to true.
  h.click(layout.banlist);
  EXPECT_TRUE(h.core.settings.banlist);
  EXPECT_TRUE(h.core.settings.banlistAtomic.load());
}

namespace {

// The text the "Description" window shows, from a frame that draws it alone
// with the mouse elsewhere (Dear ImGui's log capture ends with a window).
std::string descriptionText(CoreHarness& h) {
  std::string captured;
  // The mouse is moved off screen so no hovered item writes a new text while the window is
  // captured.
  h.imgui.mouseMove(ImVec2(-100, -100));
  h.imgui.frame([&] {
    dockSpaceOverMainViewport();
    // Only the description window is drawn inside the capture, so the log holds only its title and
    // text.
    captured = loggedText([&] { h.gui.drawDescriptionWindow(); });
  });
  // The window title, a line break, then the text.
  const std::size_t lineEnd = captured.find('\n');
  // With no line break the text is empty, which makes every prefix check below fail except for an
  // empty expected text.
  std::string text = lineEnd == std::string::npos ? std::string() : captured.substr(lineEnd + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The middle of a window's last item, a button with this label at the left
// edge, as laid out in the last frame.
ImVec2 lastButton(const char* window, const char* label) {
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  const float width = ImGui::CalcTextSize(label).x + 2 * GImGui->Style.FramePadding.x;
  // The button width is the label plus padding on both sides, and x is its middle. The y
  // coordinate is half a frame above CursorMaxPos.y, the bottom of the last item. This holds only
  // while the button is the window's last item and sits at its left edge.
  return ImVec2(w->DC.CursorStartPos.x + width / 2, w->DC.CursorMaxPos.y - ImGui::GetFrameHeight() / 2);
}

}  // namespace

TEST(DescriptionWindow, ShowsTheLastHelpTextWrittenAndLeadsToTheWelcomeWindow) {
  CoreHarness h;
  h.frames(2);
  h.expand("Description");
  const ImRect tree = CoreHarness::windowRect("Directory tree");
  const ImRect settings = CoreHarness::windowRect("Settings");
  const ImRect selector = CoreHarness::windowRect("Selector Tool");
  const ImRect navigation = CoreHarness::windowRect("Navigation");
  struct Case {
    ImVec2 point;
    std::string text;
  };
  // Each point lies on an item or the background of one window. The selector case lists only the
  // start of its long help, because the comparison checks prefixes.
  const std::vector<Case> cases = {
      {tree.Min + ImVec2(20, 30), "Refresh current drives, folders and images. Refresh needs to be carried manually. "},
      {settings.Max - ImVec2(10, 10), "Change program settings here. "},
      {selector.Max - ImVec2(10, 10),
       std::string("Pick a selector tool. First two tools can select rectangle area. Another two tools can select ")},
      {navigation.Max - ImVec2(10, 5),
       "Switching between images can be achieved by clicking previous and next image buttons as well. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    h.imgui.mouseMove(c.point);
    // Two frames per hover, because a window drawn after "Description" shows its text there one
    // frame later.
    h.frames(2);
    // Moving away leaves the text.
    h.imgui.mouseMove(ImVec2(-100, -100));
    h.frames(2);
    // rfind(x, 0) == 0 means the shown text starts with x. The second check ties what is shown to
    // gui.description.
    EXPECT_EQ(descriptionText(h).rfind(c.text, 0), 0u);
    EXPECT_EQ(descriptionText(h).rfind(h.gui.description, 0), 0u);
  }

  // Over the window itself: its own text and the button to the welcome window.
  const ImRect description = CoreHarness::windowRect("Description");
  h.imgui.mouseMove(description.Min + ImVec2(20, 40));
  h.frames(2);
  EXPECT_EQ(h.gui.description, "Messages in this window helps you understand how does the user interface work. ");
  // Scrolled to its end, where the button is.
  h.imgui.wheel(-1000.0f);
  h.frames(3);
  const ImVec2 button = lastButton("Description", "Show welcome window");
  // ASSERT so that a click outside the window, which would hit another window, is never made.
  ASSERT_TRUE(description.Contains(button));
  h.click(button);
  // NavWindow is the window that now has focus, so the button's effect shows there.
  ASSERT_NE(GImGui->NavWindow, nullptr);
  EXPECT_STREQ(GImGui->NavWindow->Name, "Welcome window");
  // Collapsed in its column, it opens, as a dock shows a focused window's tab.
  h.frames(2);
  EXPECT_FALSE(ImGui::FindWindowByName("Welcome window")->Collapsed);
}

TEST(WelcomeWindow, ItsButtonAtTheEndOfTheTextLeadsToTheImageWindow) {
  ImGuiHeadless imgui;
  ProgramSettings settings;
  GuiWindows gui(&settings);
  auto draw = [&] {
    dockSpaceOverMainViewport();
    // An empty stand-in for the canvas window.
    beginPlacedWindow("Image window");
    ImGui::End();
    gui.drawWelcomeWindow();
  };
  imgui.frames(2, draw);
  imgui.click(ImGuiHeadless::titleArrow("Welcome window"), draw);  // it may start collapsed
  imgui.frames(2, draw);
  const ImRect welcome = CoreHarness::windowRect("Welcome window");
  imgui.mouseMove(welcome.GetCenter());
  imgui.frame(draw);
  // Hovering the middle of the window writes its help text in the same frame.
  EXPECT_EQ(gui.description, "Welcome to Velmora. ");
  imgui.wheel(-1000.0f);
  imgui.frames(3, draw);
  // The button is computed from the layout after scrolling to the end, where the button is the
  // last item.
  const ImVec2 button = lastButton("Welcome window", "Show image window");
  ASSERT_TRUE(welcome.Contains(button));
  imgui.click(button, draw);
  ASSERT_NE(GImGui->NavWindow, nullptr);
  EXPECT_STREQ(GImGui->NavWindow->Name, "Image window");
}
