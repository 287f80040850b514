// "Post processing & output": every export setting, the output file counts,
// the "Export" button and the export's progress.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/typed_input.h"
#include "export/exporter_task.h"

namespace {

// Rows of one kind, drawn from the tables below.
struct CheckboxRow {
  const char* label;
  // Pointer to a bool member of ExportConfig, so a single table row names the field it edits and
  // drawRow reaches it through any config passed in.
  bool ExportConfig::*member;
  const char* help;
  bool separatorBefore = false;
};

struct RadioRow {
  const char* label;
  // Several radio rows share one int member and differ only in value. The row shows as selected
  // while the member equals that value.
  int ExportConfig::*member;
  int value;
  const char* help;
};

struct TextRow {
  const char* label;
  // Only setHelpIfHovered reads this, and it skips a null, so hovering such a row leaves
  // description as it was.
  const char* help;  // null: no help text
  bool separatorBefore = false;
  bool separatorAfter = false;
};

struct TreeNodeRow {
  const char* label;
  const char* expandHelp;
};

constexpr ImU32 kCountColor = 0xFFB4B400;  // red 0, green 180, blue 180
constexpr float kIndent = 16.0f;

// IsItemHovered refers to the last item submitted, so this must be called right after the widget
// its help belongs to.
void setHelpIfHovered(std::string& description, const char* help) {
  if (help != nullptr && ImGui::IsItemHovered()) description = help;
}

// The checkbox writes straight into the config field through the member pointer. No copy is kept
// between frames.
void drawRow(ExportConfig& cfg, std::string& description, const CheckboxRow& row) {
  if (row.separatorBefore) ImGui::Separator();
  ImGui::Checkbox(row.label, &(cfg.*row.member));
  setHelpIfHovered(description, row.help);
}

void drawRow(ExportConfig& cfg, std::string& description, const RadioRow& row) {
  // A click stores the row's value, which deselects its siblings on the next draw. If the member
  // holds a value no row carries, none is shown selected; for example, yoloRectSource 0 against
  // rows 1 to 3.
  if (ImGui::RadioButton(row.label, cfg.*row.member == row.value)) cfg.*row.member = row.value;
  setHelpIfHovered(description, row.help);
}

// The config is unused, but taking it keeps all three overloads callable the same way from the
// drawRows template.
void drawRow(ExportConfig&, std::string& description, const TextRow& row) {
  if (row.separatorBefore) ImGui::Separator();
  ImGui::TextUnformatted(row.label);
  setHelpIfHovered(description, row.help);
  // The separator after is drawn after the help check, so the help stays tied to the text and not
  // to the separator.
  if (row.separatorAfter) ImGui::Separator();
}

// N is deduced from a C array, so only the table arrays go through here. Single rows call drawRow
// directly.
template <typename Row, std::size_t N>
void drawRows(ExportConfig& cfg, std::string& description, const Row (&rows)[N]) {
  // Rows are drawn in table order, which is also their order on screen.
  for (const Row& row : rows) drawRow(cfg, description, row);
}

// ImGui::TreeNode needs a matching TreePop only when it returns true, so every caller pops inside
// its own if.
bool treeNode(std::string& description, const TreeNodeRow& node) {
  const bool open = ImGui::TreeNode(node.label);
  // The hover text follows the node's state. A closed node offers its expand help, and an open one
  // always says it collapses on click.
  if (ImGui::IsItemHovered()) description = open ? "Click to collapse. " : node.expandHelp;
  return open;
}

// --- top of the window ---

constexpr RadioRow kImageFormatRows[] = {
    {"export to PNG", &ExportConfig::imageFormat, 0, "Select PNG as output file format."},
    {"export to JPG", &ExportConfig::imageFormat, 1, "Select JPG as output file format."},
};

// separatorBefore is left out here, so it takes its default of false.
constexpr CheckboxRow kAfterExportRows[] = {
    {"clear \"selections & ratios/distances\"\nlist on export", &ExportConfig::clearListOnExport,
     "This checkbox lets you choose what happens with input items, "
     "in \"selections and ratios/distances\" list, after export is done. "
     "It can be cleared or kept. "},
    {"enter created output\ndirectory after export", &ExportConfig::enterOutputDirAfterExport,
     "Enter created output directory automatically when export finishes. "},
};

// --- "output files config" ---

constexpr TreeNodeRow kOutputFilesNode = {"output files config",
                                          "More settings of output image files. Click to expand. "};

constexpr TextRow kResolutionText = {
    "Output resolution\n(width, height)",
    "The cut out fragments, are converted into images with fixed size. Set the size of output image in this section. "};

// The trailing true is separatorBefore, drawing a line above this checkbox.
constexpr CheckboxRow kCopyInputImagesRow = {
    "copy original input images", &ExportConfig::copyInputImages,
    "Check this checkbox, so input images will be gathred in one place (copied). "
    "This feature (in conjunction with other features) was created to help prepare data for algorithms like YOLO. "
    "Such algorithms requre images and labeled information about selected areas in it. "
    "Alternatively this feature is helpful when creating data for teaching algorithm "
    "to detect things like size of nose or similar things (in conjunction with data from distances).  "
    "This checkbox is mandatory for generating YOLO annotations, if you uncheck it,  "
    "\"create YOLO annotations\" option will be unchecked as well. ",
    true};

constexpr CheckboxRow kFragmentsBeforeResizeRow = {
    "additionally, export cut\nfragments before resize", &ExportConfig::exportFragmentsBeforeResize,
    "Check this checkbox if you want to keep cut out fragments "
    "in original size, unchanged quality (except for recompression loss). "
    "This feature is independant of creating images for dataset. "
    "So both resized and unresized cut fragments can be exported at once. "
    "Thanks to this feature, program can be used as general purpose cropping tool as well. "};

constexpr TextRow kMarginsText = {
    "Output margins\n(top, left, bottom, right)",
    "Margin is an extra space on the edges of selection. "
    "Margin units are multiples of selection width or height. "
    "In other words, margin units are like 1d vectors where basis vectors are width or height of selection. "
    "For example if top/bottom margin is set to 1, its thickness will be 1*height of selection rectangle in output image. "};

// The trailing true sets separatorBefore.
constexpr TextRow kAnglesRepeatText = {
    "angles repeat\n multiplier",
    "Repeats step 'angle count' everything dependant (augumentation/noise) multiple times. ", true};

constexpr TextRow kAnglesCountText = {
    "angles count",
    "Selected fragments are rotated around center of selection. "
    "Set the number of angles at which the fragment will be cut out. "
    "If angles are not random, value 1 will be angle at which selection was taken originaly +/- offset. "};

// Values 0 and 1 go with the deviation slider, which is enabled only while angleMode is 1.
constexpr RadioRow kEvenAngleRows[] = {
    {"distribute angles equaly", &ExportConfig::angleMode, 0, "Angles are evenly spaced around the circle. "},
    {"distribute angles equaly\nwith small random deviation", &ExportConfig::angleMode, 1,
     "Angles are evenly spaced around the circle with an extra random deviation. "},
};

constexpr TextRow kDeviationText = {"deviation", "Bigger value mean greater angle range to random. "};

// This is the third choice of the same angleMode group. It is kept apart so it is drawn below the
// deviation slider.
constexpr RadioRow kRandomAnglesRow = {"random angles", &ExportConfig::angleMode, 2,
                                       "Angles at which fragments are cut out are random. "};

constexpr TextRow kAngleOffsetText = {"angle offset (degrees)", "Adds a constant to every angle. "};

// Both trailing flags are set, so the text sits between two separators.
constexpr TextRow kFileOutputText = {
    "file output for every angle:",
    "Choose what type of files will be created. "
    "Noisy images with unnoised ones, could be used to create data sets, for noise reduction algorithms. ",
    true, true};

constexpr CheckboxRow kPlainAndGrayRows[] = {
    {"image without a noise", &ExportConfig::imageWithoutNoise, "Output unnoised images. "},
    {"grayscale", &ExportConfig::grayscale, "Output grayscale images. "},
};

constexpr TextRow kAugmentationRepeatText = {"augumentation repeat\n multiplier",
                                             "Repeats augumentation steps multiple times. ", true};

constexpr CheckboxRow kColorRectanglesRow = {"noise - color rectangles", &ExportConfig::noiseColorRectangles,
                                             "Check for image, with color rectangles as noise, to be created. "};
// The help is null because the slider below sets its own description when hovered.
constexpr TextRow kRectangleCountText = {"number of rectangles:", nullptr};
constexpr CheckboxRow kRandomColorsRow = {"random colors\nfor rectangles", &ExportConfig::randomRectangleColors,
                                          "Check for rectangles to have random color. "};
constexpr TextRow kRectangleColorText = {"rectangle color:", "Pick a color. "};
constexpr CheckboxRow kRandomSizeRow = {"random rectangle size", &ExportConfig::randomRectangleSize,
                                        "Check to random rectangle sizes. "
                                        "Size will not be larger than rectangle max size below. "};
// Null for the same reason: the size slider below supplies the help.
constexpr TextRow kRectangleSizeText = {"rectangle (max) size:", nullptr};

constexpr CheckboxRow kGaussianRow = {"noise - Gaussian", &ExportConfig::noiseGaussian,
                                      "Check for image with gaussian noise will be created.. "};
// Shared by the text row and the slider beneath it, so both give the same hover text.
constexpr const char* kStdDevHelp = "Set standard deviation as a parameter of normal distribution. ";
constexpr TextRow kStdDevText = {"standard deviation:", kStdDevHelp};

constexpr CheckboxRow kSaltAndPepperRows[] = {
    {"noise - salt & pepper", &ExportConfig::noiseSaltAndPepper,
     "Check to add image with salt and pepper noise Random pixels will be set to black or white. "},
    {"noise - salt & pepper\nchannel wise", &ExportConfig::noiseSaltAndPepperChannelWise,
     "Check to add image with salt and pepper (color) channel wise. Random sub pixels (r/g/b) will be set to min or max. "},
};
constexpr TextRow kSaltAndPepperText = {
    "Salt and pepper amount:",
    "Amount multiplied by number of pixels in output image equals a number of tries pixel will be randomed for modification. "};

constexpr TextRow kPrefixText = {"output directory name\nand file name prefix:",
                                 "Output file name prefix and directory name to create in output directory path.", true};

constexpr CheckboxRow kFileNameRows[] = {
    {"add prefix\nto output file names", &ExportConfig::addPrefixToFileNames,
     "Check if above field should be used as prefix of output image file names. "},
    {"more informative\nfile names", &ExportConfig::moreInformativeFileNames,
     "Check if you want output file names to contain more information. (for example: angle,noise type) "},
};

// One int chooses how file indexes grow: 0 per selection, 1 per output file.
constexpr RadioRow kFileIndexRows[] = {
    {"increase file index\nevery selection", &ExportConfig::fileIndexMode, 0,
     "Choose this option if file indexes increase every selection. "},
    {"increase file index\nevery output file", &ExportConfig::fileIndexMode, 1,
     "Choose this option if file indexes increase every output image file. "},
};

// --- "CSV config" ---

constexpr TreeNodeRow kCsvNode = {"CSV config", "Settings of CSV output files. Click to expand. "};

constexpr TextRow kAllCsvText = {"add to all CSV files:",
                                 "Settings in this section will impact both generated CSV files. ", true, true};

constexpr CheckboxRow kAllCsvRows[] = {
    {"input image file name", &ExportConfig::csvInputFileName,
     "Save information about input image file names, to CSV files. "},
    {"input image size", &ExportConfig::csvInputImageSize, "Save information about input images size, to CSV files. "},
};

constexpr TextRow kLabelTypeText = {"type of labels:",
                                    "Pick one of below options to set in what form labels will be stored. ", true};

// labelType runs from 0 to 4. The last value asks for every label form at once.
constexpr RadioRow kLabelTypeRows[] = {
    {"text labels", &ExportConfig::labelType, 0, "Labels will be sored as text separated by comas. "},
    {"enumerated labels", &ExportConfig::labelType, 1,
     "Labels will be enumerated, list of numbers separated by comma will be written. "},
    {"bit encoded hex labels", &ExportConfig::labelType, 2,
     "Labels will be enumerated then transformed to 2^(label number), then summed and converted to hex string. "
     "Each label has its own bit. There is no bit limit so you can use as many labels as you want. "
     "If you use more then 64 labels, later back conversion (from hex string "
     "to label list) will not be as straightforward as if there would be less labels. "
     "Because you would need more then one 64 bit integer to store it. "},
    {"no labels", &ExportConfig::labelType, 3, "Labels will not be written. "},
    {"all types of labels", &ExportConfig::labelType, 4, "Labels in all forms will be written. "},
};

constexpr TreeNodeRow kSelectionsCsvNode = {
    "selections/cut out fragments CSV",
    "Settings of selections/cut out fragments CSV output file. Click to expand. "};

constexpr TextRow kSelectionsCsvText = {
    "add to selections CSV:", "Settings in this section will impact only selection/cut out fragment CSV file. "};

constexpr CheckboxRow kSelectionsCsvRows[] = {
    {"angle", &ExportConfig::csvAngle,
     "Check this option, for information about rotation angle to be written to CSV file. "
     "Angle units are degrees. When angle grows, rotation of rectangle is counter clockwise. "},
    {"selection rectangle\nin input image", &ExportConfig::csvSelectionRect,
     "With this option on, information about selection rectangles will be written to CSV file. ", true},
    {"margin rectangle\nin input image", &ExportConfig::csvMarginRect,
     "With this option on, information about margin rectangles will be written to CSV file. "},
    {"cut out fragment rectangle\nin input image", &ExportConfig::csvCutRect,
     "With this option on, information about cut out fragment rectangles will be written to CSV file. "},
    {"selection/rotation center\nin input image", &ExportConfig::csvRotationCenter,
     "Save rotation center (selection center) to CSV file. "},
    {"all selected points\n(points,vectors,polygons,\ndistances for ratios)\ninput image coords\n(before rotation)",
     &ExportConfig::csvPointsBeforeRotation,
     "Save all points gathered (as points,vectors,distances for ratios,polygons) to CSV file. (input image coords). "},
    {"all selected points\n(points,vectors,polygons,\ndistances for ratios)\noutput image coords\n(after rotation)",
     &ExportConfig::csvPointsAfterRotation,
     "Save all points gathered (as points,vectors,distances for ratios,polygons) to CSV file. (output image coords). "
     "When rectangle is rotated, those point coorditates are rotated accordingly. "
     ". "},
    {"output file name", &ExportConfig::csvOutputFileName,
     "Check this option, for output image file name to be written to CSV file. ", true},
    {"noise type", &ExportConfig::csvNoiseType, "Check this option, for noise type information to be written to CSV file. "},
    {"noise params", &ExportConfig::csvNoiseParams, "Check this option, for noise parameters to be written to CSV file. "},
};

constexpr TreeNodeRow kRatiosCsvNode = {"ratios/distances CSV",
                                        "Settings of ratios/distance CSV output file. Click to expand. "};

constexpr TextRow kRatiosCsvText = {"add to distances/ratios CSV:",
                                    "Settings in this section will impact only distances/ratios CSV file. "};

constexpr CheckboxRow kRatiosCsvRows[] = {
    {"points of distances\n(input img coords)", &ExportConfig::csvDistancePoints,
     "Save points that define distances to CSV file. (input image coords). "},
    {"distance lengths\nfor ratios\n(input img coords)", &ExportConfig::csvDistanceLengths,
     "Save distance lengths to CSV file. (input image coords). "
     "Distances could be used as ratio(s). "},
};

// --- "other settings" ---

constexpr TreeNodeRow kOtherNode = {"other settings",
                                    "Click to expand other settings. For example YOLO annotation settings.  "};

// Tied to copyInputImages in both directions by the window code. Checking this sets copying on,
// and unchecking copying clears this.
constexpr CheckboxRow kYoloRow = {
    "create YOLO annotations\n.txt files", &ExportConfig::createYoloAnnotations,
    "Creates annotation files of input images for YOLO algorithm. "
    "For this option to work, \"copy original images\" is required to be checked. "
    "By checking this option, \"copy original image \" will be checked as well. "
    "For annotation to be created, selected area MUST be labeled. "
    "Selections without labels will be skipped. "
    "Only first label per selection will be taken into acoount. "};

constexpr TextRow kYoloSourceText = {
    "YOLO rectangle source:",
    "Select, which rectangle should be used for YOLO annotations. "
    "Choose one of three options: selection rectangle, margin rectangle, "
    "cut out fragment rectangle.  "};

// These values start at 1, so a config holding any other yoloRectSource shows none of the three
// selected.
constexpr RadioRow kYoloSourceRows[] = {
    {"selection rect", &ExportConfig::yoloRectSource, 1,
     "Choose this option, for selection rectangle data, "
     "to be source of what YOLO annotation will be made of. "},
    {"margin rect", &ExportConfig::yoloRectSource, 2,
     "Choose this option, for margin rectangle data, "
     "to be source of what YOLO annotation will be made of. "},
    {"cut out fragment rect", &ExportConfig::yoloRectSource, 3,
     "Choose this option, for cut out fragment rectangle data, "
     "to be source of what YOLO annotation will be made of. "},
};

// --- counts ---

// Saturates instead of overflowing; exact whenever the product fits.
std::int64_t multiplySaturated(std::int64_t a, std::int64_t b) {
  // Starts at zero. __builtin_mul_overflow stores the product in r whether or not it overflowed.
  std::int64_t r = 0;
  // The builtin returns false when the exact product fits. For example, 6 times 7 returns 42, and
  // any factor of zero never overflows.
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  // On overflow, the true product is positive when the signs agree and negative otherwise. So 2^40
  // times 2^30 gives the int64 maximum, and -2^40 times 2^30 gives the minimum.
  return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Output images made of one selection. In 64 bits: the counts of a loaded
// project may reach values whose product overflows 32 bits.
std::int64_t filesPerFragment(const ExportConfig& c) {
  // Each enabled noise adds 1, so noises is 0 to 4.
  const std::int64_t noises =
      int(c.noiseColorRectangles) + int(c.noiseGaussian) + int(c.noiseSaltAndPepper) + int(c.noiseSaltAndPepperChannelWise);
  // For example, plain images on, grayscale off, and two noises with augmentationRepeat 3 give 1 +
  // 0 + 2*3 = 7 files per angle.
  const std::int64_t perAngle = int(c.imageWithoutNoise) + int(c.grayscale) + noises * c.augmentationRepeat;
  // The first factor is widened before the multiply, so the product of two ints always fits in 64
  // bits. Only the final product can saturate: anglesRepeat 2 and anglesCount 4 with 7 per angle
  // give 56.
  return multiplySaturated(std::int64_t{c.anglesRepeat} * c.anglesCount, perAngle);
}

std::int64_t totalOutputFiles(std::int64_t perFragment, std::uint64_t selectionSum) {
  // The largest selectionSum that converts to int64 without changing its value.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The unsigned sum is clamped first, so the cast never turns a huge count negative. For example,
  // 56 files per fragment and 10 selections give 560.
  return multiplySaturated(perFragment, static_cast<std::int64_t>(std::min(selectionSum, kMax)));
}

// A float count as a whole number, truncated toward zero; kept inside 64 bits
// so a huge output size never makes the conversion undefined.
long long truncatedCount(float value) {
  // NaN has no whole value, so it counts as zero.
  if (std::isnan(value)) return 0;
  // 9.2e18 lies below 2^63, so both clamped results and every value between them fit a long long.
  constexpr float kLimit = 9.2e18f;
  // This also catches positive infinity.
  if (value >= kLimit) return static_cast<long long>(kLimit);
  if (value <= -kLimit) return -static_cast<long long>(kLimit);
  // The cast truncates toward zero: 3276.8 becomes 3276, and -3.7 becomes -3.
  return static_cast<long long>(value);
}

// The label and its value are two items on one line. The help is set after each, so hovering
// either one shows it.
void countLine(std::string& description, const char* label, const std::string& value, const char* help) {
  ImGui::TextUnformatted(label);
  setHelpIfHovered(description, help);
  ImGui::SameLine();
  // The color is pushed and popped around the value alone, so only the number is tinted.
  ImGui::PushStyleColor(ImGuiCol_Text, kCountColor);
  ImGui::TextUnformatted(value.c_str());
  ImGui::PopStyleColor();
  setHelpIfHovered(description, help);
}

}  // namespace

// Draws every export setting each frame and queues the export job when the button is pressed.
// ImGui::End is called on both the hidden and the shown path.
void GuiWindows::drawPostProcessingWindow(ExportConfig* cfg, ExporterTask* exporter, std::atomic<float>* progress) {
  const bool visible = beginPlacedWindow("Post processing & output");
  if (ImGui::IsWindowHovered())
    description = "\"Post processing & output\" lets you set output settings and export data. ";
  if (!visible) {
    ImGui::End();
    return;
  }
  ExportConfig& c = *cfg;

  // Counts are computed before any widget below can change a setting, so an edit shows in them on
  // the next frame.
  const std::int64_t perFragment = filesPerFragment(c);
  // selectionSum is read as it stands this frame, and the result saturates instead of wrapping.
  const std::int64_t total = totalOutputFiles(perFragment, selectionSum);
  // A negative item width ends widgets that far from the right edge. A 400 pixel window leaves 4
  // pixels. Popped just before End.
  ImGui::PushItemWidth(ImGui::GetWindowWidth() * -0.01f);

  countLine(description, "sum of selections:", std::to_string(selectionSum),
            "It is a sum of selections made by hand, which are shown in \"selections and ratios/distances\" list "
            "inside \"Manage output data\" window. ");
  countLine(description, "output files per\n cut out fragment:", std::to_string(perFragment),
            "This indicates how many files will be created from one selection taken. "
            "This value depends on angle and noise settings below. ");
  countLine(description, "total output files:", std::to_string(total),
            "This indicates how many files will be created in total. "
            "Value depends on how many selections were taken, angle and nosie settings below. ");

  // The format radio rows come first, right under the counts.
  drawRows(c, description, kImageFormatRows);
  drawRows(c, description, kAfterExportRows);

  if (ImGui::Button("Export")) {
    // The job holds copies: later edits and the clearing below never reach it.
    exporter->addJob(Document{annotatedFiles, c});
    // The job was already built from the list, so emptying it here changes only the window's own
    // list.
    if (c.clearListOnExport) {
      // The shown image's lists stay; its marks return with its next edit.
      annotatedFiles.clear();
      annotatedFilesChanged();
      shownMarksHeldBack = true;
    }
  }
  // Attaches to the Export button, the last item submitted.
  setHelpIfHovered(description, "Press this button to export images and CSV files according to settings. ");

  ImGui::Separator();
  // The atomic is read once per frame. ProgressBar takes a fraction, so 0.5 fills half, and
  // -FLT_MIN stretches the bar to the right edge.
  ImGui::ProgressBar(progress->load(), ImVec2(-FLT_MIN, 0));
  setHelpIfHovered(description,
                   "Shows progres of last export. It may not reach 100 percent, if export fails at some point. ");

  // Everything up to the matching TreePop is drawn only while this node is open.
  if (treeNode(description, kOutputFilesNode)) {
    drawRow(c, description, kResolutionText);
    // Every field in this window has an empty label, so each gets its own numeric ID scope to keep
    // widget IDs distinct.
    ImGui::PushID(1);
    // Every number typed here stays one the export accepts.
    typedIntFields("", c.outputResolution, 2, 1, kMaxOutputSize);
    // The help applies to the resolution fields just drawn.
    setHelpIfHovered(description, "Width and height of output image. Measured in pixels.");
    ImGui::PopID();

    // Drawn before the rule below, so an uncheck made this frame clears YOLO in the same frame.
    drawRow(c, description, kCopyInputImagesRow);
    // YOLO files need the copies beside them.
    if (!c.copyInputImages) c.createYoloAnnotations = false;
    drawRow(c, description, kFragmentsBeforeResizeRow);

    drawRow(c, description, kMarginsText);
    ImGui::PushID(2);
    // Four margins share one range. The lower bound is the float next to kMarginAbove in the
    // direction of zero, one step inside it. The lambda draws the InputFloat4 on the same array.
    keepTypedInRange(c.outputMargins, 4, std::nextafter(kMarginAbove, 0.0f), kMaxFraction,
                     [&] { ImGui::InputFloat4("", c.outputMargins, "%.3f"); });
    setHelpIfHovered(description,
                     "Top and bottom margin is multiple of height. Left and right margin is mutiple of width. ");
    ImGui::PopID();

    drawRow(c, description, kAnglesRepeatText);
    ImGui::PushID(13);
    // One int, from 1 to 25.
    typedSlider("", &c.anglesRepeat, 1, 1, 25, "%d");
    if (ImGui::IsItemHovered()) {
      description = "Number of times angle generation section will repeat. ";
      // A right click over the hovered slider also calls recountSelections, on top of any edit.
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) recountSelections();
    }
    ImGui::PopID();

    drawRow(c, description, kAnglesCountText);
    ImGui::PushID(3);
    typedSlider("", &c.anglesCount, 1, 1, 25, "%d");
    setHelpIfHovered(description, "The number of angles at which the fragment will be cut out. ");
    ImGui::PopID();

    drawRows(c, description, kEvenAngleRows);
    // This guard also keeps the degree conversion below from dividing by a zero angle count.
    if (c.anglesCount > 0) {
      // The deviation stays visible but cannot be edited unless the even-with-deviation mode is
      // chosen.
      ImGui::BeginDisabled(c.angleMode != 1);
      drawRow(c, description, kDeviationText);
      ImGui::PushID(6);
      typedSlider("", &c.angleDeviation, 1, 0.0f, 100.0f, "%.3f");
      // For example, deviation 10 with 4 angles gives 10 * 360 / (4 * 2 * 100) = 4.5, shown as +/-
      // 4.5 degrees.
      if (ImGui::IsItemHovered())
        description = fmt::format("Deviation percent value {:5.2f} percent, translates to +/- {:5.2f} degrees. ",
                                  c.angleDeviation, c.angleDeviation * 360.0 / (c.anglesCount * 2.0 * 100));
      ImGui::PopID();
      ImGui::EndDisabled();
    }
    // Drawn after the deviation block, so the deviation sits under the mode it belongs to.
    drawRow(c, description, kRandomAnglesRow);

    drawRow(c, description, kAngleOffsetText);
    ImGui::PushID(5);
    // angleOffset is a double, bounded by plus or minus kMaxAngleOffset. The step is 1 degree, or
    // 10 with the fast step.
    keepTypedInRange(&c.angleOffset, 1, -kMaxAngleOffset, kMaxAngleOffset,
                     [&] { ImGui::InputDouble("", &c.angleOffset, 1.0, 10.0, "%.6f"); });
    // For example, an offset of 15 prints as "  15.00" in the seven-wide field.
    if (ImGui::IsItemHovered())
      description = fmt::format("Value of {:7.2f} degrees will be added to every angle. ", c.angleOffset);
    ImGui::PopID();

    drawRow(c, description, kFileOutputText);
    drawRows(c, description, kPlainAndGrayRows);

    drawRow(c, description, kAugmentationRepeatText);
    ImGui::PushID(14);
    typedSlider("", &c.augmentationRepeat, 1, 1, 25, "%d");
    if (ImGui::IsItemHovered()) {
      description = "Number of times augumentation section will repeat (if it makes sense). ";
      // Same right-click recount as on the angles repeat slider.
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) recountSelections();
    }
    ImGui::PopID();

    // Everything from here to Unindent edits this noise only. The settings are indented and
    // disabled together while the checkbox is off.
    drawRow(c, description, kColorRectanglesRow);
    ImGui::Indent(kIndent);
    ImGui::BeginDisabled(!c.noiseColorRectangles);
    drawRow(c, description, kRectangleCountText);
    ImGui::PushID(10);
    typedSlider("", &c.rectangleCount, 1, 1, 2000, "%d");
    if (ImGui::IsItemHovered()) description = std::to_string(c.rectangleCount) + " rectangles will be randomed. ";
    ImGui::PopID();
    drawRow(c, description, kRandomColorsRow);
    // A nested disabled block: the color is editable only when the outer noise is on and random
    // colors are off.
    ImGui::BeginDisabled(c.randomRectangleColors);
    drawRow(c, description, kRectangleColorText);
    ImGui::PushID(9);
    // Its components take typed numbers past 255 or below 0 as they are.
    keepTypedInRange(c.rectangleColor, 3, 0.0f, 1.0f, [&] { ImGui::ColorEdit3("", c.rectangleColor); });
    setHelpIfHovered(description,
                     "Hold left mouse button on color component while moving left and right to change it. ");
    ImGui::PopID();
    // Closes the inner color block first, in reverse order of the two BeginDisabled calls.
    ImGui::EndDisabled();
    drawRow(c, description, kRandomSizeRow);
    drawRow(c, description, kRectangleSizeText);
    ImGui::PushID(11);
    // Two ints, from 1 to 500, drawn as one slider row.
    typedSlider("", c.rectangleMaxSize, 2, 1, 500, "%d");
    setHelpIfHovered(description,
                     "If size is not random, this sets rectangle size. "
                     "If size is random, this sets rectangle max size. ");
    ImGui::PopID();
    // Closes the outer block opened for the color-rectangle noise.
    ImGui::EndDisabled();
    ImGui::Unindent(kIndent);

    drawRow(c, description, kGaussianRow);
    ImGui::Indent(kIndent);
    // The deviation slider is editable only while Gaussian noise is on.
    ImGui::BeginDisabled(!c.noiseGaussian);
    drawRow(c, description, kStdDevText);
    ImGui::PushID(7);
    // The slider's own help comes from the same kStdDevHelp string as the row above it.
    typedSlider("", &c.gaussianStdDev, 1, 0.0f, 1.0f, "%.3f");
    setHelpIfHovered(description, kStdDevHelp);
    ImGui::PopID();
    ImGui::EndDisabled();
    ImGui::Unindent(kIndent);

    drawRows(c, description, kSaltAndPepperRows);
    ImGui::Indent(kIndent);
    // The amount stays editable while either salt-and-pepper variant is on.
    ImGui::BeginDisabled(!c.noiseSaltAndPepper && !c.noiseSaltAndPepperChannelWise);
    ImGui::PushID(8);
    drawRow(c, description, kSaltAndPepperText);
    // typedSlider's result tells whether the value changed this frame, so the modification count
    // also updates while the value is being dragged.
    const bool amountEdited = typedSlider("", &c.saltAndPepperAmount, 1, 0.0f, 1.0f, "%.3f");
    if (amountEdited || ImGui::IsItemHovered()) {
      // Computed in float from the output size. For example, 0.05 with a 256 by 256 output gives
      // 3276.8, printed as 3276.
      const float tries = c.saltAndPepperAmount * c.outputResolution[0] * c.outputResolution[1];
      description = "Value " + std::to_string(c.saltAndPepperAmount) + " translates to " +
                    std::to_string(truncatedCount(tries)) + " modifications. ";
    }
    ImGui::PopID();
    ImGui::EndDisabled();
    ImGui::Unindent(kIndent);

    drawRow(c, description, kPrefixText);
    ImGui::PushID(4);
    // A prefix may fill all 32 bytes without a terminator (a loaded project):
    // the field edits a terminated copy and writes back only what was typed.
    char prefix[sizeof c.outputPrefix];
    // All bytes but the last are copied, so a full array is shown without its final byte.
    std::memcpy(prefix, c.outputPrefix, sizeof prefix - 1);
    // Guarantees the field a terminated string, whatever was loaded.
    prefix[sizeof prefix - 1] = '\0';
    // InputText returns true only on a frame the text changed. An untouched prefix keeps its
    // stored bytes; an edited one is stored together with its terminator.
    if (ImGui::InputText("", prefix, sizeof prefix)) std::memcpy(c.outputPrefix, prefix, sizeof prefix);
    setHelpIfHovered(description,
                     "Directory with this name will be created in output directory path. It will be used to store all files. "
                     "Beside that, it will be used in names of CSV files and it may be used as prefix of created images. ");
    ImGui::PopID();
    drawRows(c, description, kFileNameRows);
    drawRows(c, description, kFileIndexRows);
    // Closes the output files node, and only on the path where it opened.
    ImGui::TreePop();
  }

  ImGui::Separator();
  // The CSV node holds two nested nodes. Each is popped inside its own if, before the outer
  // TreePop.
  if (treeNode(description, kCsvNode)) {
    drawRow(c, description, kAllCsvText);
    drawRows(c, description, kAllCsvRows);
    drawRow(c, description, kLabelTypeText);
    drawRows(c, description, kLabelTypeRows);
    ImGui::Separator();
    // Drawn only while the CSV node is open, under its label-type choices.
    if (treeNode(description, kSelectionsCsvNode)) {
      drawRow(c, description, kSelectionsCsvText);
      drawRows(c, description, kSelectionsCsvRows);
      ImGui::TreePop();
    }
    if (treeNode(description, kRatiosCsvNode)) {
      drawRow(c, description, kRatiosCsvText);
      drawRows(c, description, kRatiosCsvRows);
      ImGui::TreePop();
    }
    ImGui::Separator();
    ImGui::TreePop();
  }

  if (treeNode(description, kOtherNode)) {
    drawRow(c, description, kYoloRow);
    // The counterpart of the rule in the output files node. Each rule runs only while its own node
    // is open.
    if (c.createYoloAnnotations) c.copyInputImages = true;
    drawRow(c, description, kYoloSourceText);
    // The three radio rows choose the rectangle behind the annotations, by values 1 to 3.
    drawRows(c, description, kYoloSourceRows);
    ImGui::TreePop();
  }

  // Pairs with the PushItemWidth at the top. It must come before End so the width stack is
  // balanced.
  ImGui::PopItemWidth();
  ImGui::End();
}
