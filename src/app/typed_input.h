#pragma once
// Values a user types into a widget (Ctrl+click on a slider, a drag or a
// colour component, a number field, arithmetic such as "*1e40") kept in the
// widget's range, so every record a window edits stays one its export or
// job accepts.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include <imgui.h>
#include <imgui_internal.h>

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

// Typed text of int values goes through doubles: Dear ImGui 1.86 parses an
// int, and its "*", "/" and "+" forms, in int and float arithmetic that
// overflows past the range of an int ("2147483648" or "*99999999999" became
// the bottom end). The widget edits double copies; each edited value is
// brought into [lo, hi] (a number past an end takes that end), then cut to a
// whole number toward zero as 1.86 does for ints; NaN keeps the value before.
template <typename Widget>
bool keepTypedIntsInRange(int* values, int count, int lo, int hi, Widget&& widget) {
  double typed[4]{};
  std::copy(values, values + count, typed);
  widget(typed);
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    if (typed[i] == values[i] || std::isnan(typed[i])) continue;
    const int v = static_cast<int>(std::clamp(typed[i], double(lo), double(hi)));
    changed |= v != values[i];
    values[i] = v;
  }
  return changed;
}

// A row of up to four int number fields whose typed values obey [lo, hi].
inline bool typedIntFields(const char* label, int* values, int count, int lo, int hi) {
  return keepTypedIntsInRange(values, count, lo, hi, [&](double* typed) {
    return ImGui::InputScalarN(label, ImGuiDataType_Double, typed, count, nullptr, nullptr, "%.0f");
  });
}

// Whether the slider `label` (or one of the `count` sliders of its row, each
// in the ID scope of its index, as SliderScalarN draws them) shows its text
// field now.
inline bool sliderTextOpen(const char* label, int count) {
  if (count == 1) return ImGui::TempInputIsActive(ImGui::GetID(label));
  ImGui::PushID(label);
  bool open = false;
  for (int i = 0; i < count && !open; ++i) {
    ImGui::PushID(i);
    open = ImGui::TempInputIsActive(ImGui::GetID(""));
    ImGui::PopID();
  }
  ImGui::PopID();
  return open;
}

// A slider (one value) or a row of sliders (up to four) of ints or floats,
// whose typed values obey its range as well. An int slider is dragged as an
// int (its grab and steps are an int's); while its text field is open it
// edits a double (the frame of the Ctrl+click that opens the field takes no
// typed characters, so none reach 1.86's own int parsing).
template <typename T>
bool typedSlider(const char* label, T* values, int count, T lo, T hi, const char* format) {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, float>);
  const auto slider = [&](ImGuiDataType type, void* v, const void* min, const void* max, const char* fmt) {
    constexpr ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
    if (count == 1) return ImGui::SliderScalar(label, type, v, min, max, fmt, flags);
    return ImGui::SliderScalarN(label, type, v, count, min, max, fmt, flags);
  };
  if constexpr (std::is_same_v<T, int>) {
    if (sliderTextOpen(label, count)) {
      const double min = lo, max = hi;
      return keepTypedIntsInRange(values, count, lo, hi,
                                  [&](double* typed) { return slider(ImGuiDataType_Double, typed, &min, &max, "%.0f"); });
    }
  }
  constexpr ImGuiDataType type = std::is_same_v<T, int> ? ImGuiDataType_S32 : ImGuiDataType_Float;
  return keepTypedInRange(values, count, lo, hi, [&] { return slider(type, values, &lo, &hi, format); });
}
