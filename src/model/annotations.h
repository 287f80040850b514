#pragma once
// Marks a user makes on images. Coordinates are float pixels of the input
// image at full resolution (x right, y down, origin top-left), never rounded.
// The element order of every tuple is the project file's order.
#include <filesystem>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "model/file_info.h"
#include "model/settings.h"

using Labels = std::vector<std::string>;

using Segment = std::tuple<glm::vec2, glm::vec2>;
using Rect2D = std::tuple<glm::vec2, glm::vec2>;  // top-left, size
using Selection = std::tuple<glm::vec2, glm::vec2, Labels>;  // position, size, labels
using RatioSelection = std::tuple<std::vector<Segment>, Labels>;
using VectorSelection = std::tuple<Segment, Labels>;
using PointSelection = std::tuple<glm::vec2, Labels>;
using PolygonSelection = std::tuple<std::vector<glm::vec2>, Labels>;

// selections, ratios/distances, vectors, points, polygons, copiedFileName
using ImageAnnotations =
    std::tuple<std::vector<Selection>, std::vector<RatioSelection>, std::vector<VectorSelection>,
               std::vector<PointSelection>, std::vector<PolygonSelection>, std::string>;

enum ImageAnnotationsIndex : std::size_t {
  kSelections = 0,
  kRatios = 1,
  kVectors = 2,
  kPoints = 3,
  kPolygons = 4,
  kCopiedFileName = 5,
};

// One image of the project: its marks, with what is known of its file (the
// size and digest it had when a load or a save last read it), so that a save
// made while the file is away still writes what finds it again. Assigning
// marks keeps the identity; two entries are equal when their marks are.
struct AnnotatedImage : ImageAnnotations {
  AnnotatedImage() = default;
  AnnotatedImage(ImageAnnotations marks) : ImageAnnotations(std::move(marks)) {}  // NOLINT(google-explicit-constructor)
  AnnotatedImage(ImageAnnotations marks, FileIdentity identity)
      : ImageAnnotations(std::move(marks)), identity(std::move(identity)) {}
  AnnotatedImage& operator=(ImageAnnotations marks) {
    ImageAnnotations::operator=(std::move(marks));
    return *this;
  }

  FileIdentity identity;
};

using ETMap = std::unordered_map<std::filesystem::path, AnnotatedImage>;
using Document = std::tuple<ETMap, ExportConfig>;

// The map's keys in byte order of their native text: every output that walks
// the map uses this order so the same project always gives the same bytes.
std::vector<const ETMap::value_type*> sortedEntries(const ETMap& map);
