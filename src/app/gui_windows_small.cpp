// The small windows: "Selector Tool", "Navigation", "Description",
// "Settings" and "Welcome window".
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <imgui.h>

#include "app/dock_layout.h"
#include "app/gui_windows.h"
#include "app/typed_input.h"
#include "images/files_and_dirs_task.h"
#include "images/texture.h"
#include "model/settings.h"

namespace {

// Meant to be called right after beginPlacedWindow, where Dear ImGui's last item is the window's
// title bar, so hovering either the body or the title counts.
bool windowOrTitleHovered() { return ImGui::IsWindowHovered() || ImGui::IsItemHovered(); }

// Sizes kToolHelp and bounds the button loop in drawSelectorToolWindow, whose row breaks are laid
// out for exactly this many buttons.
constexpr int kToolCount = 7;

// One help text per tool button, indexed like the buttons and toolIcons. It is shown in
// "Description" while that button is hovered.
const char* const kToolHelp[kToolCount] = {
    "Two corners rectangle selector tool lets you select rectangle area on a canvas in \"Image window\". To use "
    "this tool, use mouse left button. "
    "Click twice in canvas area, on opposite corners of rectangle area, to select it. ",

    "Four sides rectangle selector tool lets you select rectangular area on canvas in \"Image window\". To use this "
    "tool, use mouse left button. "
    "Click four times in canvas area, on sides of rectangle area, to select it. ",

    "Double distance ratio tool lets you select two distances on canvas in \"Image window\" (if you are interested "
    "in measuring ratio) . To use this tool, use mouse left button. "
    "Click four times in canvas area, to define two distances. First two points will define first distance, other "
    "points define second distance. ",

    "Tripple distance ratio tool lets you select three distances on canvas in \"Image window\" (if you are "
    "interested in measuring ratios) . To use this tool, use mouse left button. "
    "Click six times in canvas area, to define three distances. First two points will define first distance, next "
    "two points will define another distance and so forth. ",

    "Point tool lets you select a point on canvas in \"Image window\". To use this tool, use mouse left button. ",

    "Vector tool lets you select a vector on canvas in \"Image window\". To use this tool, use mouse left button. "
    "Click twice, to define start and end of distance/vector. ",

    "Polygon tool lets you select a polygon on canvas in \"Image window\". To use this tool, use mouse left button. "
    "Click multiple times, to define points that make polygon. "
    "Use Ctrl + left click or Alt + left click to finish. "
    "Finishing with Ctrl adds an extra point at mouse position when clicked. "
    "Finishing with Alt uses points already defined only. "
    "Use Shift = left click to cancel previous point. ",
};

// Shared by the "threads" label and its slider, so hovering either gives the same help.
const char* const kThreadsHelp =
    "Set number of threads for reading images. More threads translates to "
    "faster reading of images and bigger memory consumption during loading. ";

// Body of the welcome window, drawn wrapped below the coloured greeting.
const char* const kWelcomeText =
    "This tool lets you extract and label image fragments from images, "
    "as well as extracting various data that may be gathered during area selection process, "
    "and more. "
    "\n"
    "\nSelector tools:\n"
    "- results in selecting rectangle area. \n"
    "- results in selecting ratios of ditances, where distance is pairs of points. \n"
    "- results in selecting points. \n"
    "- results in selecting distance/vector, where distance is pairs of points. \n"
    "- results in selecting polygon, which is a list of points. \n"
    "\nType of image outputs:\n"
    "- Cut out fragments of images at various angles, cropped in a way to preserve ratio. "
    "Resized to arbitrary resolution. Possibly augumented with one of few types of noise. \n"
    "- Cut out fragments of images at various angles, cropped in a way to preserve ratio. "
    "Original size of cropped fragment is preserved. \n"
    "- Copied input images. \n"
    "\nCSV outputs five files:\n"
    "- Data which originates in selected areas. Each line represent an output image. "
    "Data comes from output image in relation to input image. "
    "Example of data gathered here: labels, position of rectangles (selection, margin, cut out fragment) "
    "in input image, angle of rotation, center of rotation, "
    "transformed points of distances, noise type, noise params. \n"
    "- Data which originates in selecting distances. Each line represent information about "
    "an individual set of distances that makes ratio. Example data gathered here: points that makes distances, "
    "lengths of distances, labels. \n"
    "- Data which originates with labeled points, each line, in CSV file, stands for a labeled point. \n"
    "- Data which originates with labeled vectors, each line, in CSV file, stands for a labeled vector. \n"
    "- Data which originates with labeled polygon, each line, in CSV file, stands for a labeled polygon. \n"
    "\nAnnotations for YOLO can be created to each (copied) input image. It is possible to "
    "pick which rectangle should be used for annotation - selected area, margin or cut out fragment.\n"
    "\nPossible workflows:\n"
    "- create (labeled/unlabeled) images with fixed size, possibly with rotation and augumented noise. \n"
    "- just cut out fragments of image, don't resize.\n"
    "- annotate input images with labeled bounding boxes (output to CSV and/or YOLO format). \n"
    "- annotate input images with labeled points/vectors/ratios/polygons. (output to CSV file) \n"
    "\nHow data sets, created by this tool, could possibly be used:\n"
    "- binary image classification (possibly from multiple angles)\n"
    "- multi class image classification (possibly from multiple angles)\n"
    "- regression (for example finding some features "
    "in an image like position or length of nose, lips, ears and so on.)\n"
    "- noise reduction algorithms. (having noised and unnoised images)\n"
    "- data augumentation - when fragments of an image are missing "
    "(replaced with black rectangles).\n"
    "- resolution enhancement algorithms (having same images in different resolutions)\n"
    "- generative adversarial networks (GAN)\n"
    "\n\n. "
    "Picking an image is something, all workflows have in common. "
    "It is needed for selector tool to work. After image is picked, image window will be focused. ";

}  // namespace

// Draws one button of a radio-style group and returns whether it was pressed this frame. Only a
// press on an unselected button writes index into *selectedIndex; pressing the selected one
// returns true and changes nothing.
bool drawToolButton(ImTextureID texture, ImVec2 size, int* selectedIndex, int index) {
  // This Dear ImGui takes an image button's ID from its texture: the index
  // keeps the buttons apart also when icons share a texture (or have none).
  ImGui::PushID(index);
  const ImVec2 uv0(0, 0), uv1(1, 1);
  const ImVec4 untinted(1, 1, 1, 1);
  bool pressed = false;
  // The selected button keeps the style's default frame padding (-1) on a reddish background. The
  // others shrink the image by 5 pixels and pad it by 5 on a transparent background.
  if (*selectedIndex == index) {
    pressed = ImGui::ImageButton(texture, size, uv0, uv1, -1, ImVec4(0.9f, 0.4f, 0.4f, 1.0f), untinted);
  } else {
    pressed = ImGui::ImageButton(texture, ImVec2(size.x - 5, size.y - 5), uv0, uv1, 5, ImVec4(0, 0, 0, 0), untinted);
    if (pressed) *selectedIndex = index;
  }
  ImGui::PopID();
  return pressed;
}

// Draws one button per tool, with the matching icon where toolIcons has one, and stores the pick
// in selectedToolIndex. Every window here writes the shared description text while hovered, so the
// last hovered widget of a frame decides what "Description" shows.
void GuiWindows::drawSelectorToolWindow(std::vector<Texture>* toolIcons) {
  const bool open = beginPlacedWindow("Selector Tool");
  if (windowOrTitleHovered())
    description =
        "Pick a selector tool. First two tools can select rectangle area. Another two tools can select distances "
        "to measure ratios. "
        "To use any tool, first pick it here and then left click on canvas fixed number of times. "
        "First tool expect two points as corners of rectangle. "
        "Second tool expect four points as sides of rectangle. "
        "Here rectangle is made from min and max x and y values of points. "
        "It mean at least two points are significant up to four. "
        "Third tool expect 4 points and lets you select two distances, it can be treated as ratio. "
        "(useful when you want to measure some relation, like length of lips to length of nose.). "
        "Fourth tool expect 6 points and is just like third one, however it lets you select three distances. "
        "(useful when you want to measure relation with 3 distances, like length of lips to length of nose to "
        "length of ear). "
        "Polygon has unlimited number of points. ";
  if (open) {
    for (int i = 0; i < kToolCount; ++i) {
      // A null texture when toolIcons is null or shorter than kToolCount: the button still takes
      // its place in the grid, with its own ID.
      ImTextureID texture = nullptr;
      if (toolIcons != nullptr && static_cast<std::size_t>(i) < toolIcons->size())
        texture = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>((*toolIcons)[i].getId()));
      // Choosing another tool leaves every tool's shape in progress as it is.
      drawToolButton(texture, ImVec2(40, 40), &selectedToolIndex, i);
      // Set after the window-wide text above, so it overrides that text while this button is
      // hovered.
      if (ImGui::IsItemHovered()) description = kToolHelp[i];
      // A break after buttons 0, 2 and 4 only lays them out in rows of 0 and 1, 2 and 3, 4 and 5,
      // with 6 alone.
      if (i == 0 || i == 2 || i == 4) ImGui::SameLine();
    }
  }
  ImGui::End();
}

// Steps through the listed images and fits the shown one to the canvas, either stretched (false)
// or with its aspect ratio kept (true).
void GuiWindows::drawNavigationWindow(FilesAndDirsTask* filesAndDirs) {
  const bool open = beginPlacedWindow("Navigation");
  if (windowOrTitleHovered())
    description =
        "Switching between images can be achieved by clicking previous "
        "and next image buttons as well. ";
  if (open) {
    const ImVec2 size(150, 25);
    bool stepped = false;
    if (ImGui::Button("previous image", size)) {
      --shownImageIndex;
      stepped = true;
    }
    // One line where the window is wide enough; a narrower one wraps them.
    sameLineIfFits(size.x);
    if (ImGui::Button("next image", size)) {
      ++shownImageIndex;
      stepped = true;
    }
    sameLineIfFits(size.x);
    if (ImGui::Button("fit, deform", size)) fitImageToCanvas(false);
    sameLineIfFits(size.x);
    if (ImGui::Button("fit, keep ratio", size)) fitImageToCanvas(true);

    // Stepping lets shownImageIndex leave the list for a moment, and clamping pulls it back. With
    // 10 listed images, "next" from 9 gives 10, cut to 9; "previous" from 0 gives -1, raised to 0.
    // The count is read under the list's own mutex.
    if (stepped) clampShownImageIndex(listedImageCount(*filesAndDirs));
  }
  ImGui::End();
}

// Shows the description text. While this window itself is hovered, it explains itself and offers a
// button that focuses the welcome window.
void GuiWindows::drawDescriptionWindow() {
  const bool open = beginPlacedWindow("Description");
  // Still hovered while its button is held down: otherwise the button would
  // vanish under the pressed mouse and could never be clicked.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) || ImGui::IsItemHovered();
  if (hovered) description = "Messages in this window helps you understand how does the user interface work. ";
  if (open) {
    // Shows the text left by whatever was hovered last. When this window is hovered, that is its
    // own message set just above.
    wrappedText(description);
    if (hovered) {
      ImGui::NewLine();
      wrappedText("To go to welcome screen, press following button. ");
      // Focusing by title only works while the name matches the one drawWelcomeWindow opens.
      if (ImGui::Button("Show welcome window")) ImGui::SetWindowFocus("Welcome window");
    }
  }
  ImGui::End();
}

// Edits the cache radius, the reading thread count and the banlist switch of the shared settings.
void GuiWindows::drawSettingsWindow(TextureCache* /*textureCache*/) {
  // Typed values (Ctrl + click) are clamped like dragged ones: a negative or
  // huge cache radius, or thousands of loads at once, would reach the cache
  // and the preloader unchecked.
  static const int hardwareThreadCount = hardwareThreads();
  const bool open = beginPlacedWindow("Settings");
  if (windowOrTitleHovered()) description = "Change program settings here. ";
  if (open) {
    ImGui::TextUnformatted("cache radius");
    // Both sliders have an empty label, so distinct pushed IDs keep Dear ImGui from treating them
    // as one widget.
    ImGui::PushID(1);
    // Limited to 0 through 50 images on each side of the shown one.
    typedSlider("", &settings->cacheRadius, 1, 0, 50, "%d");
    if (ImGui::IsItemHovered())
      description =
          "Set how many images before and after selected image should be cached. "
          "Depending on your hadware setup, you may be out of memory and this way you can "
          "force to cache only 1 file that is displayed. "
          "It can be useful if you work with high resolution images. On the other hand, "
          "if you have alot of memory and files you are displaying are small, "
          "you may want to increase cache size. But be careful, "
          "because if you get out of memory, files start to get banned :) ";
    ImGui::PopID();

    ImGui::TextUnformatted("threads");
    if (ImGui::IsItemHovered()) description = kThreadsHelp;
    ImGui::PushID(2);
    // Limited to 1 through hardwareThreadCount. threadsAtomic mirrors threads and is written only
    // when the slider reports a change.
    if (typedSlider("", &settings->threads, 1, 1, hardwareThreadCount, "%d"))
      settings->threadsAtomic = settings->threads;
    if (ImGui::IsItemHovered()) description = kThreadsHelp;
    ImGui::PopID();

    // banlistAtomic mirrors banlist and is written only on a click that toggles the box.
    if (ImGui::Checkbox("banlist", &settings->banlist)) settings->banlistAtomic = settings->banlist;
    if (ImGui::IsItemHovered())
      description =
          "Images that couldn't be loaded are banned to not waste time for trying to "
          "load them again. Uncheck to unban. After unchecking, give refresh a try, "
          "to try to load them again. ";
  }
  ImGui::End();
}

// Greets in two shades of green, then shows the feature summary and a button that focuses the
// image window.
void GuiWindows::drawWelcomeWindow() {
  const bool open = beginPlacedWindow("Welcome window");
  if (windowOrTitleHovered()) description = "Welcome to Velmora. ";
  if (open) {
    // Two colours are pushed and two popped. The inner, brighter one covers only the name; the
    // outer one covers the greeting and the long text below.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(20, 200, 150, 255));
    wrappedText("Welcome to");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(50, 255, 180, 255));
    wrappedText("Velmora ");
    ImGui::PopStyleColor();
    // Ends the SameLine row, so the long text starts below the greeting.
    ImGui::NewLine();
    wrappedText(kWelcomeText);
    ImGui::PopStyleColor();
    if (ImGui::Button("Show image window")) ImGui::SetWindowFocus("Image window");
  }
  ImGui::End();
}
