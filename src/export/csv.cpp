// Column dictionary of the five CSV files, the line writer and the legend.
#include <algorithm>
#include <map>

#include "export/exporter_task.h"

namespace {

// Stores the flag, the text and the key in that order, the reverse of the argument order. The
// emplace_back calls below use the same order.
void add(std::vector<CsvColumn>& list, bool on, const char* key, const char* text) {
  list.emplace_back(on, text, key);
}

// The label columns; the cuts list names its code column differently when all
// three forms are written.
void addLabelColumns(std::vector<CsvColumn>& list, int labelType, bool cutsList) {
  // Values 0, 1 and 2 add one label column. Value 4 adds all three, and any other value adds none.
  // With 4, the cuts list's third text is "Binary labels" and every other list's is "Binary
  // encoded labels".
  switch (labelType) {
    case 0:
      add(list, true, "tlabels", "Text labels");
      break;
    case 1:
      add(list, true, "elabels", "Enumerated labels");
      break;
    case 2:
      add(list, true, "blabels", "Binary encoded labels");
      break;
    case 4:
      add(list, true, "tlabels", "Text labels");
      add(list, true, "elabels", "Enumerated labels");
      add(list, true, "blabels", cutsList ? "Binary labels" : "Binary encoded labels");
      break;
    default:
      break;
  }
}

// ifile, cifile, labels, imgwidth, imgheight: the head of every mark list.
void addMarkHead(std::vector<CsvColumn>& list, const ExportConfig& cfg) {
  // Both file name columns hang on one flag, while the size columns are always written here.
  add(list, cfg.csvInputFileName, "ifile", "file name of input image");
  add(list, cfg.csvInputFileName, "cifile", "file name of copied input image");
  addLabelColumns(list, cfg.labelType, false);
  add(list, true, "imgwidth", "input image width");
  add(list, true, "imgheight", "input image height");
}

// Quotes are needed for a double quote, CR, LF or the separator. An empty separator checks only
// the first three.
bool needsQuotes(const std::string& cell, const std::string& separator) {
  if (cell.find_first_of("\"\r\n") != std::string::npos) return true;
  return !separator.empty() && cell.find(separator) != std::string::npos;
}

// Doubles each quote inside the quotes: a"b;c with separator ";" is written as "a""b;c".
void writeCell(std::ostream& os, const std::string& cell, const std::string& separator) {
  if (!needsQuotes(cell, separator)) {
    os << cell;
    return;
  }
  std::string q;
  q.reserve(cell.size() + 2);
  q += '"';
  for (char c : cell) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  os << q;
}

// With no text, writes a blank line.
void line(std::ostream& os, const char* text = "") { os << text << '\n'; }

// Writes the column texts on one ";" line, then a numbered list of the enabled columns.
void listLegend(std::ostream& os, const char* oneLine, const char* multiLine, const std::vector<CsvColumn>& list) {
  line(os, oneLine);
  ExporterTask::writeCsvLine(os, list, ";", false);
  line(os);
  line(os, multiLine);
  line(os);
  ExporterTask::dumpCsvColumns(os, list);
}

}  // namespace

// Builds the five lists in the order CsvHeaders binds them: cuts, ratios, points, vectors,
// polygons. writeLegend binds them in the same order. Disabled columns stay in their lists and are
// skipped when writing.
CsvHeaders ExporterTask::createHeaders(const ExportConfig& cfg, unsigned maxPolygonPoints) {
  CsvHeaders h;
  auto& [cuts, ratios, points, vectors, polygons] = h;

  add(cuts, cfg.csvInputFileName, "ifile", "input image file name");
  add(cuts, cfg.csvInputFileName, "copiedifile", "input image copied file name");
  // Unlike the mark lists, the cuts list has its own flag for the size columns, and its label
  // columns come after them.
  add(cuts, cfg.csvInputImageSize, "imgwidth", "input image size (width)");
  add(cuts, cfg.csvInputImageSize, "imgheight", "input image size (height)");
  addLabelColumns(cuts, cfg.labelType, true);
  add(cuts, cfg.csvSelectionRect, "selx", "position of selection in input image (top left x)");
  add(cuts, cfg.csvSelectionRect, "sely", "position of selection in input image (top left y)");
  add(cuts, cfg.csvSelectionRect, "selw", "size of selection in input image (width)");
  add(cuts, cfg.csvSelectionRect, "selh", "size of selection in input image (height)");
  add(cuts, cfg.csvMarginRect, "marx", "position of margin in input image (top left x)");
  add(cuts, cfg.csvMarginRect, "mary", "position of margin in input image (top left y)");
  add(cuts, cfg.csvMarginRect, "marw", "size of margin in input image (width)");
  add(cuts, cfg.csvMarginRect, "marh", "size of margin in input image (height)");
  add(cuts, cfg.csvCutRect, "cutx", "position of cut fragment in input image (top left x)");
  add(cuts, cfg.csvCutRect, "cuty", "position of cut fragment in input image (top left y)");
  add(cuts, cfg.csvCutRect, "cutw", "size of cut fragment in input image (width)");
  add(cuts, cfg.csvCutRect, "cuth", "size of cut fragment in input image (height)");
  add(cuts, cfg.csvRotationCenter, "rotx", "center of selection/rotation in input image (x)");
  add(cuts, cfg.csvRotationCenter, "roty", "center of selection/rotation in input image (y)");
  add(cuts, cfg.csvPointsBeforeRotation, "beforerotation",
      "all kind of selected points that makes distances/vectors/polygons/... in input image (before rotation, "
      "input image coords)");
  add(cuts, cfg.csvAngle, "angle", "rotation angle of cut out fragment (counter clockwise)");
  add(cuts, cfg.csvPointsAfterRotation, "afterrotation",
      "all kind of selected points that makes distances/vectors/polygons/... in output image (after rotation, "
      "output image coords)");
  // The fragment file column follows the before-resize export option, not a CSV flag.
  add(cuts, cfg.exportFragmentsBeforeResize, "ofragfile", "filename of output fragment before resize");
  add(cuts, cfg.csvOutputFileName, "ofile", "file name of output image");
  add(cuts, cfg.csvNoiseType, "noisetype", "noise type");
  add(cuts, cfg.csvNoiseParams, "noiseparams", "noise params");

  add(ratios, cfg.csvInputFileName, "ifile", "file name of input image");
  add(ratios, cfg.csvInputFileName, "cifile", "file name of copied input image");
  addLabelColumns(ratios, cfg.labelType, false);
  add(ratios, true, "imgwidth", "input image width");
  add(ratios, true, "imgheight", "input image height");
  // Always written, as are all the ratio point columns' positions, so a ratio of two distances
  // still leaves room for the third.
  add(ratios, true, "distances", "number of vectors can be 2 or 3");
  static const char* const kDistance[3] = {"first", "second", "third"};
  static const char* const kLetter[3] = {"A", "B", "C"};
  // Gives 3 distances × 2 points × 2 axes = 12 columns. For d=1, p=2 and y, the key is "DBP2Y" and
  // the text is "P2.y of second distance (input image coords)".
  for (int d = 0; d < 3; ++d) {
    for (int p = 1; p <= 2; ++p) {
      for (const char* axis : {"x", "y"}) {
        const std::string key = std::string("D") + kLetter[d] + "P" + std::to_string(p) + (axis[0] == 'x' ? "X" : "Y");
        const std::string text = "P" + std::to_string(p) + "." + axis + " of " + kDistance[d] +
                                 " distance (input image coords)";
        ratios.emplace_back(cfg.csvDistancePoints, text, key);
      }
    }
  }
  add(ratios, cfg.csvDistanceLengths, "lena", "first distance length (input image coords)");
  add(ratios, cfg.csvDistanceLengths, "lenb", "sedond distance length (input image coords)");
  add(ratios, cfg.csvDistanceLengths, "lenc", "third distance length (input image coords)");

  addMarkHead(points, cfg);
  add(points, true, "PX", "point x (input image coords)");
  add(points, true, "PY", "point y (input image coords)");

  addMarkHead(vectors, cfg);
  add(vectors, true, "VP1X", "p1 x (input image coords)");
  add(vectors, true, "VP1Y", "p1 y (input image coords)");
  add(vectors, true, "VP2X", "p2 x (input image coords)");
  add(vectors, true, "VP2Y", "p2 y (input image coords)");

  addMarkHead(polygons, cfg);
  add(polygons, true, "polyptscount", "points count");
  // Gives two columns per point, numbered from 0: POLY0X, POLY0Y and so on. A maxPolygonPoints of
  // 0 leaves only the count column.
  for (unsigned i = 0; i < maxPolygonPoints; ++i) {
    const std::string n = std::to_string(i);
    polygons.emplace_back(true, "p " + n + " x (input image coords)", "POLY" + n + "X");
    polygons.emplace_back(true, "p " + n + " y (input image coords)", "POLY" + n + "Y");
  }
  return h;
}

// The number of cells a line of this list will have.
unsigned ExporterTask::countEnabledColumns(const std::vector<CsvColumn>& list) {
  return static_cast<unsigned>(
      std::count_if(list.begin(), list.end(), [](const CsvColumn& c) { return std::get<kCsvEnabled>(c); }));
}

// The separator is taken by value so an empty one can become ";". Counting first puts separators
// only between cells: with 3 enabled columns, a line is a;b;c and a newline. A list with none
// enabled writes nothing, not even the newline. writeKeys chooses the key row over the text row.
void ExporterTask::writeCsvLine(std::ostream& os, const std::vector<CsvColumn>& list, std::string separator,
                                bool writeKeys) {
  const unsigned n = countEnabledColumns(list);
  if (n == 0) return;
  if (separator.empty()) separator = ";";
  unsigned k = 0;
  for (const auto& column : list) {
    if (!std::get<kCsvEnabled>(column)) continue;
    ++k;
    writeCell(os, writeKeys ? std::get<kCsvKey>(column) : std::get<kCsvText>(column), separator);
    if (k < n) os << separator;
  }
  os << '\n';
  os.flush();
}

// Numbers only enabled columns, from 0, so each number is the cell's position in a written line. A
// line reads like 0:ifile:input image file name.
void ExporterTask::dumpCsvColumns(std::ostream& os, const std::vector<CsvColumn>& list) {
  unsigned n = 0;
  for (const auto& column : list) {
    if (!std::get<kCsvEnabled>(column)) continue;
    os << n++ << ':' << std::get<kCsvKey>(column) << ':' << std::get<kCsvText>(column) << '\n';
  }
}

// Writes, in order: the cuts legend and the noise parameter formats, the point text format, the
// four mark list legends, the output size, the label numbers and the label code combinations.
void ExporterTask::writeLegend(std::ostream& os, const ExportConfig& cfg, const LabelAnalysis& labelAnalysis,
                               const LabelCombinationSet& labelCombinationSet, const CsvHeaders& headers) {
  const auto& [cuts, ratios, points, vectors, polygons] = headers;

  // Has the same shape as listLegend's block, written out so the noise and point format text can
  // follow it.
  line(os, "legend of cut fragments CSV file in 1 line:");
  writeCsvLine(os, cuts, ";", false);
  line(os);
  line(os, "legend of cut fragments CSV file in multiple lines:");
  line(os);
  dumpCsvColumns(os, cuts);
  line(os);
  line(os, "gaussian noise parameters: <standerd deviation>");
  line(os);
  line(os,
       "color rectangles parameters: <number of rectangles>,<rectangle (max) x size>,<rectangle (max) y "
       "size>,<are colors random 1 or 0>,<red normalized>,<green normalized>,<blue normalized>");
  line(os);
  line(os, "salt and pepper: <amount>  where (amount * pixels count = number of tries )");
  line(os);
  line(os, "salt and pepper color wise: <amount>  where (amount * subpixels count = number of tries )");
  line(os);
  os << "the text format of \"all kind of selected points that makes distances/vectors/polygons/... \": "
     << "PTRAT,<number of labeled ratio distances>,[<hex labels (1)>,<number of distances in "
        "ratio(1)>,<p1x(1),p1y(1),p2x(1),p2y(1)>,<p1x(1),p1y(1),p2x(1),p2y(1)>,[...],],"
     << "[<hex labels (2)>,<number of distances in "
        "ratio(2)>,<p1x(2),p1y(2),p2x(2),p2y(2)>,<p1x(2),p1y(2),p2x(2),p2y(2)>,[...],],"
     << "[...],"
     << "PTVEC,<number of labeled vectors>,[<hex labels (1)>,<p1x(1),p1y(1),p2x(1),p2y(1)>],"
     << "[<hex labels (2)>,<p1x(2),p1y(2),p2x(2),p2y(2)>],"
     << "[...],"
     << "PT,<number of labeled points>,[<hex labels (1)>,<ptx(1),pty(1)>],"
     << "[<hex labels (2)>,<ptx(2),pty(2)>],"
     << "[...],"
     << "PTPOLY,<number of labeled polygons>,[<hex labels (1)>,<points in polygon "
        "(1)>,<ptx(1),pty(1)>,[<ptx(1),pty(1)>],[...]],"
     << "[<hex labels (2)>,<points in polygon (2)>,<ptx(2),pty(2)>,[<ptx(2),pty(2)>],[...]],"
     << "[...]" << '\n';
  line(os);
  os << "In other words, list of points that make ratios starts with magic word PTRAT, "
     << "and analogically PTVEC, PT, PTPOLY for vectors, points and polygons. First parameter after this magic "
        "word is length. "
     << " (this length mean how many ratios/vectors/points/polygons are there)."
     << "Now items are listed associated with magic word. Every item begins with hex labels than, in some items, "
        "there is length when it's needed, and omitted when length is always the same. "
     << "Than points of item are listed. Than next item ..., than same to every magic word. " << '\n'
     << "Example: Length 4 for ratios mean there will be 4 labeled ratios, and each is size of 2 or 3 distances "
        "(only such ratio selectors are created - for 2 or 3 distances). Each distance has two points. In case of "
        "PTRAT (and PTPOLY) there is length told for each set of distances that make ratio (it's told after hex "
        "labels), so when reading it, is known in advance how many points are there."
     << '\n'
     << "Example2: Length 5 for vectors mean there will be 10 points, so data is this format (same as above): <hex "
        "labels1>,<p1x(1),p1y(1),p2x(1),p2y(1)>,...,<hex labels5>,<p1x(5),p1y(5),p2x(5),p2y(5)>,"
     << '\n';
  line(os);
  os << "In yet another words, after each magic word there is a length of following list and then a list of "
        "labeled items, so for one magic word there may be many labeled items. "
     << "Each item starts with hex labels, than optionally there is length, and than there are point listed one "
        "by one. "
     << "Everything is separated by commas. "
     << "Magic words PTPOLY and PTRAT has extra length parameter for each item . "
     << "In other magic words length parameter of item because its constant. "
     << "Like point is always 1, vector is always 2. But polygon has variable length. Ratios could be made of 2 "
        "or 3 distances (4 or 6 points). "
     << '\n';
  line(os);
  line(os, "Yet another try:");
  line(os, "everything is list of magic bundles <magic bundle>,<magic bundle>,...,<magic bundle>");
  line(os, "where <magic bundle> is <magic word>,<length of data>[,data[,data[,data[,...]]]] ");
  line(os, "where <magic word> is PTRAT or PTVEC or PT or PTPOLY");
  line(os,
       "where <length of data> says, how many points/vectors/distances/polygons (depending on magic word) are "
       "there");
  line(os,
       "where, in case of PTRAT, <data> is <length measured in distances used for ratio>,<hex "
       "labels>[,point[,point[,...]]]");
  line(os,
       "where, in case of PTPOLY, <data> is <length measured in points that makes polygon>,<hex "
       "labels>[,point[,point[,...]]]");
  line(os, "where, in case of PT , <data> is <hex labels>[,point]");
  line(os, "where, in case of PTVEC, <data> is <hex labels>[,point[,point[,...]]]");
  line(os, "where, <point> is <x coord>,<y coord> ");
  line(os);
  listLegend(os, "legend of distances/ratios CSV file in 1 line:",
             "legend of distances/ratios CSV file in multiple lines:", ratios);
  listLegend(os, "legend of points CSV file in 1 line:", "legend of points CSV file in multiple lines:", points);
  listLegend(os, "legend of vectors CSV file in 1 line:", "legend of vectors CSV file in multiple lines:", vectors);
  listLegend(os, "legend of polygons CSV file in 1 line:", "legend of polygons CSV file in multiple lines:",
             polygons);
  line(os);
  line(os);
  // The first element is the width and the second the height.
  os << "Output image size (width) : " << cfg.outputResolution[0] << '\n';
  os << "Output image size (height): " << cfg.outputResolution[1] << '\n';
  line(os);
  line(os, "links between label numbers and labels (how labels are enumerated):");
  line(os);
  // labelToId is read in its own order and inverted into a map keyed by id, so ids come out
  // ascending. If two labels share an id, the one met later is kept.
  const auto& [labelToId, idToLabel] = labelAnalysis;
  std::map<int, std::string> tmpRemapedLabels;
  for (const auto& [label, id] : labelToId) tmpRemapedLabels[id] = label;
  for (const auto& [id, label] : tmpRemapedLabels) os << id << ':' << label << '\n';
  line(os);
  line(os, "list a links between binary representation and combination of label names:");
  line(os);
  // Codes in ascending order (all have the same width), so the legend is the
  // same for the same job.
  std::vector<std::string> codes(labelCombinationSet.begin(), labelCombinationSet.end());
  std::sort(codes.begin(), codes.end());
  for (const auto& code : codes) {
    os << code << ':';
    // Names are joined by commas, with no comma after the last. A code with no names gives just
    // "code:".
    const auto names = hexToLabels(code, idToLabel);
    for (std::size_t i = 0; i < names.size(); ++i) os << (i ? "," : "") << names[i];
    os << '\n';
  }
  // Flushes so the whole legend reaches the stream, like each CSV line does.
  os.flush();
}
