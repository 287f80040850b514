/*
 * Tests the pure row-building helpers of ExportRows and ExporterTask's CSV line writer; no files
 * are written. The helpers at the top rebuild the cut geometry an export derives from a selection
 * and a config. They also map a point through a matrix and truncate it, so expected output pixels
 * can be written as integers. The tests cover number text, point-list text, where the resize
 * matrix puts a selection, the base cells of a cuts row, and the rule that every mark row is as
 * wide as its header.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "export/csv_rows.h"
#include "export/exporter_task.h"
#include "model/geometry.h"

namespace {

// Writes one row with ";" between cells; as the expectations show, the text ends with a newline.
std::string csv(const std::vector<CsvColumn>& row) {
  std::ostringstream os;
  ExporterTask::writeCsvLine(os, row, ";", false);
  return os.str();
}

// Rebuilds the export's cut geometry. The margin rectangle grows the selection by
// outputMargins[1], [0] on the left and top and by [3], [2] on the right and bottom. The cut is
// that rectangle fitted to the output's aspect ratio. The rotation centre is the selection's
// centre, not the cut's. Example with the default config, selection (100,60) size (50,20): the
// margin rectangle is (97.5,59) size (55,22), and fitting it to a square output gives the cut
// (97.5,42.5) size (55,55).
ExportRows::CutGeometry geometryFor(const ExportConfig& cfg, glm::vec2 p, glm::vec2 s) {
  ExportRows::CutGeometry g;
  g.selPos = p;
  g.selSize = s;
  g.marginRect = getMarginRect(Rect2D{p, s}, {cfg.outputMargins[1], cfg.outputMargins[0]},
                               {cfg.outputMargins[3], cfg.outputMargins[2]});
  g.cutRect = std::get<0>(fitToAspectRatio(
      g.marginRect, {static_cast<float>(cfg.outputResolution[0]), static_cast<float>(cfg.outputResolution[1])}));
  g.rotationCenter = rectCenter(p, s);
  return g;
}

// transformPoint writes into out; truncate cuts toward zero, as intText shows, so 5.8 becomes 5.
glm::ivec2 mapTruncated(const glm::mat3& m, glm::vec2 q) {
  glm::vec2 out;
  transformPoint(m, q, out);
  return {ExportRows::truncate(out.x), ExportRows::truncate(out.y)};
}

// intText truncates toward zero, so -0.5 prints "0" and not "-0". NaN prints 0, and a value beyond
// int's range is clamped to 2147483647. fixedText always gives six decimals.
TEST(ExportRows, NumberFormats) {
  EXPECT_EQ(ExportRows::intText(10.7f), "10");
  EXPECT_EQ(ExportRows::intText(99.9f), "99");
  EXPECT_EQ(ExportRows::intText(-0.5f), "0");
  EXPECT_EQ(ExportRows::intText(-1.5f), "-1");
  EXPECT_EQ(ExportRows::intText(std::numeric_limits<float>::quiet_NaN()), "0");
  EXPECT_EQ(ExportRows::intText(1e20f), "2147483647");
  EXPECT_EQ(ExportRows::fixedText(0.01f), "0.010000");
  EXPECT_EQ(ExportRows::fixedText(45.0), "45.000000");
  EXPECT_EQ(ExportRows::fixedText(28.284271247f), "28.284271");
  EXPECT_EQ(ExportRows::colorRectanglesParams(ExportConfig{}), "100,20,10,0,0.000000,0.000000,0.000000");
}

// The text holds four groups, each a tag and a count. Each mark then gives a two-digit label code
// in which label id n sets bit n: kot (0) gives 01, pies (1) gives 02, both give 03 and none gives
// 00. Ratios add their segment count before the coordinates; polygons add their point count.
// Coordinates are truncated, so 1.9 becomes 1 and -7.5 becomes -7.
TEST(ExportRows, PointLists) {
  const LabelToId ids{{"kot", 0}, {"pies", 1}};
  ImageAnnotations none;
  EXPECT_EQ(ExportRows::pointListText(none, ids, nullptr), "PTRAT,0,PTVEC,0,PT,0,PTPOLY,0");

  ImageAnnotations a;
  std::get<kRatios>(a).emplace_back(
      std::vector<Segment>{{glm::vec2(10, 20), glm::vec2(30, 40)}, {glm::vec2(50, 60), glm::vec2(70, 80)}},
      Labels{"kot"});
  EXPECT_EQ(ExportRows::pointListText(a, ids, nullptr),
            "PTRAT,1,01,2,10,20,30,40,50,60,70,80,PTVEC,0,PT,0,PTPOLY,0");

  std::get<kVectors>(a).emplace_back(Segment{glm::vec2(1.9f, 2), glm::vec2(3, 4)}, Labels{"pies"});
  std::get<kPoints>(a).emplace_back(glm::vec2(5, 6), Labels{});
  std::get<kPoints>(a).emplace_back(glm::vec2(-7.5f, 8), Labels{"kot", "pies"});
  std::get<kPolygons>(a).emplace_back(std::vector<glm::vec2>{{1, 1}, {2, 2}, {3, 1}}, Labels{"pies"});
  EXPECT_EQ(ExportRows::pointListText(a, ids, nullptr),
            "PTRAT,1,01,2,10,20,30,40,50,60,70,80,PTVEC,1,02,1,2,3,4,PT,2,00,5,6,03,-7,8,PTPOLY,1,02,3,1,1,2,2,3,1");

  // With a matrix, each point is mapped before it is truncated: (5,6) shifted by 100 in x prints
  // as 105,6. An empty document prints the same text whether or not a matrix is given.
  glm::mat3 shift(1.0f);
  translate2D(shift, {100, 0});
  EXPECT_EQ(ExportRows::pointListText(none, ids, &shift), "PTRAT,0,PTVEC,0,PT,0,PTPOLY,0");
  ImageAnnotations one;
  std::get<kPoints>(one).emplace_back(glm::vec2(5, 6), Labels{"kot"});
  EXPECT_EQ(ExportRows::pointListText(one, ids, &shift), "PTRAT,0,PTVEC,0,PT,1,01,105,6,PTPOLY,0");
}

// angle is in degrees; q is a point in the source image and expected is its truncated pixel in the
// output.
struct AfterRotationCase {
  double angle;
  glm::vec2 q;
  glm::ivec2 expected;
};

// The selection's centre (125,70) maps to (64,64) at every angle. At angle 0 the corner (100,60)
// lies 2.5 and 17.5 inside the cut (97.5,42.5), and the scale is 128/55, so it lands at (5.8,
// 40.7), truncated to (5,40).
TEST(ExportRows, ResizeMatrixPutsTheSelectionWhereTheImageDoes) {
  const ExportConfig cfg;
  const auto g = geometryFor(cfg, {100, 60}, {50, 20});
  const std::vector<AfterRotationCase> cases = {
      {0, {125, 70}, {64, 64}},  {0, {100, 60}, {5, 40}},  {0, {150, 80}, {122, 87}},
      {90, {125, 70}, {64, 64}}, {90, {100, 60}, {87, 5}}, {90, {150, 80}, {40, 122}},
      {45, {125, 70}, {64, 64}}, {45, {100, 60}, {39, 6}}, {45, {150, 80}, {88, 121}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mapTruncated(ExportRows::resizeMatrix(cfg, c.angle, g), c.q), c.expected)
        << c.angle << " " << c.q.x << "," << c.q.y;
}

TEST(ExportRows, ResizeMatrixWithUnequalMarginsAndZeroWidth) {
  // All margin on the right: the cut is centred on the margin rectangle, so
  // the selection's centre lands left of the output's centre.
  ExportConfig cfg;
  cfg.outputMargins[0] = 0;  // top
  cfg.outputMargins[1] = 0;  // left
  cfg.outputMargins[2] = 0;  // bottom
  cfg.outputMargins[3] = 1;  // right
  const auto g = geometryFor(cfg, {100, 60}, {50, 20});
  ASSERT_EQ(std::get<0>(g.cutRect), glm::vec2(100, 20));
  ASSERT_EQ(std::get<1>(g.cutRect), glm::vec2(100, 100));
  // (c - t) * 128 / 100 = (25, 50) * 1.28
  EXPECT_EQ(mapTruncated(ExportRows::resizeMatrix(cfg, 0, g), {125, 70}), glm::ivec2(32, 64));
  // The top-left corner lies 0 and 40 from the cut's corner; times 1.28 that is (0, 51.2), which
  // truncates to 51.
  EXPECT_EQ(mapTruncated(ExportRows::resizeMatrix(cfg, 0, g), {100, 60}), glm::ivec2(0, 51));

  // A selection of zero width still has a cut of positive width: it scales.
  const ExportConfig def;
  const auto thin = geometryFor(def, {100, 60}, {0, 20});
  ASSERT_GT(std::get<1>(thin.cutRect).x, 0.0f);
  const float f = 128.0f / std::get<1>(thin.cutRect).x;
  // x = 100 is the thin selection's centre, so it maps to 64. y = 50 is 20 above the centre 70, so
  // it lands 20·f above 64.
  EXPECT_EQ(mapTruncated(ExportRows::resizeMatrix(def, 0, thin), {100, 50}),
            glm::ivec2(64, ExportRows::truncate(64.0f - 20.0f * f)));
}

// Cell order: input name, copied name, image size, three label cells, then selection, margin
// rectangle, cut and rotation centre as truncated integers, then the point list. The cut row
// matches geometryFor's example: (97.5,42.5) prints as 97;42.
TEST(ExportRows, CutsBaseCells) {
  ExportConfig cfg;
  const LabelToId ids{{"kot", 0}};
  const auto g = geometryFor(cfg, {100, 60}, {50, 20});
  EXPECT_EQ(csv(ExportRows::cutsBaseCells(cfg, "dog.jpg", "dog.jpg", 400, 300, {"kot"}, ids, g,
                                          "PTRAT,0,PTVEC,0,PT,0,PTPOLY,0")),
            "dog.jpg;dog.jpg;400;300;kot;0;01;100;60;50;20;97;59;55;22;97;42;55;55;125;70;"
            "PTRAT,0,PTVEC,0,PT,0,PTPOLY,0\n");
  const auto odd = geometryFor(cfg, {10.7f, 20.2f}, {99.9f, 50.5f});
  // labelType 3 removes the three label cells. Clearing the four flags removes the margin, cut,
  // rotation-centre and point-list cells, which leaves only names, image size and the truncated
  // selection.
  cfg.labelType = 3;
  cfg.csvMarginRect = cfg.csvCutRect = cfg.csvRotationCenter = cfg.csvPointsBeforeRotation = false;
  EXPECT_EQ(csv(ExportRows::cutsBaseCells(cfg, "a.png", "", 0, 0, {}, ids, odd, "x")), "a.png;;0;0;10;20;99;50\n");
}

TEST(ExportRows, MarkRowsMatchTheirHeaders) {
  const LabelToId ids{{"kot", 0}};
  const RatioSelection two{
      {{glm::vec2(10, 20), glm::vec2(30, 40)}, {glm::vec2(50, 60), glm::vec2(70, 80)}}, Labels{"kot"}};
  ExportConfig cfg;
  // Room is kept for three distances. Two distances fill A and B and leave C's four coordinates
  // empty. Each length is √(20²+20²) = 28.284271, and the empty third length ends the row with
  // ";".
  EXPECT_EQ(csv(ExportRows::ratioRow(cfg, "dog.jpg", "dog.jpg", 400, 300, two, ids)),
            "dog.jpg;dog.jpg;kot;0;01;400;300;2;10;20;30;40;50;60;70;80;;;;;28.284271;28.284271;\n");
  cfg.csvDistanceLengths = false;
  EXPECT_EQ(csv(ExportRows::ratioRow(cfg, "dog.jpg", "", 400, 300, two, ids)),
            "dog.jpg;;kot;0;01;400;300;2;10;20;30;40;50;60;70;80;;;;\n");

  // Every row has exactly its header's width (polygons may be shorter).
  for (int labelType : {0, 1, 2, 3, 4}) {
    for (bool points : {false, true}) {
      ExportConfig c;
      c.labelType = labelType;
      c.csvDistancePoints = points;
      c.csvInputFileName = points;
      const CsvHeaders h = ExporterTask::createHeaders(c, 4);
      const auto width = [](const std::vector<CsvColumn>& l) { return ExporterTask::countEnabledColumns(l); };
      for (std::size_t n = 0; n <= 3; ++n) {
        RatioSelection r;
        for (std::size_t i = 0; i < n; ++i) std::get<0>(r).emplace_back(glm::vec2(i), glm::vec2(i + 1));
        EXPECT_EQ(width(ExportRows::ratioRow(c, "a", "b", 1, 1, r, ids)), width(std::get<1>(h))) << n;
      }
      EXPECT_EQ(width(ExportRows::pointRow(c, "a", "b", 1, 1, {glm::vec2(1), {}}, ids)), width(std::get<2>(h)));
      EXPECT_EQ(width(ExportRows::vectorRow(c, "a", "b", 1, 1, {Segment{}, {}}, ids)), width(std::get<3>(h)));
      const PolygonSelection four{{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {}};
      EXPECT_EQ(width(ExportRows::polygonRow(c, "a", "b", 1, 1, four, ids)), width(std::get<4>(h)));
      const PolygonSelection three{{{1, 1}, {2, 2}, {3, 3}}, {}};
      EXPECT_EQ(width(ExportRows::polygonRow(c, "a", "b", 1, 1, three, ids)) + 2, width(std::get<4>(h)));
    }
  }
}

}  // namespace
