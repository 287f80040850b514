// The "Post processing & output" window driven as a user drives it: the mouse
// finds a row by the help text it shows while hovered, clicks and types; the
// window's text is read through Dear ImGui's own log of what it rendered.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "export/exporter_task.h"
#include "images_test_util.h"
#include "model/binary_format.h"
#include "support/imgui_fixture.h"
#include "support/log_capture.h"
#include "support/output_prefix.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Post processing & output";
constexpr const char* kWindowHelp = "\"Post processing & output\" lets you set output settings and export data. ";

// The expand texts of the five nodes: a user opens a node by clicking the
// header that shows it.
constexpr const char* kOutputFilesNode = "More settings of output image files. Click to expand. ";
constexpr const char* kCsvNode = "Settings of CSV output files. Click to expand. ";
constexpr const char* kSelectionsCsvNode = "Settings of selections/cut out fragments CSV output file. Click to expand. ";
constexpr const char* kRatiosCsvNode = "Settings of ratios/distance CSV output file. Click to expand. ";
constexpr const char* kOtherNode = "Click to expand other settings. For example YOLO annotation settings.  ";

constexpr const char* kCopyInputHelp = "Check this checkbox, so input images will be gathred";
constexpr const char* kYoloHelp = "Creates annotation files of input images for YOLO algorithm. ";
constexpr const char* kExportHelp = "Press this button to export images and CSV files according to settings. ";
constexpr const char* kAnglesRepeatHelp = "Number of times angle generation section will repeat. ";
constexpr const char* kDeviationHelp = "Deviation percent value";
constexpr const char* kPrefixHelp = "Directory with this name will be created in output directory path.";

// One stretch of the window, top to bottom, showing one help text while hovered.
struct HelpRun {
  std::string help;
  float y0, y1;
};

class ExportWindow : public ::testing::Test {
 protected:
  // Sets the prefix before the first frames so the field shows "velmora" from the start. The first
  // two frames let the window and the dock space exist before its title is dragged out of its
  // column.
  ExportWindow() {
    setPrefix(cfg, "velmora");
    frames(2);
    // Dragged out of its column and made tall enough for every row.
    imgui.dragTitle(kTitle, ImVec2(100, 100), [this] { draw(); });
    // The window is resized by name outside a frame. The height of 4000 is enough for every row
    // with all five nodes open, so a scan never has to scroll. It fits inside the 4000 by 10000
    // display that imgui is built with.
    ImGui::SetWindowSize(kTitle, ImVec2(980, 4000));
    // Two more frames let the new position and size settle before any test reads Pos or
    // CursorMaxPos.
    frames(2);
  }

  // Each frame draws the dock space first and the window over it. The window gets the exporter's
  // progress value, which is why storing 0.25 in it shows up as "25%".
  void draw() {
    dockSpaceOverMainViewport();
    gui.drawPostProcessingWindow(&cfg, &exporter, exporter.getProgress());
  }
  void frames(int n) {
    imgui.frames(n, [this] { draw(); });
  }

  static ImGuiWindow* window() { return ImGuiHeadless::findWindow(kTitle); }

  // The window's text in one frame, as Dear ImGui logs what it renders:
  // "[x]" a checked box, "(x)" a chosen radio button, "{ v }" a field.
  std::string shownText() {
    // The text is taken inside one frame, so the rows read are exactly those drawn in that frame
    // with the current cfg and node states.
    std::string text;
    imgui.frame([&] { text = loggedText([&] { draw(); }, 0); });
    return text;
  }

  // Moves the mouse down the window, two pixels a frame, noting the help text
  // of each row on the way (the title bar included).
  std::vector<HelpRun> scan(float dx = 64.0f) {
    ImGuiWindow* w = window();
    // Every sample uses the same column, dx pixels right of the window's left edge, so a row
    // narrower than dx is never hovered.
    const float x = w->Pos.x + dx;
    // CursorMaxPos is the lowest point the items reached in the last frame. The extra 10 pixels
    // make sure the last row's lower part is sampled too.
    const float end = w->DC.CursorMaxPos.y + 10.0f;  // the last row drawn
    std::vector<HelpRun> runs;
    // Starts one pixel below the window's top edge, inside the title bar, so the first run is the
    // window's own help. Steps of 2 pixels sample every row taller than that at least once.
    for (float y = w->Pos.y + 1.0f; y < end; y += 2.0f) {
      imgui.mouseMove(ImVec2(x, y));
      // Cleared before each frame so the run records only what the hovered row set in that frame.
      // Without this, the text of a row above would carry over into a gap.
      gui.description.clear();
      frames(1);
      // Frames that show the same text in a row merge into one run, and a changed text starts a
      // new run. Two neighbouring rows with the same help stay apart only if another text, such as
      // the window's help over the gap, lies between them. That is how the standard deviation help
      // appears twice in rowHelps.
      if (runs.empty() || runs.back().help != gui.description)
        runs.push_back({gui.description, y, y});
      else
        runs.back().y1 = y;
    }
    // Moves the mouse to the screen's corner so that later frames no longer hover the last sampled
    // row and set its help.
    imgui.mouseMove(ImVec2(0, 0));
    return runs;
  }

  // The help texts of the rows from top to bottom, without the window's own.
  std::vector<std::string> rowHelps() {
    std::vector<std::string> helps;
    for (const HelpRun& r : scan())
      if (r.help != kWindowHelp) helps.push_back(r.help);
    return helps;
  }

  // The middle of the row whose help text begins with prefix, dx pixels
  // right of the window's edge (64 reaches into the rows of nested nodes).
  // nth counts the rows showing such a text from 0.
  ImVec2 rowWith(std::string_view prefix, float dx = 64.0f, int nth = 0) {
    // Because of &&, nth is only counted down for runs whose help starts with prefix. With nth =
    // 1, the first match is skipped and the second is returned. The y is the middle of the sampled
    // run, between y0 and y1.
    for (const HelpRun& r : scan(dx))
      if (r.help.rfind(prefix, 0) == 0 && nth-- == 0) return ImVec2(window()->Pos.x + dx, (r.y0 + r.y1) / 2);
    // ADD_FAILURE does not stop the test. The returned (0, 0) sends any click to the screen's
    // corner outside the window, so the test's later checks fail as well.
    ADD_FAILURE() << "no row shows a help text beginning with \"" << prefix << "\"";
    return ImVec2(0, 0);
  }

  // The help text of the next row below the row whose help begins with prefix.
  std::string helpBelow(std::string_view prefix) {
    const std::vector<HelpRun> runs = scan();
    // Takes the first run whose help starts with prefix. It then returns the first later run that
    // is neither the window's help nor the same text. Only when no such run follows does the
    // search move on to a later match.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].help.rfind(prefix, 0) != 0) continue;
      for (std::size_t j = i + 1; j < runs.size(); ++j)
        if (runs[j].help != kWindowHelp && runs[j].help != runs[i].help) return runs[j].help;
    }
    ADD_FAILURE() << "no row below a help text beginning with \"" << prefix << "\"";
    return {};
  }

  // Button 0 is the left mouse button and 1 the right, which one test uses to make the "angles
  // repeat" slider recount.
  void click(ImVec2 pos, int button = 0) {
    imgui.click(pos, [this] { draw(); }, button);
  }
  // Clicks the header that shows the node's expand text. The expand text is only shown while the
  // node is closed, so this opens a closed node.
  void openNode(const char* expandHelp) { click(rowWith(expandHelp)); }

  // The key is down for one frame and up for the next, so Dear ImGui sees one press and one
  // release.
  void pressKey(ImGuiKey key) {
    imgui.key(key, true);
    frames(1);
    imgui.key(key, false);
    frames(1);
  }
  void type(std::string_view text) {
    // All characters are queued and one frame takes them in. The cast to unsigned char keeps bytes
    // above 127 from being sign-extended into large code points.
    for (char ch : text) imgui.io().AddInputCharacter(static_cast<unsigned char>(ch));
    frames(1);
  }

  // Ctrl+click turns a slider into a text field; the typed value is taken
  // with Enter.
  void typeIntoSlider(ImVec2 pos, std::string_view value) {
    // One frame with the mouse over the slider first, so it is hovered when the button goes down.
    imgui.mouseMove(pos);
    frames(1);
    // Ctrl stays held through the frame in which the button is pressed, and is let go together
    // with the button before the next frame.
    imgui.io().KeyCtrl = true;
    imgui.mouseButton(0, true);
    frames(1);
    imgui.mouseButton(0, false);
    imgui.io().KeyCtrl = false;
    frames(1);
    // After Ctrl+click the slider's value is selected as text in a field, so the typed characters
    // replace it.
    type(value);
    pressKey(ImGuiKey_Enter);
  }

  // A headless Dear ImGui context with a 4000 by 10000 display, big enough for the window at (100,
  // 100) with its height of 4000.
  ImGuiHeadless imgui{ImVec2(4000, 10000)};
  // A fresh directory for each test. ExportPress creates "in" and "out" inside it.
  TempDir tmp;
  ProgramSettings settings;
  // gui keeps a pointer to settings. Because settings is declared first, it is built before gui
  // and destroyed after it.
  GuiWindows gui{&settings};
  // The configuration the window edits. Tests set its fields directly between frames and read them
  // back after clicks and typing.
  ExportConfig cfg;
  ExporterTask exporter{nullptr};  // never started: a job waits in its queue until a test runs it
};

// The line of the shown text that follows "label " (a count's value).
std::string countAfter(const std::string& text, const std::string& label) {
  std::smatch m;
  // The label goes into the pattern as it stands, and the value runs up to the first whitespace
  // before a line end. For example, "total output files: 60\n" with the label "total output
  // files:" gives "60". A missing line gives "(none)", so the mismatch names what was looked for.
  if (!std::regex_search(text, m, std::regex(label + " (\\S+)\n"))) return "(none)";
  return m[1];
}

TEST_F(ExportWindow, ShowsEveryRowInOrderWithAllNodesOpen) {
  // The progress value is a shared atomic that the window reads each frame. 0.25 is shown as "25%"
  // under the Export button.
  exporter.getProgress()->store(0.25f);
  // Order matters: the selections and ratios CSV nodes sit inside "CSV config", so they are only
  // drawn, and can only be clicked, once that node is open.
  for (const char* node : {kOutputFilesNode, kCsvNode, kSelectionsCsvNode, kRatiosCsvNode, kOtherNode})
    openNode(node);
  EXPECT_EQ(shownText(),
            "Post processing & output\n"
            "sum of selections: 0\n"
            "output files per\n"
            " cut out fragment: 6\n"
            "total output files: 0\n"
            "(x) export to PNG\n"
            "( ) export to JPG\n"
            "[ ] clear \"selections & ratios/distances\"\n"
            "list on export\n"
            "[x] enter created output\n"
            "directory after export\n"
            "[ Export ]\n"
            "--------------------------------\n"
            "25%\n"
            "> output files config\n"
            "    Output resolution\n"
            "    (width, height)\n"
            "    { 128 } { 128 }\n"
            "    --------------------------------\n"
            "\n"
            "    [x] copy original input images\n"
            "    [x] additionally, export cut\n"
            "    fragments before resize\n"
            "    Output margins\n"
            "    (top, left, bottom, right)\n"
            "    { 0.050 } { 0.050 } { 0.050 } { 0.050 }\n"
            "    --------------------------------\n"
            "    angles repeat\n"
            "     multiplier\n"
            "    { 1 }\n"
            "    angles count\n"
            "    { 1 }\n"
            "    (x) distribute angles equaly\n"
            "    ( ) distribute angles equaly\n"
            "    with small random deviation\n"
            "    deviation\n"
            "    { 0.000 }\n"
            "    ( ) random angles\n"
            "    angle offset (degrees)\n"
            "    { 0.000000 } [ - ] [ + ]\n"
            "    --------------------------------\n"
            "    file output for every angle:\n"
            "    --------------------------------\n"
            "\n"
            "    [x] image without a noise\n"
            "    [x] grayscale\n"
            "    --------------------------------\n"
            "    augumentation repeat\n"
            "     multiplier\n"
            "    { 1 }\n"
            "    [x] noise - color rectangles\n"
            "    number of rectangles:\n"
            "    { 100 }\n"
            "    [ ] random colors\n"
            "    for rectangles\n"
            "    rectangle color:\n"
            "    { R:  0 } { G:  0 } { B:  0 }\n"
            "    [x] random rectangle size\n"
            "    rectangle (max) size:\n"
            "    { 20 } { 10 }\n"
            "    [x] noise - Gaussian\n"
            "    standard deviation:\n"
            "    { 0.100 }\n"
            "    [x] noise - salt & pepper\n"
            "    [x] noise - salt & pepper\n"
            "    channel wise\n"
            "    Salt and pepper amount:\n"
            "    { 0.010 }\n"
            "    --------------------------------\n"
            "    output directory name\n"
            "    and file name prefix:\n"
            "    { velmora }\n"
            "    [x] add prefix\n"
            "    to output file names\n"
            "    [x] more informative\n"
            "    file names\n"
            "    (x) increase file index\n"
            "    every selection\n"
            "    ( ) increase file index\n"
            "    every output file\n"
            "--------------------------------\n"
            "> CSV config\n"
            "    --------------------------------\n"
            "    add to all CSV files:\n"
            "    --------------------------------\n"
            "\n"
            "    [x] input image file name\n"
            "    [x] input image size\n"
            "    --------------------------------\n"
            "    type of labels:\n"
            "    ( ) text labels\n"
            "    ( ) enumerated labels\n"
            "    ( ) bit encoded hex labels\n"
            "    ( ) no labels\n"
            "    (x) all types of labels\n"
            "    --------------------------------\n"
            "    > selections/cut out fragments CSV\n"
            "        add to selections CSV:\n"
            "        [x] angle\n"
            "        --------------------------------\n"
            "\n"
            "        [x] selection rectangle\n"
            "        in input image\n"
            "        [x] margin rectangle\n"
            "        in input image\n"
            "        [x] cut out fragment rectangle\n"
            "        in input image\n"
            "        [x] selection/rotation center\n"
            "        in input image\n"
            "        [x] all selected points\n"
            "        (points,vectors,polygons,\n"
            "        distances for ratios)\n"
            "        input image coords\n"
            "        (before rotation)\n"
            "        [x] all selected points\n"
            "        (points,vectors,polygons,\n"
            "        distances for ratios)\n"
            "        output image coords\n"
            "        (after rotation)\n"
            "        --------------------------------\n"
            "\n"
            "        [x] output file name\n"
            "        [x] noise type\n"
            "        [x] noise params\n"
            "    > ratios/distances CSV\n"
            "        add to distances/ratios CSV:\n"
            "        [x] points of distances\n"
            "        (input img coords)\n"
            "        [x] distance lengths\n"
            "        for ratios\n"
            "        (input img coords)\n"
            "    --------------------------------\n"
            "> other settings\n"
            "    [x] create YOLO annotations\n"
            "    .txt files\n"
            "    YOLO rectangle source:\n"
            "    (x) selection rect\n"
            "    ( ) margin rect\n"
            "    ( ) cut out fragment rect\n");
}

TEST_F(ExportWindow, EveryRowShowsItsHelpTextWhileHovered) {
  // The help texts of the rows above the nodes, the same whether the nodes are open or closed.
  // Only the progress row is listed below the Export row, which is skipped.
  const std::vector<std::string> countsAndTop = {
      "It is a sum of selections made by hand, which are shown in \"selections and ratios/distances\" list inside "
      "\"Manage output data\" window. ",
      "This indicates how many files will be created from one selection taken. "
      "This value depends on angle and noise settings below. ",
      "This indicates how many files will be created in total. "
      "Value depends on how many selections were taken, angle and nosie settings below. ",
      "Select PNG as output file format.",
      "Select JPG as output file format.",
      "This checkbox lets you choose what happens with input items, "
      "in \"selections and ratios/distances\" list, after export is done. "
      "It can be cleared or kept. ",
      "Enter created output directory automatically when export finishes. ",
      // "Export" is narrower than the column scanned here; the export tests find it by its help text.
      "Shows progres of last export. It may not reach 100 percent, if export fails at some point. ",
  };
  // With all nodes closed, the nested CSV nodes are not drawn, so only three node headers follow
  // the top rows.
  const std::vector<HelpRun> closed = scan();
  EXPECT_EQ(closed.front().help, kWindowHelp);  // the title bar
  std::vector<std::string> expected = countsAndTop;
  expected.insert(expected.end(), {kOutputFilesNode, kCsvNode, kOtherNode});
  EXPECT_EQ(rowHelps(), expected);

  for (const char* node : {kOutputFilesNode, kCsvNode, kSelectionsCsvNode, kRatiosCsvNode, kOtherNode})
    openNode(node);
  cfg.angleMode = 1;  // the deviation slider takes input, so it shows its help
  expected = countsAndTop;
  // Each open node header shows "Click to collapse." in place of its expand text. The list below
  // names the rows in drawing order through all five nodes.
  expected.insert(
      expected.end(),
      {
          "Click to collapse. ",
          "The cut out fragments, are converted into images with fixed size. Set the size of output image in this section. ",
          "Width and height of output image. Measured in pixels.",
          "Check this checkbox, so input images will be gathred in one place (copied). "
          "This feature (in conjunction with other features) was created to help prepare data for algorithms like YOLO. "
          "Such algorithms requre images and labeled information about selected areas in it. "
          "Alternatively this feature is helpful when creating data for teaching algorithm "
          "to detect things like size of nose or similar things (in conjunction with data from distances).  "
          "This checkbox is mandatory for generating YOLO annotations, if you uncheck it,  "
          "\"create YOLO annotations\" option will be unchecked as well. ",
          "Check this checkbox if you want to keep cut out fragments "
          "in original size, unchanged quality (except for recompression loss). "
          "This feature is independant of creating images for dataset. "
          "So both resized and unresized cut fragments can be exported at once. "
          "Thanks to this feature, program can be used as general purpose cropping tool as well. ",
          "Margin is an extra space on the edges of selection. "
          "Margin units are multiples of selection width or height. "
          "In other words, margin units are like 1d vectors where basis vectors are width or height of selection. "
          "For example if top/bottom margin is set to 1, its thickness will be 1*height of selection rectangle in "
          "output image. ",
          "Top and bottom margin is multiple of height. Left and right margin is mutiple of width. ",
          "Repeats step 'angle count' everything dependant (augumentation/noise) multiple times. ",
          "Number of times angle generation section will repeat. ",
          "Selected fragments are rotated around center of selection. "
          "Set the number of angles at which the fragment will be cut out. "
          "If angles are not random, value 1 will be angle at which selection was taken originaly +/- offset. ",
          "The number of angles at which the fragment will be cut out. ",
          "Angles are evenly spaced around the circle. ",
          "Angles are evenly spaced around the circle with an extra random deviation. ",
          "Bigger value mean greater angle range to random. ",
          "Deviation percent value  0.00 percent, translates to +/-  0.00 degrees. ",
          "Angles at which fragments are cut out are random. ",
          "Adds a constant to every angle. ",
          "Value of    0.00 degrees will be added to every angle. ",
          "Choose what type of files will be created. "
          "Noisy images with unnoised ones, could be used to create data sets, for noise reduction algorithms. ",
          "Output unnoised images. ",
          "Output grayscale images. ",
          "Repeats augumentation steps multiple times. ",
          "Number of times augumentation section will repeat (if it makes sense). ",
          "Check for image, with color rectangles as noise, to be created. ",
          "100 rectangles will be randomed. ",
          "Check for rectangles to have random color. ",
          "Pick a color. ",
          "Hold left mouse button on color component while moving left and right to change it. ",
          "Check to random rectangle sizes. Size will not be larger than rectangle max size below. ",
          "If size is not random, this sets rectangle size. If size is random, this sets rectangle max size. ",
          "Check for image with gaussian noise will be created.. ",
          "Set standard deviation as a parameter of normal distribution. ",  // the text
          "Set standard deviation as a parameter of normal distribution. ",  // the slider
          "Check to add image with salt and pepper noise Random pixels will be set to black or white. ",
          "Check to add image with salt and pepper (color) channel wise. Random sub pixels (r/g/b) will be set to "
          "min or max. ",
          "Amount multiplied by number of pixels in output image equals a number of tries pixel will be randomed for "
          "modification. ",
          "Value 0.010000 translates to 163 modifications. ",
          "Output file name prefix and directory name to create in output directory path.",
          "Directory with this name will be created in output directory path. It will be used to store all files. "
          "Beside that, it will be used in names of CSV files and it may be used as prefix of created images. ",
          "Check if above field should be used as prefix of output image file names. ",
          "Check if you want output file names to contain more information. (for example: angle,noise type) ",
          "Choose this option if file indexes increase every selection. ",
          "Choose this option if file indexes increase every output image file. ",
          "Click to collapse. ",
          "Settings in this section will impact both generated CSV files. ",
          "Save information about input image file names, to CSV files. ",
          "Save information about input images size, to CSV files. ",
          "Pick one of below options to set in what form labels will be stored. ",
          "Labels will be sored as text separated by comas. ",
          "Labels will be enumerated, list of numbers separated by comma will be written. ",
          "Labels will be enumerated then transformed to 2^(label number), then summed and converted to hex string. "
          "Each label has its own bit. There is no bit limit so you can use as many labels as you want. "
          "If you use more then 64 labels, later back conversion (from hex string "
          "to label list) will not be as straightforward as if there would be less labels. "
          "Because you would need more then one 64 bit integer to store it. ",
          "Labels will not be written. ",
          "Labels in all forms will be written. ",
          "Click to collapse. ",
          "Settings in this section will impact only selection/cut out fragment CSV file. ",
          "Check this option, for information about rotation angle to be written to CSV file. "
          "Angle units are degrees. When angle grows, rotation of rectangle is counter clockwise. ",
          "With this option on, information about selection rectangles will be written to CSV file. ",
          "With this option on, information about margin rectangles will be written to CSV file. ",
          "With this option on, information about cut out fragment rectangles will be written to CSV file. ",
          "Save rotation center (selection center) to CSV file. ",
          "Save all points gathered (as points,vectors,distances for ratios,polygons) to CSV file. (input image "
          "coords). ",
          "Save all points gathered (as points,vectors,distances for ratios,polygons) to CSV file. (output image "
          "coords). When rectangle is rotated, those point coorditates are rotated accordingly. . ",
          "Check this option, for output image file name to be written to CSV file. ",
          "Check this option, for noise type information to be written to CSV file. ",
          "Check this option, for noise parameters to be written to CSV file. ",
          "Click to collapse. ",
          "Settings in this section will impact only distances/ratios CSV file. ",
          "Save points that define distances to CSV file. (input image coords). ",
          "Save distance lengths to CSV file. (input image coords). Distances could be used as ratio(s). ",
          "Click to collapse. ",
          "Creates annotation files of input images for YOLO algorithm. "
          "For this option to work, \"copy original images\" is required to be checked. "
          "By checking this option, \"copy original image \" will be checked as well. "
          "For annotation to be created, selected area MUST be labeled. "
          "Selections without labels will be skipped. "
          "Only first label per selection will be taken into acoount. ",
          "Select, which rectangle should be used for YOLO annotations. "
          "Choose one of three options: selection rectangle, margin rectangle, cut out fragment rectangle.  ",
          "Choose this option, for selection rectangle data, to be source of what YOLO annotation will be made of. ",
          "Choose this option, for margin rectangle data, to be source of what YOLO annotation will be made of. ",
          "Choose this option, for cut out fragment rectangle data, to be source of what YOLO annotation will be "
          "made of. ",
      });
  EXPECT_EQ(rowHelps(), expected);
}

// One set of inputs for the file counts, with the texts expected after "per cut out fragment" and
// "total output files".
struct CountCase {
  const char* name;
  int anglesRepeat, anglesCount, augmentationRepeat;
  bool plain, gray, rectangles, gaussian, saltAndPepper, channelWise;
  std::uint64_t selections;
  // perFragment and total are kept as text so values past 32 bits are compared digit for digit.
  const char* perFragment;
  const char* total;
};

TEST_F(ExportWindow, CountsFilesPerFragmentAndInTotal) {
  // The expected values fit per fragment = anglesRepeat × anglesCount × (plain + gray +
  // augmentationRepeat × noises checked), where each noise is the rectangles, Gaussian, salt &
  // pepper or channel-wise box. For example, the third case gives 2 × 3 × (1 + 4 × 2) = 54 per
  // fragment and 54 × 2 = 108 in total. The last case gives 10000 × 10000 × (2 + 10000 × 4) =
  // 4000200000000 per fragment.
  const CountCase cases[] = {
      {"defaults", 1, 1, 1, true, true, true, true, true, true, 10, "6", "60"},
      {"four angles, Gaussian only, three times", 1, 4, 3, false, true, false, true, false, false, 10, "16", "160"},
      {"two repeats of three angles, two noises four times", 2, 3, 4, true, false, true, true, false, false, 2, "54",
       "108"},
      {"no output chosen", 3, 3, 3, false, false, false, false, false, false, 10, "0", "0"},
      {"no selection", 1, 1, 1, true, true, true, true, true, true, 0, "6", "0"},
      // Beyond 32 bits: the low 32 bits would read -1894967296.
      {"400 million selections", 1, 1, 1, true, true, true, true, true, true, 400000000, "6", "2400000000"},
      // Counts a project file may hold: a 32-bit product would overflow.
      {"huge loaded counts", 10000, 10000, 10000, true, true, true, true, true, true, 3, "4000200000000",
       "12000600000000"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.anglesRepeat = c.anglesRepeat;
    cfg.anglesCount = c.anglesCount;
    cfg.augmentationRepeat = c.augmentationRepeat;
    cfg.imageWithoutNoise = c.plain;
    cfg.grayscale = c.gray;
    cfg.noiseColorRectangles = c.rectangles;
    cfg.noiseGaussian = c.gaussian;
    cfg.noiseSaltAndPepper = c.saltAndPepper;
    cfg.noiseSaltAndPepperChannelWise = c.channelWise;
    // selectionSum is set directly here, so no recount from annotatedFiles takes part in these
    // cases.
    gui.selectionSum = c.selections;
    const std::string text = shownText();
    EXPECT_EQ(countAfter(text, "sum of selections:"), std::to_string(c.selections));
    // The label starts with a space because the per-fragment count's label wraps, and its second
    // line begins " cut out fragment:".
    EXPECT_EQ(countAfter(text, " cut out fragment:"), c.perFragment);
    EXPECT_EQ(countAfter(text, "total output files:"), c.total);
  }
}

// The copy option starts checked, so one click unchecks it. Because the copy option's rule runs
// while its node is open, YOLO annotations go off as well.
TEST_F(ExportWindow, CopyInputImagesAndYoloAreCoupledWhileTheirNodesAreOpen) {
  openNode(kOutputFilesNode);
  click(rowWith(kCopyInputHelp));
  EXPECT_FALSE(cfg.copyInputImages);
  EXPECT_FALSE(cfg.createYoloAnnotations);

  openNode(kOtherNode);
  // Checking YOLO with "other settings" open turns the copy option back on, as the YOLO rule
  // requires it.
  click(rowWith(kYoloHelp));
  EXPECT_TRUE(cfg.createYoloAnnotations);
  EXPECT_TRUE(cfg.copyInputImages);
}

struct LoadedCouplingCase {
  const char* name;
  std::vector<const char*> openAtLoad;     // nodes already open when the project is loaded
  std::vector<const char*> openedLater;
  bool copyInputImages, createYoloAnnotations;
};

// gtest prints a failing parameter with this, so the case's name is shown rather than its bytes.
void PrintTo(const LoadedCouplingCase& c, std::ostream* os) { *os << c.name; }

class LoadedCoupling : public ExportWindow, public ::testing::WithParamInterface<LoadedCouplingCase> {};

// A project loaded with the copy option off and YOLO on.
TEST_P(LoadedCoupling, KeepsBothUntilANodeOpens) {
  const LoadedCouplingCase& c = GetParam();
  for (const char* node : c.openAtLoad) openNode(node);
  // The conflicting values are set after the nodes are opened, as loading a project would set
  // them. The three frames then give any open node's rule the chance to act.
  cfg.copyInputImages = false;
  cfg.createYoloAnnotations = true;
  frames(3);
  for (const char* node : c.openedLater) openNode(node);
  EXPECT_EQ(cfg.copyInputImages, c.copyInputImages);
  EXPECT_EQ(cfg.createYoloAnnotations, c.createYoloAnnotations);
}

INSTANTIATE_TEST_SUITE_P(
    ExportWindow, LoadedCoupling,
    ::testing::Values(LoadedCouplingCase{"nodes closed", {}, {}, false, true},
                      LoadedCouplingCase{"output files config opened", {}, {kOutputFilesNode}, false, false},
                      LoadedCouplingCase{"other settings opened", {}, {kOtherNode}, true, true},
                      // Both rules run in one frame; the copy option's rule runs first.
                      LoadedCouplingCase{"both open at load", {kOutputFilesNode, kOtherNode}, {}, false, false}),
    [](const auto& info) {
      // gtest test names may hold only letters, digits and underscores, so "nodes closed" becomes
      // "nodes_closed".
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

struct ComputedHelpCase {
  const char* name;
  std::function<void(ExportConfig&)> set;
  // A prefix of that row's help. helpBelow returns the next different help text under it.
  const char* rowAbove;  // help text of the row above the one read
  const char* help;
};

TEST_F(ExportWindow, HelpTextsCarryTheCurrentValues) {
  // Every row read here lies inside "output files config", so opening that node once serves all
  // cases.
  openNode(kOutputFilesNode);
  const ComputedHelpCase cases[] = {
      {"deviation 10 of 8 angles",
       [](ExportConfig& c) {
         c.anglesCount = 8;
         c.angleMode = 1;
         c.angleDeviation = 10;
       },
       "Bigger value mean", "Deviation percent value 10.00 percent, translates to +/-  2.25 degrees. "},
      {"deviation 50 of 8 angles",
       [](ExportConfig& c) {
         c.anglesCount = 8;
         c.angleMode = 1;
         c.angleDeviation = 50;
       },
       "Bigger value mean", "Deviation percent value 50.00 percent, translates to +/- 11.25 degrees. "},
      {"salt and pepper 0.01 at 128 x 128", [](ExportConfig& c) { c.saltAndPepperAmount = 0.01f; },
       "Amount multiplied", "Value 0.010000 translates to 163 modifications. "},
      // 65535 * 65535 is beyond a 32-bit int; the float product is 4294836224.
      {"salt and pepper 1 at 65535 x 65535",
       [](ExportConfig& c) {
         c.saltAndPepperAmount = 1.0f;
         c.outputResolution[0] = c.outputResolution[1] = 65535;
       },
       "Amount multiplied", "Value 1.000000 translates to 4294836224 modifications. "},
      {"angle offset 12.5", [](ExportConfig& c) { c.angleOffset = 12.5; }, "Adds a constant",
       "Value of   12.50 degrees will be added to every angle. "},
      {"2000 rectangles", [](ExportConfig& c) { c.rectangleCount = 2000; }, "Check for image, with color rectangles",
       "2000 rectangles will be randomed. "},
  };
  for (const ComputedHelpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default ExportConfig so that no earlier case's values reach it. This
    // also drops the fixture's "velmora" prefix.
    cfg = ExportConfig();
    c.set(cfg);
    EXPECT_EQ(helpBelow(c.rowAbove), c.help);
  }
}

TEST_F(ExportWindow, PrefixFieldTakes31BytesAndNotA32nd) {
  // Emptied so the typed characters are not added after "velmora".
  setPrefix(cfg, "");
  openNode(kOutputFilesNode);
  click(rowWith(kPrefixHelp));
  // Forty characters are offered in one frame. The field holds 32 bytes, room for 31 characters
  // and the terminating zero.
  type(std::string(40, 'a'));
  EXPECT_EQ(prefixText(cfg), std::string(31, 'a'));
  EXPECT_EQ(cfg.outputPrefix[31], '\0');
}

TEST_F(ExportWindow, PrefixOfAll32BytesStaysWholeUntilEdited) {
  // A project may hold a prefix that fills the field without a zero byte.
  std::memset(cfg.outputPrefix, 'b', sizeof cfg.outputPrefix);
  openNode(kOutputFilesNode);
  click(rowWith(kPrefixHelp));
  type("c");  // the field is full: nothing is taken
  // The field shows 31 of the 32 bytes, while cfg keeps all 32 bytes unchanged until the text is
  // edited.
  EXPECT_NE(shownText().find("{ " + std::string(31, 'b') + " }\n"), std::string::npos);
  EXPECT_EQ(std::string(cfg.outputPrefix, sizeof cfg.outputPrefix), std::string(32, 'b'));

  // End puts the cursor after the last shown character, so Backspace removes it and leaves 30 of
  // the 31 shown.
  pressKey(ImGuiKey_End);
  pressKey(ImGuiKey_Backspace);
  EXPECT_EQ(prefixText(cfg), std::string(30, 'b'));
}

struct DeviationCase {
  const char* name;
  // angleMode 0 is evenly spaced, 1 evenly spaced with deviation and 2 random, as the case names
  // show.
  int anglesCount, angleMode;
  bool shown, takesInput;
};

TEST_F(ExportWindow, DeviationSliderIsGreyedOrHiddenByTheAngleSettings) {
  openNode(kOutputFilesNode);
  const DeviationCase cases[] = {
      {"evenly spaced", 8, 0, true, false},
      {"evenly spaced with deviation", 8, 1, true, true},
      {"random angles", 8, 2, true, false},
      {"no angles", 0, 1, false, false},
  };
  for (const DeviationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset to 0 so that a click taking input shows up as a value above 0.
    cfg.angleDeviation = 0;
    cfg.anglesCount = c.anglesCount;
    cfg.angleMode = c.angleMode;
    // The slider's label row is looked for in the text, indented four spaces inside the open node.
    // With no angles it is not drawn at all.
    EXPECT_EQ(shownText().find("    deviation\n") != std::string::npos, c.shown);
    if (!c.shown) continue;
    cfg.angleMode = 1;  // where the slider is, found while it shows its help
    // 400 pixels in reaches the slider itself rather than its label. The middle of its row is
    // where the click lands after the case's mode is put back.
    const ImVec2 slider = rowWith(kDeviationHelp, 400.0f);
    cfg.angleMode = c.angleMode;
    click(slider);
    // The click lands in the middle of the slider's range, so a slider that takes input moves off
    // 0.
    EXPECT_EQ(cfg.angleDeviation > 0, c.takesInput) << cfg.angleDeviation;
  }
}

// The project copy an export writes holds exactly the job it ran.
Document projectCopy(const fs::path& orv, const fs::path& base) {
  // EXPECT_TRUE does not stop the test: on a failed load the caller still gets the document, in
  // whatever state the load left it, and compares it.
  Document doc;
  std::ifstream in(orv, std::ios::binary);
  EXPECT_TRUE(BinaryFormat::loadFromStream(in, doc, base)) << orv;
  return doc;
}

class ExportPress : public ExportWindow {
 protected:
  ExportPress() {
    // The two input images differ in size, 40 by 30 and 30 by 20, and are written under "in"
    // before any job runs.
    fs::create_directories(tmp.path() / "in");
    fs::create_directories(tmp.path() / "out");
    writeImage(a, gradientImage(40, 30));
    writeImage(b, gradientImage(30, 20));
    cfg.currentInputDirectory = tmp.path() / "in";
    cfg.currentOutputDirectory = tmp.path() / "out";
    // Turned off so a finished export does not try to open the output directory.
    cfg.enterOutputDirAfterExport = false;
    // The prefix "job" names both the directory created under "out" and the project copy "job.orv"
    // inside it, which job() reads.
    setPrefix(cfg, "job");
  }
  // A column 20 pixels in is used because the Export button is narrower than the default 64-pixel
  // column.
  void pressExport() { click(rowWith(kExportHelp, 20.0f)); }
  Document job() { return projectCopy(tmp.path() / "out" / "job" / "job.orv", tmp.path() / "in"); }

  // These paths are built from tmp, which as a base-class member already exists when they are
  // initialised.
  const fs::path a = tmp.path() / "in" / "a.png";
  const fs::path b = tmp.path() / "in" / "b.png";
};

TEST_F(ExportPress, QueuesOneJobEqualToTheCopiesTakenAtThePress) {
  // Image a gets one labelled selection and one labelled point, and image b one unlabelled
  // selection. The recount makes the window's sum match them.
  gui.annotatedFiles[a] = ImageAnnotations{{Selection{{2, 3}, {10, 8}, {"cat"}}}, {}, {}, {{{5, 5}, {"dot"}}}, {}, ""};
  gui.annotatedFiles[b] = ImageAnnotations{{Selection{{1, 1}, {6, 6}, {}}}, {}, {}, {}, {}, ""};
  gui.recountSelections();
  cfg.anglesCount = 2;
  cfg.labelType = 1;
  // Copies made just before the press, to compare with what the queued job holds.
  const ETMap marksAtPress = gui.annotatedFiles;
  const ExportConfig settingsAtPress = cfg;

  pressExport();
  // Edits after the press reach the window, not the queued job.
  cfg.anglesCount = 7;
  cfg.grayscale = false;
  gui.annotatedFiles.erase(b);
  std::get<kSelections>(gui.annotatedFiles[a]).clear();

  EXPECT_FALSE(exporter.runOnePass());  // the one job ran and no other waits
  const Document doc = job();
  EXPECT_EQ(std::get<0>(doc), marksAtPress);
  EXPECT_EQ(std::get<1>(doc), settingsAtPress);
  // Only b was erased after the press, so a stays in the list.
  EXPECT_EQ(gui.annotatedFiles.size(), 1u);  // the list is kept without clearListOnExport
}

TEST_F(ExportPress, ClearListOnExportEmptiesTheListAtOnceWhileTheShownImageKeepsItsMarks) {
  cfg.clearListOnExport = true;
  gui.shownImagePath = a;
  gui.selections = {Selection{{2, 3}, {10, 8}, {"cat"}}};
  gui.points = {PointSelection{{5, 5}, {"dot"}}};
  // Commits the shown image's selections and points into annotatedFiles under a, which is what the
  // export then takes.
  gui.commitCurrentImageAnnotations();
  const ETMap marksAtPress = gui.annotatedFiles;

  pressExport();
  // With clearListOnExport the list empties at the press itself, before any job runs. The
  // selections and points shown for the image stay.
  EXPECT_TRUE(gui.annotatedFiles.empty());
  EXPECT_EQ(gui.selections.size(), 1u);
  EXPECT_EQ(gui.points.size(), 1u);
  EXPECT_EQ(gui.selectionSum, 1u);  // kept until the next recount

  // The queued job still holds the marks taken before the clear.
  EXPECT_FALSE(exporter.runOnePass());
  EXPECT_EQ(std::get<0>(job()), marksAtPress);

  // A right click on the "angles repeat" slider recounts.
  openNode(kOutputFilesNode);
  // Button 1 is the right button. The recount finds the list empty and sets the sum to 0.
  click(rowWith(kAnglesRepeatHelp), 1);
  EXPECT_EQ(gui.selectionSum, 0u);
}

// After a clear on export the shown image's marks go back into the list with
// the user's next edit of them, not merely on leaving the image (a second
// export would repeat them).
TEST_F(ExportPress, AfterAClearOnExportTheShownMarksReturnOnlyWithAnEdit) {
  // Presses the label's button in "Label picker" (found by the help text it shows).
  const auto pressLabel = [this](const std::string& label) {
    // Draws only the dock space and the "Label picker" window, so the label buttons are hovered
    // and clicked there instead of in the export window.
    const auto drawPicker = [this] {
      dockSpaceOverMainViewport();
      gui.drawLabelPickerWindow();
    };
    imgui.frames(2, drawPicker);
    const ImGuiWindow* w = ImGuiHeadless::findWindow("Label picker");
    ASSERT_NE(w, nullptr);
    // Scans from where the window's items start to its bottom edge, 2 pixels a frame. It stops at
    // the first row whose help names this label.
    for (float y = w->DC.CursorStartPos.y; y < w->Pos.y + w->Size.y; y += 2) {
      // The first button stands one item spacing in from the line's start.
      imgui.mouseMove(ImVec2(w->DC.CursorStartPos.x + ImGui::GetStyle().ItemSpacing.x + 4, y));
      imgui.frame(drawPicker);
      if (gui.description.rfind("By clicking on this label \"" + label + "\"", 0) == 0) {
        // Clicks where the mouse already is, the point that showed the label's help.
        imgui.click(imgui.io().MousePos, drawPicker);
        return;
      }
    }
    ADD_FAILURE() << "no button " << label;
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    bool returns;
  };
  // Leaving the image and pressing a label with nothing selected must not put the shown marks back
  // into the list. Giving the selected mark a label, or adding a mark, must.
  const Case cases[] = {
      {"leaving the image",
       [&] {
         gui.shownImagePath = b;
         // The change of shown image is reported inside a frame, with the old path a, the new path
         // b and the chosen labels.
         imgui.frame([&] { gui.onShownImageChanged(a, b, gui.chosenLabels); });
       },
       false},
      {"a label pressed with no mark selected", [&] { pressLabel("kot"); }, false},
      {"a label given to the selected mark",
       [&] {
         // Selecting selection 0 first makes the label press an edit of a shown mark.
         gui.selectedSelection = 0;
         pressLabel("kot");
       },
       true},
      {"a new mark",
       [&] {
         gui.points.push_back({{7, 7}, {}});
         gui.commitCurrentImageAnnotations();
       },
       true},
  };
  gui.availableLabels = {"kot"};
  cfg.clearListOnExport = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the same shown image a with one selection and one point, committed
    // and then cleared by the export press.
    gui.shownImagePath = a;
    gui.selections = {Selection{{2, 3}, {10, 8}, {"cat"}}};
    gui.points = {PointSelection{{5, 5}, {"dot"}}};
    // Clears any selection left by an earlier case, so only the case that selects one has a
    // selected mark.
    gui.resetSelectedItems();
    gui.chosenLabels.clear();
    gui.commitCurrentImageAnnotations();
    pressExport();
    ASSERT_TRUE(gui.annotatedFiles.empty());

    c.act();
    ASSERT_EQ(gui.annotatedFiles.count(a), c.returns ? 1u : 0u);
    if (c.returns) {
      const ImageAnnotations& stored = gui.annotatedFiles.at(a);
      EXPECT_EQ(std::get<kSelections>(stored), gui.selections);
      EXPECT_EQ(std::get<kPoints>(stored), gui.points);
    }
    // Image b was only shown, never marked, so it must not enter the list in any case.
    EXPECT_TRUE(gui.annotatedFiles.count(b) == 0);
    // Emptied so the next case's commit and export start from an empty list.
    gui.annotatedFiles.clear();
  }
}

// A width of 0 only a loaded project or a caller of the export can give
// (typed, it becomes 1): shown as it is, and the export refuses it.
TEST_F(ExportPress, AnOutputWidthOfZeroIsShownAndTheExportRefusesIt) {
  gui.annotatedFiles[a] = ImageAnnotations{{Selection{{2, 3}, {10, 8}, {}}}, {}, {}, {}, {}, ""};
  openNode(kOutputFilesNode);
  cfg.outputResolution[0] = 0;
  // With a width of 0 the output image has no pixels, so any amount times 0 pixels gives 0
  // modifications.
  EXPECT_EQ(helpBelow("Amount multiplied"), "Value 0.010000 translates to 0 modifications. ");
  EXPECT_EQ(cfg.outputResolution[0], 0) << "drawing the window changes nothing";

  pressExport();
  exporter.runOnePass();
  // The job's directory "out/job" is never created, which shows the export was refused.
  EXPECT_FALSE(fs::exists(tmp.path() / "out" / "job"));
}

// Typed into the colour editor, a component past 255 or below 0 is kept in
// range, so the export takes it; before, every export was refused.
TEST_F(ExportPress, AColourTypedPastItsEndsIsKeptInRangeAndExports) {
  gui.annotatedFiles[a] = ImageAnnotations{{Selection{{2, 3}, {10, 8}, {}}}, {}, {}, {}, {}, ""};
  openNode(kOutputFilesNode);
  // Hovering the colour editor's first component shows this help, so the middle of the first
  // matching run is on the red component.
  const ImVec2 red = rowWith("Hold left mouse button on color component");  // its first component
  typeIntoSlider(red, "-5");
  // The colour is stored from 0 to 1. A typed -5 is kept at 0, and a typed 300 at 1.
  EXPECT_EQ(cfg.rectangleColor[0], 0.0f);
  typeIntoSlider(red, "300");
  EXPECT_EQ(cfg.rectangleColor[0], 1.0f);

  // Captures the log while the export runs, so a refused setting would show up as "invalid
  // setting".
  LogCapture log;
  pressExport();
  exporter.runOnePass();
  // Progress reaching 1 shows the job ran to its end, and the project copy holds the colour kept
  // in range.
  EXPECT_EQ(*exporter.getProgress(), 1.0f);
  EXPECT_FALSE(log.contains("invalid setting"));
  EXPECT_EQ(std::get<1>(job()).rectangleColor[0], 1.0f);
}

}  // namespace
