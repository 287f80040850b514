#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/merge.h"

namespace {

Selection rect(float x, Labels labels = {}) { return {{x, x}, {10, 10}, std::move(labels)}; }
PointSelection pt(float x, float y) { return {{x, y}, {}}; }

ImageAnnotations withSelections(std::vector<Selection> s) {
  ImageAnnotations a;
  std::get<kSelections>(a) = std::move(s);
  return a;
}
ImageAnnotations withPoints(std::vector<PointSelection> p) {
  ImageAnnotations a;
  std::get<kPoints>(a) = std::move(p);
  return a;
}

TEST(Merge, ListsAppendOnlyMissingItemsInSourceOrder) {
  struct Case {
    std::vector<PointSelection> dst, src, expected;
  };
  const Case cases[] = {
      {{pt(1, 3), pt(2, 2), pt(3, 1)},
       {pt(11, 3), pt(12, 2), pt(13, 1)},
       {pt(1, 3), pt(2, 2), pt(3, 1), pt(11, 3), pt(12, 2), pt(13, 1)}},
      {{pt(1, 0), pt(2, 0)}, {pt(2, 0), pt(3, 0), pt(4, 0)}, {pt(1, 0), pt(2, 0), pt(3, 0), pt(4, 0)}},
      {{pt(1, 0), pt(2, 0), pt(3, 0), pt(4, 0)}, {pt(2, 0), pt(3, 0), pt(4, 0)}, {pt(1, 0), pt(2, 0), pt(3, 0), pt(4, 0)}},
      {{pt(1, 0)}, {}, {pt(1, 0)}},
      {{}, {pt(5, 0), pt(5, 0)}, {pt(5, 0)}},                    // a repeat in the source is added once
      {{pt(5, 0), pt(5, 0)}, {pt(5, 0)}, {pt(5, 0), pt(5, 0)}},  // repeats already held stay
  };
  for (const auto& c : cases) {
    auto dst = c.dst;
    Merger<std::vector<PointSelection>>(dst, c.src).merge();
    EXPECT_EQ(dst, c.expected);
  }
}

TEST(Merge, MapsByKeyWithoutLosingAnything) {
  ETMap dst{{"/i/A.png", withSelections({rect(1)})}};
  ETMap src{{"/i/A.png", withSelections({rect(1), rect(2)})}, {"/i/B.png", withPoints({pt(7, 7)})}};
  EXPECT_TRUE(mergeAnnotatedFiles(dst, src));
  ASSERT_EQ(dst.size(), 2u);
  EXPECT_EQ(std::get<kSelections>(dst["/i/A.png"]), (std::vector<Selection>{rect(1), rect(2)}));
  EXPECT_EQ(dst["/i/B.png"], src["/i/B.png"]);

  // Merging again, or an equal map, changes nothing.
  const ETMap before = dst;
  mergeAnnotatedFiles(dst, src);
  EXPECT_EQ(dst, before);
  ETMap copy = dst;
  mergeAnnotatedFiles(copy, dst);
  EXPECT_EQ(copy, before);

  // Into an empty map: a copy, repeats inside lists kept as they are.
  ETMap empty;
  ETMap withRepeats{{"/i/C.png", withSelections({rect(3), rect(3)})}};
  mergeAnnotatedFiles(empty, withRepeats);
  EXPECT_EQ(empty, withRepeats);
}

TEST(Merge, LabelsAreOrderSensitiveAndNeverEdited) {
  ETMap dst{{"/a.png", withSelections({rect(1, {"kot"})})}};
  ETMap src{{"/a.png", withSelections({rect(1, {"kot", "pies"}), rect(1, {"pies", "kot"})})}};
  mergeAnnotatedFiles(dst, src);
  EXPECT_EQ(std::get<kSelections>(dst["/a.png"]),
            (std::vector<Selection>{rect(1, {"kot"}), rect(1, {"kot", "pies"}), rect(1, {"pies", "kot"})}));
}

TEST(Merge, CopiedFileNameOfDestinationStays) {
  ImageAnnotations a = withSelections({rect(1)});
  ImageAnnotations b = withSelections({rect(2)});
  std::get<kCopiedFileName>(b) = "x.png";
  ETMap dst{{"/a.png", a}}, src{{"/a.png", b}};
  mergeAnnotatedFiles(dst, src);
  EXPECT_EQ(std::get<kCopiedFileName>(dst["/a.png"]), "");
  EXPECT_EQ(std::get<kSelections>(dst["/a.png"]).size(), 2u);
}

// A merged image takes the file identity the source knows (a load has just
// found the file by it) and otherwise keeps its own; its marks merge as ever.
TEST(Merge, IdentityComesFromTheSourceWhenItKnowsOne) {
  const FileIdentity known{3, std::vector<unsigned char>(64, 0xAB)};
  const FileIdentity other{5, std::vector<unsigned char>(64, 0xCD)};
  const FileIdentity none;
  struct Case {
    const char* what;
    FileIdentity destination, source, expected;
  };
  const Case cases[] = {
      {"the destination knows none", none, known, known},
      {"the source knows none", known, none, known},
      {"both know one", other, known, known},
      {"neither knows one", none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same marks on both sides, so nothing but the identity could change.
    ETMap dst{{"/a.png", AnnotatedImage(withSelections({rect(1)}), c.destination)}};
    const ETMap src{{"/a.png", AnnotatedImage(withSelections({rect(1)}), c.source)},
                    {"/b.png", AnnotatedImage(withPoints({pt(1, 1)}), c.source)}};
    mergeAnnotatedFiles(dst, src);
    EXPECT_EQ(dst.at("/a.png").identity, c.expected);
    EXPECT_EQ(std::get<kSelections>(dst.at("/a.png")), std::vector<Selection>{rect(1)});
    EXPECT_EQ(dst.at("/b.png").identity, c.source);  // a new image is copied whole
  }
}

TEST(Merge, NestedListsAndNaN) {
  RatioSelection r1{{Segment{{0, 0}, {1, 1}}, Segment{{2, 2}, {3, 3}}}, {"a"}};
  RatioSelection r2{{Segment{{0, 0}, {1, 1}}}, {"a"}};
  std::vector<RatioSelection> dst{r1};
  Merger<std::vector<RatioSelection>>(dst, std::vector<RatioSelection>{r2, r1}).merge();
  EXPECT_EQ(dst, (std::vector<RatioSelection>{r1, r2}));

  // A mark holding NaN never equals itself, so it is appended again.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<PointSelection> withNan{pt(nan, 0)};
  Merger<std::vector<PointSelection>>(withNan, std::vector<PointSelection>{pt(nan, 0)}).merge();
  EXPECT_EQ(withNan.size(), 2u);
}

}  // namespace
