/*
 * Tests ExporterTask's label helpers on small annotation maps built by marksWith and numbered.
 * createLabelAnalysis gives each label an id in order of first appearance, and its labelToId feeds
 * createLabelCombinationSet, labelsToHex and labelsToCsvText. A mark's code is a hex bitmask with
 * bit i set for label id i, so {kot, pies} with ids 0 and 1 gives 0x03, written "03". hexToLabels
 * reverses this with the idToLabel map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "export/exporter_task.h"

namespace {

// Every selection has the same corners, so only the labels differ between marks.
ImageAnnotations marksWith(std::vector<Labels> selectionLabels) {
  ImageAnnotations a;
  for (auto& l : selectionLabels) std::get<kSelections>(a).emplace_back(glm::vec2(0), glm::vec2(1), l);
  return a;
}

// Gives labels "l0" to "l(n-1)" the ids 0 to n-1, standing for a job with n labels.
LabelToId numbered(int n) {
  LabelToId m;
  for (int i = 0; i < n; ++i) m["l" + std::to_string(i)] = i;
  return m;
}

TEST(ExportLabels, IdsFollowFirstAppearanceInPathAndMarkOrder) {
  ETMap map;
  // "b" sorts after "a": its labels come second even if inserted first.
  ImageAnnotations b = marksWith({{"ptak"}});
  ImageAnnotations a = marksWith({{"kot", "pies"}, {"kot"}});
  std::get<kPoints>(a).emplace_back(glm::vec2(1), Labels{"wilk"});
  // "Kot" differs from "kot" only in case, yet the test expects it to get its own id.
  std::get<kRatios>(a).emplace_back(std::vector<Segment>{}, Labels{"Kot"});
  map["/img/b.png"] = b;
  map["/img/a.png"] = a;
  const auto [labelToId, idToLabel] = ExporterTask::createLabelAnalysis(map);
  // selections, then ratios, vectors, points, polygons
  EXPECT_EQ(labelToId.at("kot"), 0);
  EXPECT_EQ(labelToId.at("pies"), 1);
  EXPECT_EQ(labelToId.at("Kot"), 2);
  EXPECT_EQ(labelToId.at("wilk"), 3);
  EXPECT_EQ(labelToId.at("ptak"), 4);
  ASSERT_EQ(idToLabel.size(), 5u);
  for (const auto& [label, id] : labelToId) EXPECT_EQ(idToLabel.at(id), label);

  const auto set = ExporterTask::createLabelCombinationSet(map, labelToId);
  // {kot,pies}=03, {kot}=01, {Kot}=04, {wilk}=08, {ptak}=10
  EXPECT_EQ(set, (LabelCombinationSet{"03", "01", "04", "08", "10"}));
}

// A mark with no labels sets no bits and still adds "00" to the set.
TEST(ExportLabels, UnlabelledMarkGivesZeroCode) {
  ETMap map;
  map["/x.png"] = marksWith({{}, {"kot"}});
  const auto analysis = ExporterTask::createLabelAnalysis(map);
  EXPECT_EQ(ExporterTask::createLabelCombinationSet(map, std::get<0>(analysis)),
            (LabelCombinationSet{"00", "01"}));
}

struct HexCase {
  int labelsInJob;
  std::vector<int> ids;
  const char* code;
};

TEST(ExportLabels, HexCodes) {
  // The cases show the code's width growing with the job's labels: one byte for 3, two for 8 or 9,
  // three for 20. The repeated id in {2, 2} sets bit 2 once, giving "04".
  const std::vector<HexCase> cases = {
      {3, {0, 2}, "05"}, {3, {1}, "02"},        {3, {}, "00"},        {8, {8 - 1}, "0080"},
      {9, {8}, "0100"},  {20, {19}, "080000"}, {20, {0, 9}, "000201"}, {3, {2, 2}, "04"},
  };
  for (const auto& c : cases) {
    const LabelToId m = numbered(c.labelsInJob);
    Labels labels;
    for (int id : c.ids) labels.push_back("l" + std::to_string(id));
    EXPECT_EQ(ExporterTask::labelsToHex(labels, m), c.code) << c.labelsInJob;
  }
  // 8 labels already take two bytes.
  EXPECT_EQ(ExporterTask::labelsToHex({}, numbered(8)), "0000");
}

// The mode picks the form: 0 gives names in mark order, 1 gives ids, 2 gives the hex code and 3
// gives empty text.
TEST(ExportLabels, CsvForms) {
  const LabelToId m{{"kot", 0}, {"pies", 1}, {"ptak", 2}};
  const Labels mark{"ptak", "kot"};
  EXPECT_EQ(ExporterTask::labelsToCsvText(0, mark, m), "ptak,kot");
  EXPECT_EQ(ExporterTask::labelsToCsvText(1, mark, m), "2,0");
  EXPECT_EQ(ExporterTask::labelsToCsvText(2, mark, m), "05");
  EXPECT_EQ(ExporterTask::labelsToCsvText(3, mark, m), "");
  EXPECT_EQ(ExporterTask::labelsToCsvText(0, {}, m), "");
  EXPECT_EQ(ExporterTask::labelsToCsvText(1, {}, m), "");
  EXPECT_EQ(ExporterTask::labelsToCsvText(2, {}, m), "00");
}

TEST(ExportLabels, HexRoundTrip) {
  const IdToLabel names{{0, "kot"}, {2, "ptak"}};
  // 0x05 has bits 0 and 2 set, which name kot and ptak, in ascending id order.
  EXPECT_EQ(ExporterTask::hexToLabels("05", names), (std::vector<std::string>{"kot", "ptak"}));
  EXPECT_TRUE(ExporterTask::hexToLabels("00", names).empty());

  // The fixed seed makes each trial repeatable. Shuffling the input while expecting ascending ids
  // checks that the code ignores input order. The sizes 7, 8 and 9 span a byte boundary.
  std::mt19937 rng(7);
  for (int n : {1, 7, 8, 9, 20, 33}) {
    LabelToId m = numbered(n);
    IdToLabel inverse;
    for (const auto& [l, id] : m) inverse[id] = l;
    for (int trial = 0; trial < 20; ++trial) {
      Labels subset;
      std::vector<int> ids;
      for (int id = 0; id < n; ++id)
        if (rng() % 3 == 0) ids.push_back(id);
      std::vector<int> shuffled = ids;
      std::shuffle(shuffled.begin(), shuffled.end(), rng);
      for (int id : shuffled) subset.push_back("l" + std::to_string(id));
      std::vector<std::string> expected;
      for (int id : ids) expected.push_back("l" + std::to_string(id));
      EXPECT_EQ(ExporterTask::hexToLabels(ExporterTask::labelsToHex(subset, m), inverse), expected);
    }
  }
}

}  // namespace
