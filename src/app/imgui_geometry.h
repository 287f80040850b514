#pragma once
// The plane-geometry conversions between glm points and Dear ImGui's. They
// belong with model/geometry.h, but the model stays free of ImGui, so they
// live on the side that draws; inline, as the canvas converts many points a
// frame.
#include <glm/vec2.hpp>
#include <imgui.h>

inline ImVec2 toImVec2(glm::vec2 v) { return ImVec2(v.x, v.y); }
inline glm::vec2 toGlmVec2(ImVec2 v) { return glm::vec2(v.x, v.y); }
