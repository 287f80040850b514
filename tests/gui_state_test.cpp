/*
 * Tests how GuiWindows keeps each image's marks in annotatedFiles, keyed by path. Commits copy the
 * current lists into the entry for shownImagePath, and an entry whose lists are all empty is
 * removed. selectionSum is recounted over the whole map. Further tests cover label application to
 * selected items and the defaults of GuiWindows and Core.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/core.h"
#include "app/gui_windows.h"

namespace {

// A 4 x 4 rectangle at (x, x) with no labels; the third element holds the labels that later tests
// read through std::get<2>.
Selection rect(float x) { return {{x, x}, {4, 4}, {}}; }

class GuiStore : public ::testing::Test {
 protected:
  ProgramSettings settings;
  // settings is declared first, so it is constructed before gui receives its address.
  GuiWindows gui{&settings};
};

TEST_F(GuiStore, ListsFollowTheShownImage) {
  gui.commitCurrentImageAnnotations();  // nothing shown: nothing happens
  EXPECT_TRUE(gui.annotatedFiles.empty());

  gui.shownImagePath = "/img/a.png";
  gui.selections.push_back(rect(1));
  gui.commitCurrentImageAnnotations();
  EXPECT_EQ(gui.selectionSum, 1u);
  ASSERT_EQ(gui.annotatedFiles.count("/img/a.png"), 1u);

  // Leave a.png for b.png: store, clear, load.
  gui.storeImageAnnotations(gui.shownImagePath);
  gui.selections.clear();
  gui.shownImagePath = "/img/b.png";
  gui.loadImageAnnotations({});
  EXPECT_TRUE(gui.selections.empty());  // b.png has no entry: lists left as they were
  gui.points.push_back({{3, 3}, {"kot"}});
  gui.commitCurrentImageAnnotations();
  EXPECT_EQ(gui.annotatedFiles.size(), 2u);
  // Only rectangles count: b.png's point adds nothing, so the sum stays at a.png's single
  // rectangle.
  EXPECT_EQ(gui.selectionSum, 1u);  // a point is not a selection

  // Back to a.png.
  gui.points.clear();
  gui.shownImagePath = "/img/a.png";
  gui.reloadCurrentImageAnnotations();
  ASSERT_EQ(gui.selections.size(), 1u);

  // Removing its only mark removes its entry.
  gui.selections.clear();
  gui.commitCurrentImageAnnotations();
  EXPECT_EQ(gui.annotatedFiles.count("/img/a.png"), 0u);
  EXPECT_EQ(gui.selectionSum, 0u);
  // Removing a.png's entry leaves b.png's entry in place.
  EXPECT_EQ(std::get<kCopiedFileName>(gui.annotatedFiles.at("/img/b.png")), "");
}

TEST_F(GuiStore, SelectionSumCountsRectanglesOverTheMap) {
  ImageAnnotations a, b;
  std::get<kSelections>(a) = {rect(1), rect(2)};
  std::get<kSelections>(b) = {rect(3)};
  std::get<kPolygons>(b) = {{{{0, 0}, {1, 1}, {2, 0}}, {}}};
  gui.annotatedFiles = {{"/a", a}, {"/b", b}};
  gui.recountSelections();
  // a's two rectangles plus b's one give 3; b's polygon adds nothing.
  EXPECT_EQ(gui.selectionSum, 3u);
  gui.storeImageAnnotations({});  // empty path: nothing
  EXPECT_EQ(gui.annotatedFiles.size(), 2u);
}

TEST_F(GuiStore, ApplyLabelsOnlyToSelectedItemsInRange) {
  gui.selections = {rect(1), rect(2)};
  gui.points = {{{1, 1}, {}}};
  gui.applyChosenLabelsToSelected({"kot"});  // nothing selected
  // With the selected indices at their defaults, no item receives the labels.
  EXPECT_TRUE(std::get<2>(gui.selections[0]).empty());

  gui.selectedSelection = 1;
  gui.selectedPoint = 5;  // beyond its list: ignored
  gui.applyChosenLabelsToSelected({"kot", "pies"});
  EXPECT_TRUE(std::get<2>(gui.selections[0]).empty());
  EXPECT_EQ(std::get<2>(gui.selections[1]), (Labels{"kot", "pies"}));
  // selectedPoint 5 is past the single point, so only selection 1 is relabelled.
  EXPECT_TRUE(std::get<1>(gui.points[0]).empty());

  gui.resetSelectedItems();
  EXPECT_EQ(gui.selectedSelection, -1);
  EXPECT_EQ(gui.selectedPoint, -1);
}

TEST_F(GuiStore, DefaultsAndDuplicateLabels) {
  EXPECT_EQ(gui.selectorTools.size(), 7u);
  EXPECT_EQ(gui.segmentColors.size(), 9u);
  EXPECT_EQ(gui.description, "description");
  EXPECT_EQ(gui.canvasMatrix, glm::mat3(1.0f));
  gui.addLabel("kot");
  gui.addLabel("kot");
  // addLabel does not drop duplicates.
  EXPECT_EQ(gui.availableLabels, (std::vector<std::string>{"kot", "kot"}));
}

TEST(CoreDefaults, LabelsThreadsAndPrefix) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Core core;
  EXPECT_EQ(core.gui.availableLabels,
            (std::vector<std::string>{"pies", "kot", "ko\xC5\x84", "nied\xC5\xBAwied\xC5\xBA", "ptak", "wilk"}));
  EXPECT_GE(core.settings.threads, 1);
  EXPECT_EQ(core.settings.threadsAtomic.load(), core.settings.threads);
  // The prefix parses as whole seconds since the epoch, read when Core is constructed; five
  // seconds of slack covers the time between the two clock readings.
  const long long prefix = std::stoll(prefixText(core.exportConfig));
  EXPECT_GE(prefix, before);
  EXPECT_LE(prefix, before + 5);
  // Every byte after the prefix text, up to index 31, stays zero.
  for (std::size_t i = prefixText(core.exportConfig).size(); i < 32; ++i) EXPECT_EQ(core.exportConfig.outputPrefix[i], 0);
}

}  // namespace
