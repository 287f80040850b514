#pragma once
// Records shared by the export's column dictionary, row builder and legend;
// the stop asked inside long loops; the text of a library's error for a log line.
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// enabled, text (description in a column list, value in a row), key
using CsvColumn = std::tuple<bool, std::string, std::string>;
enum CsvColumnIndex : std::size_t { kCsvEnabled = 0, kCsvText = 1, kCsvKey = 2 };

// cuts, ratios, points, vectors, polygons
using CsvHeaders = std::tuple<std::vector<CsvColumn>, std::vector<CsvColumn>, std::vector<CsvColumn>,
                              std::vector<CsvColumn>, std::vector<CsvColumn>>;

using LabelToId = std::unordered_map<std::string, int>;
using IdToLabel = std::unordered_map<int, std::string>;
// labelToId, idToLabel: ids 0..n-1 by first appearance in the job
using LabelAnalysis = std::tuple<LabelToId, IdToLabel>;
using LabelCombinationSet = std::unordered_set<std::string>;

// Asked inside long loops: true once the work is no longer wanted.
using StopCheck = std::function<bool()>;

// An exception's text as one log line: OpenCV ends its texts with a line
// break, which would add an empty line.
inline std::string errorText(const std::exception& e) {
  std::string text = e.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}
