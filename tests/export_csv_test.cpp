/*
 * Tests the CSV layout side of the exporter. createHeaders turns an ExportConfig and a polygon
 * point count into five column lists. writeCsvLine renders one list as a header or data line,
 * countEnabledColumns and dumpCsvColumns report the enabled columns, and writeLegend joins the
 * lists into one text legend. Each test starts from a default or changed config and compares the
 * rendered text with literal strings, so any change to column order, keys or switches shows up as
 * a string difference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "export/exporter_task.h"
#include "support/text_lines.h"

namespace {

// Renders a list as one line with ';' between cells; with the true flag the expected strings below
// show each enabled column's key being written.
std::string headerRow(const std::vector<CsvColumn>& list) {
  std::ostringstream os;
  ExporterTask::writeCsvLine(os, list, ";", true);
  return os.str();
}

TEST(ExportCsvColumns, DefaultHeaderRows) {
  // Zero polygon points; the five lists are, in order, cuts, distances, points, vectors and
  // polygons, as their keys show.
  const CsvHeaders h = ExporterTask::createHeaders(ExportConfig{}, 0);
  EXPECT_EQ(headerRow(std::get<0>(h)),
            "ifile;copiedifile;imgwidth;imgheight;tlabels;elabels;blabels;selx;sely;selw;selh;marx;mary;marw;marh;"
            "cutx;cuty;cutw;cuth;rotx;roty;beforerotation;angle;afterrotation;ofragfile;ofile;noisetype;"
            "noiseparams\n");
  EXPECT_EQ(headerRow(std::get<1>(h)),
            "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;distances;DAP1X;DAP1Y;DAP2X;DAP2Y;DBP1X;DBP1Y;"
            "DBP2X;DBP2Y;DCP1X;DCP1Y;DCP2X;DCP2Y;lena;lenb;lenc\n");
  EXPECT_EQ(headerRow(std::get<2>(h)), "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;PX;PY\n");
  EXPECT_EQ(headerRow(std::get<3>(h)),
            "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;VP1X;VP1Y;VP2X;VP2Y\n");
  EXPECT_EQ(headerRow(std::get<4>(h)), "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;polyptscount\n");
  // Each polygon point adds an X and a Y column: 3 points give POLY0X through POLY2Y, six more
  // cells than with 0.
  EXPECT_EQ(headerRow(std::get<4>(ExporterTask::createHeaders(ExportConfig{}, 3))),
            "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;polyptscount;POLY0X;POLY0Y;POLY1X;POLY1Y;"
            "POLY2X;POLY2Y\n");
}

// One table row: a config change, the index (0 to 4) of the list it should affect, and that list's
// expected header.
struct SwitchCase {
  const char* what;
  std::function<void(ExportConfig&)> change;
  int list;
  const char* header;
};

TEST(ExportCsvColumns, SwitchesShapeTheHeaders) {
  // The default keeps tlabels, elabels and blabels; per these rows labelType 0 keeps only tlabels,
  // 1 only elabels, 2 only blabels, and 3 and 7 keep none.
  const std::vector<SwitchCase> cases = {
      {"labelType 0", [](ExportConfig& c) { c.labelType = 0; }, 2, "ifile;cifile;tlabels;imgwidth;imgheight;PX;PY\n"},
      {"labelType 1", [](ExportConfig& c) { c.labelType = 1; }, 3,
       "ifile;cifile;elabels;imgwidth;imgheight;VP1X;VP1Y;VP2X;VP2Y\n"},
      {"labelType 3", [](ExportConfig& c) { c.labelType = 3; }, 2, "ifile;cifile;imgwidth;imgheight;PX;PY\n"},
      {"labelType 7", [](ExportConfig& c) { c.labelType = 7; }, 4, "ifile;cifile;imgwidth;imgheight;polyptscount\n"},
      {"no distance points", [](ExportConfig& c) { c.csvDistancePoints = false; }, 1,
       "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;distances;lena;lenb;lenc\n"},
      {"no lengths", [](ExportConfig& c) { c.csvDistanceLengths = false; }, 1,
       "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;distances;DAP1X;DAP1Y;DAP2X;DAP2Y;DBP1X;DBP1Y;"
       "DBP2X;DBP2Y;DCP1X;DCP1Y;DCP2X;DCP2Y\n"},
      {"input size off keeps mark sizes",
       [](ExportConfig& c) { c.csvInputImageSize = false; }, 2,
       "ifile;cifile;tlabels;elabels;blabels;imgwidth;imgheight;PX;PY\n"},
      {"cuts: many off",
       [](ExportConfig& c) {
         // Input size off drops imgwidth and imgheight, rotation centre off drops rotx and roty,
         // and no fragments before resize drops ofragfile.
         c.csvInputImageSize = false;
         c.csvRotationCenter = false;
         c.exportFragmentsBeforeResize = false;
         c.labelType = 2;
       },
       0,
       "ifile;copiedifile;blabels;selx;sely;selw;selh;marx;mary;marw;marh;cutx;cuty;cutw;cuth;beforerotation;"
       "angle;afterrotation;ofile;noisetype;noiseparams\n"},
  };
  for (const auto& c : cases) {
    ExportConfig cfg;
    c.change(cfg);
    const CsvHeaders h = ExporterTask::createHeaders(cfg, 0);
    // std::get needs a compile-time index, so pointers let the table's run-time index pick the
    // list.
    const std::vector<CsvColumn>* lists[5] = {&std::get<0>(h), &std::get<1>(h), &std::get<2>(h), &std::get<3>(h),
                                              &std::get<4>(h)};
    EXPECT_EQ(headerRow(*lists[c.list]), c.header) << c.what;
  }
}

// Every cuts column is switched off, so the expectations cover an empty list: a zero count, no
// header line (not even a newline) and an empty dump.
TEST(ExportCsvColumns, EmptyListWritesNothing) {
  ExportConfig cfg;
  cfg.labelType = 3;
  cfg.exportFragmentsBeforeResize = false;
  cfg.csvInputFileName = cfg.csvInputImageSize = cfg.csvSelectionRect = cfg.csvMarginRect = cfg.csvCutRect = false;
  cfg.csvRotationCenter = cfg.csvPointsBeforeRotation = cfg.csvAngle = cfg.csvPointsAfterRotation = false;
  cfg.csvOutputFileName = cfg.csvNoiseType = cfg.csvNoiseParams = false;
  const CsvHeaders headers = ExporterTask::createHeaders(cfg, 0);
  const auto& cuts = std::get<0>(headers);
  EXPECT_EQ(ExporterTask::countEnabledColumns(cuts), 0u);
  EXPECT_EQ(headerRow(cuts), "");
  std::ostringstream dump;
  ExporterTask::dumpCsvColumns(dump, cuts);
  EXPECT_EQ(dump.str(), "");
}

// The distances list has 23 columns by default; labelType 0 removes elabels and blabels, and the
// file name switch removes ifile and cifile, which leaves 19.
TEST(ExportCsvColumns, DumpNumbersEnabledColumnsOnly) {
  ExportConfig cfg;
  cfg.csvInputFileName = false;
  cfg.labelType = 0;
  std::ostringstream os;
  ExporterTask::dumpCsvColumns(os, std::get<1>(ExporterTask::createHeaders(cfg, 0)));
  // Numbers count only enabled columns: with tlabels at 0, then imgwidth, imgheight and distances,
  // DAP1X lands at 4 and lenb at 4 + 12 + 1 = 17.
  const auto l = lines(os.str());
  ASSERT_EQ(l.size(), 19u);
  EXPECT_EQ(l[0], "0:tlabels:Text labels");
  EXPECT_EQ(l[4], "4:DAP1X:P1.x of first distance (input image coords)");
  EXPECT_EQ(l[17], "17:lenb:sedond distance length (input image coords)");
}

TEST(ExportCsvLine, QuotesOnlyCellsThatWouldSplitTheRow) {
  const auto row = [](std::vector<std::string> texts, bool lastOn = true) {
    std::vector<CsvColumn> r;
    // Every column starts enabled with an empty third field; only the last can be switched off.
    for (auto& t : texts) r.emplace_back(true, t, "");
    std::get<kCsvEnabled>(r.back()) = lastOn;
    std::ostringstream os;
    ExporterTask::writeCsvLine(os, r, ";", false);
    return os.str();
  };
  // A comma or an empty cell needs no quotes, because only ';', a quote, '\n' or '\r' could break
  // the row.
  EXPECT_EQ(row({"a.png", "kot,pies", "12", ""}), "a.png;kot,pies;12;\n");
  EXPECT_EQ(row({"a;b.png", "x"}), "\"a;b.png\";x\n");
  // A quote inside a cell is doubled, and the whole cell is quoted.
  EXPECT_EQ(row({"say \"hi\"", "x"}), "\"say \"\"hi\"\"\";x\n");
  EXPECT_EQ(row({"two\nlines", "cr\r"}), "\"two\nlines\";\"cr\r\"\n");
  // With its last column disabled, the row ends after "a", with no trailing separator.
  EXPECT_EQ(row({"a", "skipped"}, false), "a\n");
  // An empty separator means ";".
  std::vector<CsvColumn> r{{true, "x", ""}, {true, "y", ""}};
  std::ostringstream os;
  ExporterTask::writeCsvLine(os, r, "", false);
  EXPECT_EQ(os.str(), "x;y\n");
}

TEST(ExportLegend, ShapeAndTail) {
  ExportConfig cfg;
  LabelAnalysis analysis;
  // Both directions of the label mapping: name to id and id to name.
  std::get<0>(analysis) = {{"pies", 1}, {"kot", 0}};
  std::get<1>(analysis) = {{1, "pies"}, {0, "kot"}};
  // The codes are given out of order; the tail below expects them listed as 00, 01, 03.
  const LabelCombinationSet codes{"03", "00", "01"};
  const unsigned maxPolygonPoints = 2;
  std::ostringstream os;
  ExporterTask::writeLegend(os, cfg, analysis, codes, ExporterTask::createHeaders(cfg, maxPolygonPoints));
  const std::string text = os.str();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const auto l = lines(text);
  // 142 fixed lines, plus 2 dump lines per polygon point, plus 2 label links and 3 code lines: 142
  // + 4 + 2 + 3 = 151.
  ASSERT_EQ(l.size(), 142u + 2 * maxPolygonPoints + 2 + 3);
  EXPECT_EQ(l[0], "legend of cut fragments CSV file in 1 line:");
  EXPECT_EQ(l[1].rfind(
                "input image file name;input image copied file name;input image size (width);input image size "
            "(height);Text labels;Enumerated labels;Binary labels;position of selection in input image (top "
                "left x);",
                0),
            0u);
  EXPECT_NE(l[1].find(";filename of output fragment before resize;file name of output image;noise type;noise "
                      "params"),
            std::string::npos);
  EXPECT_EQ(l[5], "0:ifile:input image file name");
  EXPECT_EQ(l[32], "27:noiseparams:noise params");
  EXPECT_EQ(l[34], "gaussian noise parameters: <standerd deviation>");
  EXPECT_EQ(l[38], "salt and pepper: <amount>  where (amount * pixels count = number of tries )");
  EXPECT_EQ(l[50], "Yet another try:");
  EXPECT_EQ(l[52], "where <magic bundle> is <magic word>,<length of data>[,data[,data[,data[,...]]]] ");
  EXPECT_EQ(l[59], "where, <point> is <x coord>,<y coord> ");
  // An empty line separates the cuts legend from the distances legend.
  EXPECT_EQ(l[60], "");
  EXPECT_EQ(l[61], "legend of distances/ratios CSV file in 1 line:");
  EXPECT_EQ(l[66], "0:ifile:file name of input image");
  // The ratios dump is followed at once by the points title.
  EXPECT_EQ(l[88], "22:lenc:third distance length (input image coords)");
  EXPECT_EQ(l[89], "legend of points CSV file in 1 line:");

  // The last 15 lines hold the output size (128 by default), the id links and the code links.
  const std::vector<std::string> tail(l.end() - 15, l.end());
  const std::vector<std::string> expectedTail = {
      "",
      "",
      "Output image size (width) : 128",
      "Output image size (height): 128",
      "",
      "links between label numbers and labels (how labels are enumerated):",
      "",
      "0:kot",
      "1:pies",
      "",
      "list a links between binary representation and combination of label names:",
      "",
      "00:",
      "01:kot",
      "03:kot,pies",
  };
  // Per the expectations, code 03 names kot (id 0) and pies (id 1), code 01 names kot, and code 00
  // names no label.
  EXPECT_EQ(tail, expectedTail);
}

}  // namespace
