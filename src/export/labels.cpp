// Label numbering of one job and the three label forms of the CSV cells.
#include <fmt/format.h>

#include "export/exporter_task.h"

namespace {

// Calls f(labels) for every mark in the job's walk order: images in path
// order; per image selections, ratios, vectors, points, polygons.
template <typename F>
void forEachMark(const ETMap& imageMap, F&& f) {
  for (const auto* entry : sortedEntries(imageMap)) {
    const ImageAnnotations& a = entry->second;
    for (const auto& m : std::get<kSelections>(a)) f(std::get<2>(m));
    for (const auto& m : std::get<kRatios>(a)) f(std::get<1>(m));
    for (const auto& m : std::get<kVectors>(a)) f(std::get<1>(m));
    for (const auto& m : std::get<kPoints>(a)) f(std::get<1>(m));
    for (const auto& m : std::get<kPolygons>(a)) f(std::get<1>(m));
  }
}

// Any character that is not a hex digit counts as 0, so it adds no label.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// Ids follow first appearance in the walk, starting at 0. For example, marks labelled {cat, dog}
// and then {dog, bird} give cat=0, dog=1, bird=2. A repeated label keeps its first id because
// try_emplace does not overwrite.
LabelAnalysis ExporterTask::createLabelAnalysis(const ETMap& imageMap) {
  LabelAnalysis result;
  auto& [labelToId, idToLabel] = result;
  int counter = 0;
  forEachMark(imageMap, [&](const Labels& labels) {
    for (const auto& label : labels) {
      if (labelToId.try_emplace(label, counter).second) {
        idToLabel.emplace(counter, label);
        ++counter;
      }
    }
  });
  return result;
}

LabelCombinationSet ExporterTask::createLabelCombinationSet(const ETMap& imageMap, const LabelToId& labelToId) {
  LabelCombinationSet set;
  // Marks with the same labels in any order set the same bits, so they give one code, and the set
  // keeps each combination once.
  forEachMark(imageMap, [&](const Labels& labels) { set.insert(labelsToHex(labels, labelToId)); });
  return set;
}

std::string ExporterTask::labelsToHex(const Labels& labels, const LabelToId& labelToId) {
  // Always one byte more than needed: 8 labels take two bytes.
  const std::size_t n = labelToId.size() / 8 + 1;
  std::vector<unsigned char> bytes(n, 0);
  for (const auto& label : labels) {
    const auto it = labelToId.find(label);
    if (it == labelToId.end() || it->second < 0) continue;
    const auto k = static_cast<std::size_t>(it->second);
    // Id k sets bit k%8 of byte k/8.
    if (k / 8 < n) bytes[k / 8] |= static_cast<unsigned char>(1u << (k % 8));
  }
  std::string out;
  out.reserve(2 * n);
  // Bytes are written from last to first, so the code reads as one hex number with the highest ids
  // leftmost. For example, ids 0 and 9 among ten labels give n=2, bytes {0x01, 0x02}, and the text
  // "0201".
  for (std::size_t i = n; i-- > 0;) fmt::format_to(std::back_inserter(out), "{:02x}", bytes[i]);
  return out;
}

std::vector<std::string> ExporterTask::hexToLabels(std::string code, const IdToLabel& idToLabel) {
  std::vector<std::string> names;
  // Reading from the right, the k-th digit holds ids 4k to 4k+3. Decoding "0201": k=0 digit 1
  // gives id 0, and k=2 digit 2 gives id 9. Names come out in ascending id order, and ids missing
  // from idToLabel are skipped.
  for (std::size_t k = 0; k < code.size(); ++k) {
    const int digit = hexDigit(code[code.size() - 1 - k]);
    for (int d = 0; d < 4; ++d) {
      if (!(digit & (1 << d))) continue;
      const auto it = idToLabel.find(static_cast<int>(4 * k) + d);
      if (it != idToLabel.end()) names.push_back(it->second);
    }
  }
  return names;
}

// Form 0 writes names and form 1 writes ids, both comma-joined; form 2 writes the hex code. Any
// other form gives an empty cell. In form 1 an unknown label leaves an empty item between commas.
std::string ExporterTask::labelsToCsvText(int form, const Labels& labels, const LabelToId& labelToId) {
  std::string out;
  if (form == 2) return labelsToHex(labels, labelToId);
  if (form != 0 && form != 1) return out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (form == 0) {
      out += labels[i];
    } else {
      const auto it = labelToId.find(labels[i]);
      out += it == labelToId.end() ? std::string() : std::to_string(it->second);
    }
    if (i + 1 < labels.size()) out += ',';
  }
  return out;
}
