#pragma once
// Values a user types into a widget (Ctrl+click on a slider, a drag or a
// colour component, a number field, arithmetic such as "*1e40") kept in the
// widget's range, so every record a window edits stays one its export or
// job accepts.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include <imgui.h>

// Draws the widget, then keeps each of the `count` values (at most 4) it
// edits in [lo, hi]: a value past an end takes that end, and one that is not
// finite takes back its value from before the widget. Values the widget left
// alone stay as they are, even outside the range (a loaded project's).
// Returns whether any value changed.
template <typename T, typename Widget>
bool keepTypedInRange(T* values, int count, T lo, T hi, Widget&& widget) {
  T before[4]{};
  std::copy(values, values + count, before);
  widget();
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    T& v = values[i];
    if (v == before[i]) continue;
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) {
        v = before[i];
        continue;
      }
    }
    v = std::clamp(v, lo, hi);
    changed |= v != before[i];
  }
  return changed;
}

// A slider (one value) or a row of sliders (up to four) of ints or floats,
// whose typed values obey its range as well.
template <typename T>
bool typedSlider(const char* label, T* values, int count, T lo, T hi, const char* format) {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, float>);
  constexpr ImGuiDataType type = std::is_same_v<T, int> ? ImGuiDataType_S32 : ImGuiDataType_Float;
  constexpr ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
  return keepTypedInRange(values, count, lo, hi, [&] {
    if (count == 1) return ImGui::SliderScalar(label, type, values, &lo, &hi, format, flags);
    return ImGui::SliderScalarN(label, type, values, count, &lo, &hi, format, flags);
  });
}
