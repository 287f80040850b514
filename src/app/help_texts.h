#pragma once
// Help texts shared beyond their window: the longest one sizes "Description"
// (the dock layout keeps it whole there).

// "Label picker", while its window is hovered: the longest help text.
inline constexpr const char* kLabelPickerHelp =
    "Click on available label to add it to chosen labels. "
    "Clicking chosen label removes it. "
    "If area or ratio is selected, chosen labels are associated with it. "
    "By selecting different area or ratio, labels associated with it will be shown. "
    "Each selection/ratio may have a different set of labels. "
    "By clicking checkbox you can toggle between two styles of adding labels. "
    "When it's not checked, you need to choose label(s) each time new selection is made. "
    "In this mode you expect your input images to have various things, you are interested in, and you want to "
    "label it.  "
    "(if images contains cats, dogs, horses - many classes in one input image and you are interested in some of "
    "those those classes however more then one). "
    "When checkbox is checked, previously shown labels are copied when selection is made. "
    "In this mode you may be interested in only one class. "
    "(if you stil have images with cats, dogs and horses but now you look only for cats). "
    "To change available labels, go to manage labels tab. ";
