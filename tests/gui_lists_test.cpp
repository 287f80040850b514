// The five annotation list windows, driven in a headless Dear ImGui context.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui_windows_test_util.h"

#include <gtest/gtest.h>

#include "app/annotation_rows.h"
#include "support/text_lines.h"

namespace {

using Strings = std::vector<std::string>;

TEST(JoinStrings, SeparatorBetweenNeighboursOnly) {
  struct Case {
    Strings items;
    std::string separator, joined;
  };
  const Case cases[] = {
      {{}, ", ", ""},
      {{"a"}, ", ", "a"},
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"", ""}, ":", ":"},
      {{"a", "b"}, "", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinStrings(c.items, c.separator), c.joined);
}

TEST(AnnotationRowText, AllKinds) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const Labels five{"a", "b", "c", "d", "e"};
  const Labels eight{"a", "b", "c", "d", "e", "f", "g", "h"};
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {annotationRowText(Selection{{10.7f, -3.2f}, {30.9f, 40}, {"kot", "pies"}}), "p(10, -3), s(30, 40) \n[kot, pies, ]"},
      {annotationRowText(Selection{{-0.9f, -1.5f}, {1, 2}, {}}), "p(0, -1), s(1, 2) \n[]"},
      {annotationRowText(Selection{{0, 0}, {1, 1}, {"a", "b", "c", "d"}}), "p(0, 0), s(1, 1) \n[a, b, c, d, \n]"},
      {annotationRowText(Selection{{0, 0}, {1, 1}, five}), "p(0, 0), s(1, 1) \n[a, b, c, d, \ne, ]"},
      {annotationRowText(Selection{{0, 0}, {1, 1}, eight}), "p(0, 0), s(1, 1) \n[a, b, c, d, \ne, f, g, \nh, ]"},
      {annotationRowText(RatioSelection{{{{0, 0}, {12.9f, 0}}, {{1, 1}, {1, 8.1f}}}, {"kot"}}), "12:7\n[kot, ]"},
      {annotationRowText(RatioSelection{{{{0, 0}, {3, 4}}, {{0, 0}, {0, 2}}, {{0, 0}, {1, 0}}}, five}),
       "5:2:1\n[a, b, c, d, \ne, ]"},
      {annotationRowText(PointSelection{{5.5f, 6.5f}, {"kot", "pies"}}), "(5,6)\n[kot, pies]"},
      {annotationRowText(PointSelection{{5.5f, -6.5f}, {}}), "(5,-6)\n[]"},
      {annotationRowText(VectorSelection{{{1.9f, 2.9f}, {-3.5f, 4}}, {}}), "(1,2):(-3,4)\n[]"},
      {annotationRowText(VectorSelection{{{0, 0}, {1, 1}}, five}), "(0,0):(1,1)\n[a, b, c, d, e]"},
      {annotationRowText(PolygonSelection{{{0, 0}, {10.2f, 0}, {5, -8.8f}}, {"kot"}}), "(0,0):(10,0):(5,-8)\n[kot]"},
      // A damaged project: NaN, infinities and values beyond int are said or
      // clamped, never converted out of range.
      {annotationRowText(Selection{{kNan, kInf}, {-kInf, 3e9f}, {}}), "p(nan, inf), s(-inf, 2147483647) \n[]"},
      {annotationRowText(Selection{{-1e20f, 2147483520.0f}, {-2147483648.0f, 0}, {}}),
       "p(-2147483648, 2147483520), s(-2147483648, 0) \n[]"},
      {annotationRowText(RatioSelection{{{{0, 0}, {kNan, 0}}, {{0, 0}, {kInf, 0}}, {{-3e38f, 0}, {3e38f, 0}}}, {}}),
       "nan:inf:inf\n[]"},
      {annotationRowText(PointSelection{{kNan, -kInf}, {}}), "(nan,-inf)\n[]"},
      {annotationRowText(VectorSelection{{{kInf, 1}, {1, 5e30f}}, {}}), "(inf,1):(1,2147483647)\n[]"},
      {annotationRowText(PolygonSelection{{{kNan, kNan}, {1, 1}}, {}}), "(nan,nan):(1,1)\n[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// One kind of mark: its window, list and selected index, seen from a test.
struct Kind {
  const char* title;
  void (GuiWindows::*draw)();
  int GuiWindows::*selected;
  const char* removeAllText;
  const char* lastRowPiece;
  std::string helpText;
  std::function<void(GuiWindows&, const std::vector<Labels>&)> fill;  // one item per entry
  std::function<std::vector<Labels>(const GuiWindows&)> labels;
  std::function<Strings(const GuiWindows&)> rowTexts;
  std::function<std::size_t(const ImageAnnotations&)> stored;
};

template <std::size_t I>
using ItemOf = typename std::tuple_element_t<I, ImageAnnotations>::value_type;

template <std::size_t I>
Kind kind(const char* title, void (GuiWindows::*draw)(), std::vector<ItemOf<I>> GuiWindows::*list,
          int GuiWindows::*selected, const char* removeAllText, const char* lastRowPiece, std::string helpText,
          ItemOf<I> prototype) {
  using Item = ItemOf<I>;
  return Kind{title,
              draw,
              selected,
              removeAllText,
              lastRowPiece,
              helpText,
              [=](GuiWindows& gui, const std::vector<Labels>& labels) {
                (gui.*list).clear();
                for (const Labels& l : labels) {
                  Item item = prototype;
                  std::get<Labels>(item) = l;
                  (gui.*list).push_back(item);
                }
              },
              [=](const GuiWindows& gui) {
                std::vector<Labels> out;
                for (const Item& item : gui.*list) out.push_back(std::get<Labels>(item));
                return out;
              },
              [=](const GuiWindows& gui) {
                Strings out;
                for (const Item& item : gui.*list) out.push_back(annotationRowText(item));
                return out;
              },
              [](const ImageAnnotations& a) { return std::get<I>(a).size(); }};
}

const char* const kRowRemoves = "By double clicking left mouse button on item, it will be removed. ";

std::vector<Kind> allKinds() {
  const std::string pointLabels =
      "When point is chosen, you can add or remove labels associated with it in \"label picker\" window. ";
  return {
      kind<kSelections>(
          "Manage selections", &GuiWindows::drawManageSelectionsWindow, &GuiWindows::selections,
          &GuiWindows::selectedSelection, "Removes all selections in current image. ",
          "By double clicking left mouse button, item will be removed. ",
          "Table in this window, lists selections associated with currently displayed image. Use left mouse button "
          "to choose one of selected areas. Double click, left mouse button, on item to remove selection from list. "
          "Chosen selection will be highlighted in the canvas area. When selection is chosen, you can add or remove "
          "labels associated with it in \"label picker\" window. ",
          {{1, 2}, {3, 4}, {}}),
      kind<kRatios>("Manage ratios/distances", &GuiWindows::drawManageRatiosWindow, &GuiWindows::ratios,
                    &GuiWindows::selectedRatio, "Removes all distances in current image. ", kRowRemoves,
                    "Table in this window, lists distances associated with currently displayed image. Use left mouse "
                    "button to choose one of ratios/distances. Double click, left mouse button, on item to remove it "
                    "from the list. Chosen ratio/distances will be highlighted in the canvas area. When "
                    "ratio/distance is chosen, you can add or remove labels associated with it in \"label picker\" "
                    "window. ",
                    {{{{0, 0}, {3, 4}}, {{0, 0}, {1, 0}}}, {}}),
      kind<kPoints>("Manage points", &GuiWindows::drawManagePointsWindow, &GuiWindows::points,
                    &GuiWindows::selectedPoint, "Removes all points in current image. ", kRowRemoves,
                    "Table in this window, lists points associated with currently displayed image. Use left mouse "
                    "button to choose one of points. Double click, left mouse button, on item to remove it from the "
                    "list. Chosen points will be highlighted in the canvas area. " +
                        pointLabels,
                    {{7, 8}, {}}),
      kind<kVectors>("Manage vectors", &GuiWindows::drawManageVectorsWindow, &GuiWindows::vectors,
                     &GuiWindows::selectedVector, "Removes all vectors in current image. ", kRowRemoves,
                     "Table in this window, lists vectors associated with currently displayed image. Use left mouse "
                     "button to choose one of vectors. Double click, left mouse button, on item to remove it from the "
                     "list. Chosen vectors will be highlighted in the canvas area. " +
                         pointLabels,
                     {{{1, 1}, {9, 9}}, {}}),
      kind<kPolygons>("Manage polygons", &GuiWindows::drawManagePolygonsWindow, &GuiWindows::polygons,
                      &GuiWindows::selectedPolygon, "Removes all polygons in current image. ", kRowRemoves,
                      "Table in this window, lists polygons associated with currently displayed image. Use left mouse "
                      "button to choose one of polygons. Double click, left mouse button, on item to remove it from "
                      "the list. Chosen polygons will be highlighted in the canvas area. " +
                          pointLabels,
                      {{{0, 0}, {5, 0}, {0, 5}}, {}}),
  };
}

class ListWindows : public GuiWindowTest {
 protected:
  // Row k of a list box as Dear ImGui lays out the whole list: each row as
  // high as its text, then the item spacing.
  ImVec2 rowPoint(const char* title, const Strings& texts, std::size_t k) {
    ImGuiWindow* list = window(title)->DC.ChildWindows[0];
    float y = list->DC.CursorStartPos.y;
    for (std::size_t j = 0; j < k; ++j) y += textHeight(texts[j]) + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(list->Pos.x + 20, y + textHeight(texts[k]) / 2);
  }
  // The row whose selectable holds the screen line y (it reaches half the
  // item spacing above and below its text), or -1.
  int rowAt(const char* title, const Strings& texts, float y) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    float top = window(title)->DC.ChildWindows[0]->DC.CursorStartPos.y;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const float next = top + textHeight(texts[k]) + spacing;
      if (y >= top - std::floor(spacing / 2) && y < next - std::floor(spacing / 2)) return static_cast<int>(k);
      top = next;
    }
    return -1;
  }
  // Rows are shown whole, "##" and what follows included.
  static float textHeight(const std::string& text) { return ImGui::CalcTextSize(text.c_str(), nullptr, false).y; }
  static float listHeight(const Strings& texts) {
    float h = 0;
    for (const std::string& t : texts) h += textHeight(t) + ImGui::GetStyle().ItemSpacing.y;
    return texts.empty() ? 0 : h - ImGui::GetStyle().ItemSpacing.y;
  }
  ImVec2 removeAllButton(const char* title) { return contentStart(title) + ImVec2(10, frameHeight() / 2); }
  void setAllSelected(int index) {
    gui.selectedSelection = gui.selectedRatio = gui.selectedPoint = gui.selectedVector = gui.selectedPolygon = index;
  }
};

TEST_F(ListWindows, ClickSelectsAndUnselectsDoubleClickRemoves) {
  for (const Kind& k : allKinds()) {
    SCOPED_TRACE(k.title);
    placements[k.title] = ImRect(100, 100, 500, 500);
    show([&] { (gui.*k.draw)(); });
    gui.annotatedFiles.clear();
    gui.shownImagePath = "/img/a.png";
    // Labels holding "##" (which Dear ImGui reads as the start of an ID) are
    // shown whole and their rows answer as any other.
    k.fill(gui, {{"a"}, {"##b", "c"}, {"d##"}, {"e"}});
    gui.commitCurrentImageAnnotations();
    setAllSelected(0);
    gui.chosenLabels = {"x"};
    const int& selected = gui.*k.selected;
    const auto stored = [&] { return k.stored(gui.annotatedFiles.at("/img/a.png")); };
    frames(2);
    std::string shown;
    imgui.frame([&] {
      dockSpaceOverMainViewport();
      shown = loggedText([&] { (gui.*k.draw)(); });
    });
    for (const std::string& row : k.rowTexts(gui))
      for (const std::string& line : lines(row)) EXPECT_NE(shown.find(line), std::string::npos) << line;

    // A click selects: the other kinds are unselected, the labels chosen.
    click(rowPoint(k.title, k.rowTexts(gui), 1));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(gui.chosenLabels, (Strings{"##b", "c"}));
    int unselected = 0;
    for (int* other : {&gui.selectedSelection, &gui.selectedRatio, &gui.selectedPoint, &gui.selectedVector,
                       &gui.selectedPolygon})
      unselected += *other == -1;
    EXPECT_EQ(unselected, 4);
    // A second click unselects and keeps the chosen labels.
    click(rowPoint(k.title, k.rowTexts(gui), 1));
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(gui.chosenLabels, (Strings{"##b", "c"}));

    // A double click on row 2: removed; nothing selected, the labels of the
    // item before it chosen; the store follows in the same frame.
    secondPress(rowPoint(k.title, k.rowTexts(gui), 2));
    EXPECT_EQ(k.labels(gui), (std::vector<Labels>{{"a"}, {"##b", "c"}, {"e"}}));
    EXPECT_EQ(stored(), 3u);
    release();
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(gui.chosenLabels, (Strings{"##b", "c"}));

    // A double click on row 0: removed, and nothing left selected, so the
    // removed item's labels that stay chosen reach no other item.
    doubleClick(rowPoint(k.title, k.rowTexts(gui), 0));
    EXPECT_EQ(k.labels(gui), (std::vector<Labels>{{"##b", "c"}, {"e"}}));
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(gui.chosenLabels, Strings{"a"});
    gui.applyChosenLabelsToSelected(gui.chosenLabels);  // what the label picker does next
    EXPECT_EQ(k.labels(gui), (std::vector<Labels>{{"##b", "c"}, {"e"}}));

    // Help texts: a row, the list around the rows, the window outside the list.
    const Strings texts = k.rowTexts(gui);
    EXPECT_EQ(hover(rowPoint(k.title, texts, 1)),
              std::string("By single clicking left mouse button on this item, it will be selected or unselected, "
                          "depending on its current state. When item is selected, it is highlited in canvas area as "
                          "well. ") +
                  k.lastRowPiece);
    EXPECT_EQ(hover(ImVec2(300, 480)), k.helpText);
    EXPECT_EQ(hover(ImVec2(300, removeAllButton(k.title).y)), k.removeAllText);

    // "Remove all items": the image's entry goes with its last marks.
    click(rowPoint(k.title, texts, 0));
    ASSERT_EQ(selected, 0);
    click(removeAllButton(k.title));
    EXPECT_TRUE(k.labels(gui).empty());
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(gui.annotatedFiles.count("/img/a.png"), 0u);
    placements.clear();
  }
}

TEST_F(ListWindows, RemoveAllKeepsTheEntryWhileOtherMarksRemain) {
  placements["Manage selections"] = ImRect(100, 100, 500, 500);
  show([&] { gui.drawManageSelectionsWindow(); });
  gui.shownImagePath = "/img/a.png";
  gui.selections = {{{1, 1}, {2, 2}, {}}, {{3, 3}, {2, 2}, {}}};
  gui.points = {{{1, 1}, {}}};
  gui.commitCurrentImageAnnotations();
  gui.annotatedFiles["/img/b.png"] = ImageAnnotations{{{{0, 0}, {1, 1}, {}}}, {}, {}, {}, {}, ""};
  gui.recountSelections();
  ASSERT_EQ(gui.selectionSum, 3u);
  click(removeAllButton("Manage selections"));
  ASSERT_EQ(gui.annotatedFiles.count("/img/a.png"), 1u);
  EXPECT_TRUE(std::get<kSelections>(gui.annotatedFiles.at("/img/a.png")).empty());
  EXPECT_EQ(std::get<kPoints>(gui.annotatedFiles.at("/img/a.png")).size(), 1u);
  EXPECT_EQ(gui.selectionSum, 1u);
}

// A long list of rows of many heights in a tall "Manage selections" window,
// including rows whose labels hold "##", end the text (NUL), break lines or
// are not UTF-8.
class LongList : public ListWindows {
 protected:
  const char* title = "Manage selections";
  ImGuiWindow* list = nullptr;

  void SetUp() override {
    const std::vector<Labels> odd = {
        {"a##b"}, {"x", "y", "z", "w", "##v", "u"}, {"x\ny"}, {"\xC3", "b"}, {"ko\xC5\x84"},
        {std::string("a\0b", 3), "c", "d", "e", "f"}, {"a", "b", "c", "d", "\n##"}, {"\n"}, {"\xC3\nx"},
    };
    for (int i = 0; i < 600; ++i) {
      Labels labels;
      if (i % 37 == 5) {
        labels = odd[static_cast<std::size_t>(i / 37) % odd.size()];
      } else {
        for (int j = 0; j < i % 11; ++j) labels.push_back("l" + std::to_string(j));
      }
      gui.selections.push_back({{float(i), 0}, {1, 1}, labels});
    }
    placements[title] = ImRect(100, 50, 500, 650);
    show([this] { gui.drawManageSelectionsWindow(); });
    list = window(title)->DC.ChildWindows[0];
  }

  Strings texts() {
    Strings out;
    for (const Selection& s : gui.selections) out.push_back(annotationRowText(s));
    return out;
  }

  // Scrolls the list box, then clicks its first, middle and last line: the
  // rows there, cut by the edges of the box or not, answer as the rows of
  // the whole list would.
  void expectRowsAnswerAt(float scroll) {
    SCOPED_TRACE(scroll);
    ImGui::SetScrollY(list, scroll);
    frames(2);
    ASSERT_EQ(list->Scroll.y, scroll);
    const Strings all = texts();
    EXPECT_EQ(list->ContentSize.y, listHeight(all));
    const ImRect clip = list->InnerClipRect;
    for (float y : {clip.Min.y, std::floor((clip.Min.y + clip.Max.y) / 2), clip.Max.y - 1}) {
      gui.selectedSelection = -1;
      click(ImVec2(list->Pos.x + 20, y));
      EXPECT_EQ(gui.selectedSelection, rowAt(title, all, y)) << y;
    }
  }
};

// Only the rows in sight are built; every row still stands where the whole
// list puts it. Scrolled by every offset within a row or two, at the top, in
// the middle and at the bottom.
TEST_F(LongList, RowsStandWhereTheWholeListPutsThem) {
  for (float s = 0; s < 50; ++s) {
    expectRowsAnswerAt(s);
    expectRowsAnswerAt(7777 + s);
    expectRowsAnswerAt(list->ScrollMax.y - s);
  }
}

TEST_F(LongList, ARemovedRowLeavesTheListAndTheRowsBelowMoveUp) {
  ImGui::SetScrollY(list, 7777);
  frames(2);
  const Strings before = texts();
  std::size_t k = 0;
  while (rowPoint(title, before, k).y < list->Pos.y + 100) ++k;
  doubleClick(rowPoint(title, before, k));
  ASSERT_EQ(gui.selections.size(), before.size() - 1);
  for (float s = 0; s < 20; ++s) expectRowsAnswerAt(7777 + s);
}

// Rows change height when their labels change: through the label picker's
// operations, a project reload with lists of the same sizes, or an edit made
// directly to a row in sight.
TEST_F(LongList, RowsFollowChangesOfTheirLabels) {
  gui.shownImagePath = "/img/a.png";
  gui.selectedSelection = 1;  // above the rows in sight below
  gui.chosenLabels = {"a", "b", "c", "d", "e", "f", "g", "h"};
  gui.applyChosenLabelsToSelected(gui.chosenLabels);
  gui.commitCurrentImageAnnotations();
  for (float s = 0; s < 30; ++s) expectRowsAnswerAt(7777 + s);

  ImageAnnotations reloaded = gui.annotatedFiles.at("/img/a.png");
  for (Selection& sel : std::get<kSelections>(reloaded)) std::get<2>(sel) = {"x", "y", "z", "w", "v"};
  gui.annotatedFiles["/img/a.png"] = reloaded;
  gui.reloadCurrentImageAnnotations();
  for (float s = 0; s < 30; ++s) expectRowsAnswerAt(7777 + s);

  // Straight into a row in sight, past GuiWindows: the frame that draws it
  // sees the change, the next lays the list out anew.
  const Strings all = texts();
  const int shown = rowAt(title, all, list->InnerClipRect.Min.y + 2);
  ASSERT_GE(shown, 0);
  std::get<2>(gui.selections[static_cast<std::size_t>(shown)]) = {"a"};
  frame();
  expectRowsAnswerAt(list->Scroll.y);
}

}  // namespace
