// "Manage labels" and "Label picker", driven in a headless Dear ImGui context.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui_windows_test_util.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// The string opens with a closing quote because availableButtonText puts an opening quote before
// the label, so for "kot" the expected text reads: By clicking on this label "kot", it will be
// added...
const std::string kAddedText =
    "\", it will be added it to chosen labels of current selection or ratio, whichever is chosen. "
    "Selections and ratios/distances are associeated with currently viewed image and may be marked with labels. ";
// This text starts with a bare comma because chosenButtonText gets its label already quoted. That
// lets callers pass an empty string for frames whose hover text names no label.
const std::string kRemovedText =
    ", it will be removed from chosen labels of current selection or ratio, whichever is chosen. "
    "Selections and ratios/distances are associeated with currently viewed image and may be marked with labels. "
    "This is the way to remove a label. ";

// Builds the expected hover text of a button in the picker's available row. The label is quoted
// here, so "##x" yields ...label "##x", it will be added...
std::string availableButtonText(const std::string& label) { return "By clicking on this label \"" + label + kAddedText; }
// Takes the quoted form, so chosenButtonText("") gives "By clicking on this label , it will be
// removed..." as a frame that names no chosen label shows it.
std::string chosenButtonText(const std::string& quoted) { return "By clicking on this label " + quoted + kRemovedText; }
// Follows the same convention as chosenButtonText: pass "\"pies\"" for a named row, or "" when the
// hover text of that frame names none.
std::string labelRowText(const std::string& quoted) {
  return "Double click to remove label " + quoted + " from available labels list.";
}

// Fixture that draws both label windows side by side each frame, so a press in either window is
// seen by both.
class LabelWindows : public GuiWindowTest {
 protected:
  void SetUp() override {
    // The rectangles do not overlap, so every screen point computed below lands in exactly one
    // window.
    placements["Manage labels"] = ImRect(20, 20, 420, 420);
    placements["Label picker"] = ImRect(440, 20, 840, 320);
    // Both windows are drawn by one callback in a fixed order: Manage labels first, then Label
    // picker.
    show([this] {
      gui.drawManageLabelsWindow();
      gui.drawLabelPickerWindow();
    });
  }

  // Aims at the vertical middle of the text field, 20 px into the window's content.
  ImVec2 input() { return contentStart("Manage labels") + ImVec2(20, frameHeight() / 2); }
  // Taken to start one frame height and 4 px below the input; the 12 extra px land inside the
  // button rather than on its edge.
  ImVec2 addButton() { return contentStart("Manage labels") + ImVec2(20, frameHeight() + 4 + 12); }
  // Row i of the "labels" list.
  ImVec2 labelRow(int i) {
    // The labels list is the window's first child window, with rows fontSize()+4 apart. With a 13
    // px font, row 1 gives 17 + 6.5 = 23.5 px below the list's start, the middle of that row.
    ImGuiWindow* list = window("Manage labels")->DC.ChildWindows[0];
    return list->DC.CursorStartPos + ImVec2(20, i * (fontSize() + 4) + fontSize() / 2);
  }
  // Clicking first gives the field keyboard focus, so the typed characters reach the label buffer.
  void typeLabel(const char* text) {
    click(input());
    type(text);
  }

  // The first point of the window, top to bottom, whose help text is the given one.
  std::optional<ImVec2> find(const char* title, const std::string& text) {
    // Scans on a 3 px grid, row by row from just below the title bar. The hit is therefore near
    // the top-left corner of the matching widget, and a widget thinner than 3 px could be stepped
    // over.
    const ImRect r = window(title)->Rect();
    for (float y = r.Min.y + titleBarHeight(); y < r.Max.y; y += 3)
      for (float x = r.Min.x + 2; x < r.Max.x; x += 3)
        if (hover(ImVec2(x, y)) == text) return ImVec2(x, y);
    // Returned when no sampled point shows the text, for instance when the button is not drawn at
    // all.
    return std::nullopt;
  }
  void pressAvailable(const std::string& label) {
    // ASSERT_TRUE in a void helper only leaves the helper: the test is marked failed, but the
    // caller goes on.
    const auto at = find("Label picker", availableButtonText(label));
    ASSERT_TRUE(at) << label;
    // The found point may sit on the button's first pixel, so stepping one pixel right and down
    // puts the click inside it.
    click(*at + ImVec2(1, 1));
  }
  void pressChosen(const std::string& label) {
    // chosenButtonText expects the label already quoted.
    const auto at = find("Label picker", chosenButtonText("\"" + label + "\""));
    ASSERT_TRUE(at) << label;
    click(*at + ImVec2(1, 1));
  }
};

// Each case adds the typed text either with the button, which strips quotes, commas, semicolons
// and apostrophes, or with Enter, which keeps the text as typed: "a;b,c'd" becomes "abcd" or stays
// "a;b,c'd".
TEST_F(LabelWindows, EnterAddsTheTextAsTypedTheButtonWithoutQuotesCommasAndSemicolons) {
  struct Case {
    const char* typed;
    bool button;
    const char* added;
  };
  const Case cases[] = {
      {"a;b,c'd", true, "abcd"},
      {"a;b,c'd", false, "a;b,c'd"},
      {"\"x\"", true, "x"},
      {";;", true, ""},  // an empty label is added too
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty pool and an empty field, so the expected pool is exactly one
    // label.
    gui.availableLabels.clear();
    std::fill(std::begin(gui.newLabelBuffer), std::end(gui.newLabelBuffer), '\0');
    typeLabel(c.typed);
    if (c.button)
      click(addButton());
    else
      pressKey(ImGuiKey_Enter);
    // The streamed text names the failing case and how it was added.
    EXPECT_EQ(gui.availableLabels, Strings{c.added}) << c.typed << (c.button ? " button" : " enter");
    // Stripping applies only to the stored label; the field still shows "a;b,c'd" after adding
    // "abcd".
    EXPECT_STREQ(gui.newLabelBuffer, c.typed);  // the input keeps its text
  }
}

// Typed or pasted (Ctrl+V), the input keeps what fits of the new text: its
// first whole characters, up to 18 bytes in all, wherever the cursor stands.
TEST_F(LabelWindows, InputHoldsEighteenBytesOfWholeCharacters) {
  // Two bytes each, so nine of them fill the 18 bytes and a tenth cannot fit.
  const std::string n = "\xC5\x84";  // U+0144, two bytes
  std::string clipboard;
  // A captureless lambda converts to the plain function pointer Dear ImGui wants. Ctrl+V then
  // pastes whatever the local clipboard string holds at that moment.
  imgui.io().GetClipboardTextFn = [](void* user) { return static_cast<const std::string*>(user)->c_str(); };
  imgui.io().ClipboardUserData = &clipboard;
  // Ctrl is held only around the one key, so later typing is not read as shortcuts.
  const auto withCtrl = [&](ImGuiKey key) {
    imgui.io().KeyCtrl = true;
    pressKey(key);
    imgui.io().KeyCtrl = false;
  };
  // Where the cursor stands before pasting: after the typed text, at Home, or with everything
  // selected by Ctrl+A.
  enum Before { kAtEnd, kAtStart, kAllSelected };
  struct Case {
    std::string typed, pasted;
    Before before;
    std::string kept;
  };
  // Worked cases: 10 typed plus 8 of the paste make 18. With "abc" at the start, 3 bytes leave
  // room for 15 pasted ones before it. All selected, the paste replaces "abcdef", so a full 18
  // fit. "a" plus nine two-byte characters would be 19 bytes, so only eight of them are kept.
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "", kAtEnd, "abcdefghijklmnopqr"},
      {n + n + n + n + n + n + n + n + n + n, "", kAtEnd, n + n + n + n + n + n + n + n + n},
      {"a" + n + n + n + n + n + n + n + n + n, "", kAtEnd, "a" + n + n + n + n + n + n + n + n},  // a 19th byte is not taken
      {"", "abcdefghijklmnopqrstuvwxyz", kAtEnd, "abcdefghijklmnopqr"},
      {"", n + n + n + n + n + n + n + n + n + n, kAtEnd, n + n + n + n + n + n + n + n + n},
      {"", "a" + n + n + n + n + n + n + n + n + n, kAtEnd, "a" + n + n + n + n + n + n + n + n},
      {"", "xyz", kAtEnd, "xyz"},
      {"abcdefghij", "0123456789", kAtEnd, "abcdefghij01234567"},
      {"abc", "0123456789012345678", kAtStart, "012345678901234abc"},
      {"abcdef", "0123456789012345678", kAllSelected, "012345678901234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " | " + c.pasted);
    gui.availableLabels.clear();
    std::fill(std::begin(gui.newLabelBuffer), std::end(gui.newLabelBuffer), '\0');
    typeLabel(c.typed.c_str());
    if (c.before == kAtStart) pressKey(ImGuiKey_Home);
    if (c.before == kAllSelected) withCtrl(ImGuiKey_A);
    if (!c.pasted.empty()) {
      clipboard = c.pasted;
      withCtrl(ImGuiKey_V);
    }
    // The pool then shows exactly what the field held.
    click(addButton());
    EXPECT_EQ(gui.availableLabels, Strings{c.kept});
  }
}

TEST_F(LabelWindows, SameLabelTwiceInThePoolIsChosenOnce) {
  typeLabel("kot");
  // The field keeps "kot" after adding, so the second click adds it again, duplicate included.
  click(addButton());
  click(addButton());
  ASSERT_EQ(gui.availableLabels, (Strings{"kot", "kot"}));
  // Both buttons show the label; each press leaves it chosen once.
  const auto first = find("Label picker", availableButtonText("kot"));
  ASSERT_TRUE(first);
  // Pressing a button whose label is already chosen adds nothing, so two presses still leave one
  // "kot".
  click(*first + ImVec2(1, 1));
  click(*first + ImVec2(1, 1));
  EXPECT_EQ(gui.chosenLabels, Strings{"kot"});
  // The second button: right of the first on the same line.
  const float buttonWidth = ImGui::CalcTextSize("kot").x + 2 * ImGui::GetStyle().FramePadding.x;
  click(*first + ImVec2(buttonWidth + ImGui::GetStyle().ItemSpacing.x + 2, 1));
  // Confirms the point pressed above lies on a button with the same help text, which makes it the
  // second "kot".
  EXPECT_EQ(hover(*first + ImVec2(buttonWidth + ImGui::GetStyle().ItemSpacing.x + 2, 1)), availableButtonText("kot"));
  EXPECT_EQ(gui.chosenLabels, Strings{"kot"});
}

// Double-clicking a row removes the label from the pool only; chosen labels, the point's labels
// and the stored copy all keep it.
TEST_F(LabelWindows, DoubleClickRemovesAPoolLabelOnly) {
  gui.availableLabels = {"pies", "kot", "ptak"};
  gui.chosenLabels = {"kot"};
  gui.shownImagePath = "/img/a.png";
  // A point labelled "kot" is committed to the store, so the final checks can see that neither
  // copy lost the label.
  gui.points = {{{1, 1}, {"kot"}}};
  gui.commitCurrentImageAnnotations();
  frames(2);

  // A middle row: the label that moves into its place is skipped for that
  // frame and named by the hover text.
  secondPress(labelRow(1));
  // The second press of the double click removes the row within that same frame. Row 1 then holds
  // "ptak", which is what the description names.
  EXPECT_EQ(gui.availableLabels, (Strings{"pies", "ptak"}));
  EXPECT_EQ(gui.description, labelRowText("\"ptak\""));
  // With rows fontSize()+4 apart, two rows measure 2 * fontSize() + 4: spacing between rows, none
  // after the last.
  frame();  // its list size is that of the frame before: two rows drawn, not three
  EXPECT_EQ(window("Manage labels")->DC.ChildWindows[0]->ContentSize.y, 2 * fontSize() + 4);
  // Releasing the button removes nothing more.
  release();
  EXPECT_EQ(gui.availableLabels, (Strings{"pies", "ptak"}));

  // The last row: the hover text of that frame names no label.
  secondPress(labelRow(1));
  // Row 1 was the last row, so no label moves into its place and the description quotes nothing.
  EXPECT_EQ(gui.availableLabels, Strings{"pies"});
  EXPECT_EQ(gui.description, labelRowText(""));
  release();

  EXPECT_EQ(gui.chosenLabels, Strings{"kot"});
  EXPECT_EQ(std::get<1>(gui.points[0]), Strings{"kot"});
  EXPECT_EQ(std::get<1>(std::get<kPoints>(gui.annotatedFiles.at("/img/a.png"))[0]), Strings{"kot"});
  // The remaining row still answers hover with its own name.
  EXPECT_EQ(hover(labelRow(0)), labelRowText("\"pies\""));
}

TEST_F(LabelWindows, ChosenLabelChangeReachesTheSelectedItemAndTheStoreInTheSameFrame) {
  gui.availableLabels = {"pies", "kot", "ptak"};
  gui.shownImagePath = "/img/a.png";
  // Selection 1 is selected and holds "old"; selection 0 has no labels. The ratio keeps "r"
  // because no ratio is selected.
  gui.selections = {{{0, 0}, {5, 5}, {}}, {{9, 9}, {5, 5}, {"old"}}};
  gui.ratios = {{{}, {"r"}}};
  gui.selectedSelection = 1;
  gui.chosenLabels = {"old"};
  gui.commitCurrentImageAnnotations();
  // Element 2 of a stored selection is its label list.
  const auto stored = [&](std::size_t i) {
    return std::get<2>(std::get<kSelections>(gui.annotatedFiles.at("/img/a.png"))[i]);
  };

  const auto kot = find("Label picker", availableButtonText("kot"));
  ASSERT_TRUE(kot);
  // No frame runs between the press and the checks, so the chosen list, the selection and the
  // store must all have changed within that frame.
  press(*kot + ImVec2(1, 1));  // the button is pressed in the last frame
  EXPECT_EQ(gui.chosenLabels, (Strings{"old", "kot"}));
  EXPECT_EQ(std::get<2>(gui.selections[1]), (Strings{"old", "kot"}));
  EXPECT_EQ(stored(1), (Strings{"old", "kot"}));
  EXPECT_TRUE(stored(0).empty());
  EXPECT_EQ(std::get<1>(gui.ratios[0]), Strings{"r"});  // no ratio selected
  pause();

  // Removing a chosen label removes it from the selected selection's stored copy as well.
  pressChosen("old");
  EXPECT_EQ(gui.chosenLabels, Strings{"kot"});
  EXPECT_EQ(stored(1), Strings{"kot"});

  // Pressing a chosen label again adds nothing.
  pressAvailable("kot");
  EXPECT_EQ(gui.chosenLabels, Strings{"kot"});
  pressAvailable("pies");
  // A newly chosen label is appended after the ones already chosen.
  EXPECT_EQ(stored(1), (Strings{"kot", "pies"}));
}

// After a chosen label is pressed, the remaining buttons close up within the same frame. The hover
// text then names the label drawn just before the pressed slot, or none if it was the first.
TEST_F(LabelWindows, PressingAChosenLabelDrawsTheNextInItsPlaceAndNamesThePreviousOne) {
  gui.chosenLabels = {"a", "b", "c"};
  frames(2);
  const auto a = find("Label picker", chosenButtonText("\"a\""));
  const auto b = find("Label picker", chosenButtonText("\"b\""));
  ASSERT_TRUE(a && b);
  // Pressing the first: the hover text of that frame names no label.
  press(*a + ImVec2(1, 1));
  // "b" is now drawn where "a" was, yet the description names no label.
  EXPECT_EQ(gui.chosenLabels, (Strings{"b", "c"}));
  EXPECT_EQ(gui.description, chosenButtonText(""));
  pause();
  // Pressing the second ("c"): the text names the one before it.
  const auto c = find("Label picker", chosenButtonText("\"c\""));
  ASSERT_TRUE(c);
  // After the first removal, "c" occupies the second slot, just after "b".
  press(*c + ImVec2(1, 1));
  EXPECT_EQ(gui.chosenLabels, Strings{"b"});
  EXPECT_EQ(gui.description, chosenButtonText("\"b\""));
}

// The picker keeps a running width per line and wraps a button once the sum reaches the content
// width, not only when it exceeds it.
TEST_F(LabelWindows, ButtonFlowWrapsWhenTheRunningWidthReachesTheLine) {
  gui.availableLabels = {"aaaa", "bbbbbb", "cc", "d"};
  const auto w = [&](const char* s) {
    // Each button is counted as its text width plus four frame paddings, truncated to int.
    return static_cast<int>(ImGui::CalcTextSize(s).x + 4 * ImGui::GetStyle().FramePadding.x);
  };
  const float threeWide = static_cast<float>(w("aaaa") + w("bbbbbb") + w("cc"));
  // Window padding is added on both sides, so the content region is exactly contentWidth.
  const float padding = 2 * ImGui::GetStyle().WindowPadding.x;
  struct Case {
    float contentWidth;
    bool thirdWraps;
  };
  // At exactly threeWide the third button wraps; one pixel more lets it fit, and the fourth wraps
  // instead.
  for (const Case c : {Case{threeWide, true}, Case{threeWide + 1, false}}) {
    placements["Label picker"] = ImRect(440, 20, 440 + c.contentWidth + padding, 320);
    frames(2);
    const auto a = find("Label picker", availableButtonText("aaaa"));
    const auto b = find("Label picker", availableButtonText("bbbbbb"));
    const auto cc = find("Label picker", availableButtonText("cc"));
    const auto d = find("Label picker", availableButtonText("d"));
    ASSERT_TRUE(a && b && cc && d);
    EXPECT_EQ(b->y, a->y);
    if (c.thirdWraps) {
      // The third button sits lower by more than one line height, so it is on a new line.
      EXPECT_GT(cc->y, a->y + fontSize());
      EXPECT_LT(cc->x, a->x);  // at the start of the line
      EXPECT_EQ(d->y, cc->y);  // the running width restarted with the third button
    } else {
      EXPECT_EQ(cc->y, a->y);
      EXPECT_GT(d->y, a->y + fontSize());
    }
  }
}

// Dear ImGui reads "##" in a widget's label as the start of its ID: labels
// holding it are still shown whole, a leading one included, and their
// buttons and rows answer as any other.
TEST_F(LabelWindows, LabelsHoldingDoubleHashAreShownWholeAndAnswerAsAnyOther) {
  gui.availableLabels = {"##x", "a##b", "kot"};
  gui.chosenLabels = {"##c"};
  frames(2);
  // Draws one window in a fresh frame and returns the text it logged, so each window's output is
  // checked on its own.
  const auto shown = [&](const std::function<void()>& window) {
    std::string text;
    imgui.frame([&] {
      dockSpaceOverMainViewport();
      text = loggedText(window);
    });
    return text;
  };
  const std::string labels = shown([&] { gui.drawManageLabelsWindow(); });
  const std::string picker = shown([&] { gui.drawLabelPickerWindow(); });
  for (const char* label : {"##x", "a##b"}) {
    EXPECT_NE(labels.find(label), std::string::npos) << label << " in:\n" << labels;
    EXPECT_NE(picker.find(label), std::string::npos) << label << " in:\n" << picker;
  }
  // The chosen "##c", leading "##" included, is shown in the picker too.
  EXPECT_NE(picker.find("##c"), std::string::npos) << picker;

  pressAvailable("a##b");
  pressAvailable("##x");
  // Presses append in order after the existing "##c", and the duplicate-free rule still holds for
  // these labels.
  EXPECT_EQ(gui.chosenLabels, (Strings{"##c", "a##b", "##x"}));
  pressChosen("##c");
  EXPECT_EQ(gui.chosenLabels, (Strings{"a##b", "##x"}));
  // Row 0 is "##x"; a double click removes it from the pool like any other label.
  doubleClick(labelRow(0));
  EXPECT_EQ(gui.availableLabels, (Strings{"a##b", "kot"}));
}

TEST_F(LabelWindows, HelpTexts) {
  gui.availableLabels = {"pies"};
  frames(2);
  EXPECT_EQ(hover(input()), "Enter new label name and press \"Add Label\" button.");
  EXPECT_EQ(hover(addButton()), "Adds new label to available labels list.");
  EXPECT_EQ(hover(labelRow(0)), labelRowText("\"pies\""));
  // A point on the title bar, 200 px in, halfway down it.
  const ImVec2 title = window("Manage labels")->Pos + ImVec2(200, titleBarHeight() / 2);
  EXPECT_EQ(hover(title),  // the window's text wins over the title bar's
            "To add another label, enter new label name and press add label button. Double click on label to remove "
            "it. Labels added here will be shown in label picker tab for tagging selections and ratios/distances. ");
  // The keep-labels checkbox is located by its help text, not by its position.
  const auto keep = find("Label picker",
                         "When this checkbox is checked, labels will be kept for new selections or ratios/distances. "
                         "It gives an easy way to label same type of object with each selection. (For example you "
                         "select only horses). Because you don't have to pick the same label each time you select as "
                         "it would be  when it was unchecked. When unchecked, chosen labels will be empty for new "
                         "selection or ratio. It gives an easy way to label different type of object with each "
                         "selection. Because you don't need to remove labels that stayed from previous selection, as "
                         "it would be when it was checked. ");
  ASSERT_TRUE(keep);
  // keepChosenLabels is expected false after a single click, so it starts true here.
  click(*keep + ImVec2(2, 2));
  EXPECT_FALSE(gui.keepChosenLabels);
  EXPECT_EQ(hover(window("Label picker")->Pos + ImVec2(300, titleBarHeight() / 2)),
            "Click on available label to add it to chosen labels. Clicking chosen label removes it. If area or ratio "
            "is selected, chosen labels are associated with it. By selecting different area or ratio, labels "
            "associated with it will be shown. Each selection/ratio may have a different set of labels. By clicking "
            "checkbox you can toggle between two styles of adding labels. When it's not checked, you need to choose "
            "label(s) each time new selection is made. In this mode you expect your input images to have various "
            "things, you are interested in, and you want to label it.  (if images contains cats, dogs, horses - many "
            "classes in one input image and you are interested in some of those those classes however more then "
            "one). When checkbox is checked, previously shown labels are copied when selection is made. In this mode "
            "you may be interested in only one class. (if you stil have images with cats, dogs and horses but now "
            "you look only for cats). To change available labels, go to manage labels tab. ");
}

}  // namespace
