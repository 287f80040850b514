#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "model/binary_format.h"
#include "model/log.h"
#include "model/text.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------- helpers

std::string hex(const char* text) {
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

std::string count(std::uint64_t n) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i, n >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(n & 0xFF);
  return out;
}

std::string text(const std::string& s) { return count(s.size()) + s; }

std::string int32(std::int32_t v) { return count(static_cast<std::uint32_t>(v)).substr(4); }

std::string float32(float v) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &v, 4);
  return out;
}

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    Log::setSink([this](LogStream, std::string_view line) { lines.emplace_back(line); });
  }
  ~LogCapture() { Log::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

struct TempDir {
  fs::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() /
           ("velmora-pf-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string saved(const Document& doc) {
  std::ostringstream out;
  EXPECT_TRUE(BinaryFormat::saveToStream(out, doc));
  return out.str();
}

void setPrefix(ExportConfig& cfg, const std::string& prefix) {
  std::memset(cfg.outputPrefix, 0, sizeof cfg.outputPrefix);
  std::memcpy(cfg.outputPrefix, prefix.data(), prefix.size());
}

// The project of one image /img/a.png (1234 zero bytes) with one selection at
// (10, 20) of size (30, 40) labelled "kot", default settings with the prefix
// "abc" and no directories: 487 bytes.
const std::string kExample = hex(
    "0F AD E0 07 00 02 00 00 00 00 00 00 00 02 00 00 "
    "00 00 00 00 00 01 00 00 00 00 00 00 00 0A 2F 69 "
    "6D 67 2F 61 2E 70 6E 67 00 00 00 00 00 00 00 02 "
    "00 00 00 00 00 00 00 06 00 00 00 00 00 00 00 04 "
    "2F 69 6D 67 00 00 00 00 00 00 00 03 69 6D 67 00 "
    "00 00 00 00 00 00 09 69 6D 67 2F 61 2E 70 6E 67 "
    "00 00 00 00 00 00 00 05 61 2E 70 6E 67 00 00 00 "
    "00 00 00 04 D2 00 00 00 00 00 00 00 40 E1 AC C0 "
    "B1 0C 92 C2 89 5F C9 16 FC 8F EE AD 86 9E 04 31 "
    "5E 5E 6E 27 9F 8E 61 B3 44 54 51 03 B4 C9 FF 80 "
    "8C 9C A2 12 1D 1B 01 38 79 07 13 64 F6 77 DA 12 "
    "8C AE BA 89 BF 91 8E C2 79 1E 5E D0 94 00 00 00 "
    "00 00 00 00 06 00 00 00 00 00 00 00 01 00 00 00 "
    "00 00 00 00 03 00 00 00 00 00 00 00 02 00 00 20 "
    "41 00 00 A0 41 00 00 00 00 00 00 00 02 00 00 F0 "
    "41 00 00 20 42 00 00 00 00 00 00 00 01 00 00 00 "
    "00 00 00 00 03 6B 6F 74 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 80 00 00 00 80 CD CC 4C 3D CD CC 4C 3D "
    "CD CC 4C 3D CD CC 4C 3D 01 00 00 00 01 01 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 64 00 00 "
    "00 00 14 00 00 00 0A 01 01 CD CC CC 3D 01 01 0A "
    "D7 23 3C 01 00 00 00 00 01 00 00 00 01 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 "
    "00 00 00 00 00 04 00 00 00 02 00 00 00 00 01 61 "
    "62 63 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 "
    "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
    "01 01 01 00 00 00 01 ");

// The example with other path texts: the bytes that depend on where the image
// lies are replaced, everything else is taken from the example as it stands.
std::string exampleWith(const std::string& key, const std::string& originalDir,
                        const std::string& relativeDir, const std::string& relativePath) {
  return kExample.substr(0, 22) + text(key) + kExample.substr(40, 16) + text(originalDir) +
         text(relativeDir) + text(relativePath) + kExample.substr(96);
}

Document exampleDocument(const fs::path& key) {
  Document doc;
  ImageAnnotations marks;
  std::get<kSelections>(marks).push_back(Selection{{10, 20}, {30, 40}, {"kot"}});
  std::get<0>(doc).emplace(key, marks);
  setPrefix(std::get<1>(doc), "abc");
  return doc;
}

// ------------------------------------------------------------ writing

TEST(ProjectFileSave, WorkedExampleByteForByte) {
  ASSERT_EQ(kExample.size(), 487u);
  ASSERT_EQ(exampleWith("/img/a.png", "/img", "img", "img/a.png"), kExample);

  TempDir tmp;
  const fs::path image = tmp.path / "a.png";
  writeFile(image, std::string(1234, '\0'));
  const FileInfo hashed = makeFileInfo(image);

  // The texts of /img/a.png (lexical; the file need not exist) with the
  // size and digest of the same bytes.
  LogCapture log;
  FileInfo info = makeFileInfo("/img/a.png");
  std::get<kSizeOfFile>(info) = std::get<kSizeOfFile>(hashed);
  std::get<kSha512>(info) = std::get<kSha512>(hashed);

  std::ostringstream out;
  ASSERT_TRUE(BinaryFormat::saveToStream(out, exampleDocument("/img/a.png"), {info}));
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), kExample.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(kExample[i])) << "at byte " << i;
}

TEST(ProjectFileSave, HashesTheImagesItWrites) {
  TempDir tmp;
  const fs::path image = tmp.path / "img" / "a.png";
  writeFile(image, std::string(1234, '\0'));
  const std::string dir = pathBytes(image.parent_path());
  const std::string expected =
      exampleWith(pathBytes(image), dir, "img", pathBytes(image.relative_path()));
  EXPECT_EQ(saved(exampleDocument(image)), expected);
}

TEST(ProjectFileSave, MissingImageIsStoredWithoutDigestAndLogged) {
  TempDir tmp;
  const fs::path image = tmp.path / "gone.png";
  LogCapture log;
  const std::string bytes = saved(exampleDocument(image));
  // Size 0 and an empty digest where the example has 1234 and 64 bytes.
  const std::string dir = pathBytes(tmp.path);
  std::string expected = kExample.substr(0, 22) + text(pathBytes(image)) + kExample.substr(40, 16) +
                         text(dir) + text(pathBytes(tmp.path.filename())) +
                         text(pathBytes(image.relative_path())) + text("gone.png") + count(0) + count(0) +
                         kExample.substr(189);
  EXPECT_EQ(bytes, expected);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("gone.png"), std::string::npos) << log.lines[0];
}

TEST(ProjectFileSave, EmptyProjectAndSettingsRecord) {
  Document doc;
  setPrefix(std::get<1>(doc), "abc");
  const std::string bytes = saved(doc);
  EXPECT_EQ(bytes, kExample.substr(0, 14) + count(0) + kExample.substr(304));
  EXPECT_EQ(bytes.size(), 205u);

  // Every settings member in its place: distinct values and two directories.
  ExportConfig& c = std::get<1>(doc);
  c.outputResolution[0] = 640;
  c.outputResolution[1] = -480;
  c.augmentationRepeat = 3;
  c.rectangleColor[2] = 0.5f;
  c.anglesRepeat = 7;
  c.anglesCount = 9;
  c.angleOffset = 1.5;
  c.yoloRectSource = 3;
  c.csvDistanceLengths = false;
  c.currentInputDirectory = "/in";
  c.currentOutputDirectory = "/out/x";
  const std::string record = saved(doc).substr(22);
  EXPECT_EQ(record.size(), 183u + 3 + 6);
  EXPECT_EQ(record.substr(0, 8), int32(640) + int32(-480));
  EXPECT_EQ(record.substr(25, 4), int32(3));
  EXPECT_EQ(record.substr(38, 4), float32(0.5f));
  EXPECT_EQ(record.substr(69, 8), int32(7) + int32(9));
  EXPECT_EQ(record.substr(85, 8), hex("00 00 00 00 00 00 F8 3F"));
  EXPECT_EQ(record.substr(143, 11), text("/in"));
  EXPECT_EQ(record.substr(154, 14), text("/out/x"));
  EXPECT_EQ(record.substr(168, 20), std::string(14, '\1') + std::string(1, '\0') + std::string(5, '\1'));
  EXPECT_EQ(record.substr(188), int32(3));
}

TEST(ProjectFileSave, SameProjectGivesSameBytes) {
  Document a;
  Document b;
  const std::vector<std::string> names = {"b.png", "a.png", "c/z.png", "c.png", "ä.png", "A.png"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    ImageAnnotations marks;
    std::get<kPoints>(marks).push_back(PointSelection{{float(i), 1}, {names[i]}});
    std::get<0>(a).emplace(fs::path("/nowhere") / names[i], marks);
  }
  for (std::size_t i = names.size(); i-- > 0;) {
    ImageAnnotations marks;
    std::get<kPoints>(marks).push_back(PointSelection{{float(i), 1}, {names[i]}});
    std::get<0>(b).emplace(fs::path("/nowhere") / names[i], marks);
  }
  LogCapture log;
  const std::string bytes = saved(a);
  EXPECT_EQ(bytes, saved(b));
  // Written in byte order of the paths.
  std::vector<std::size_t> at;
  for (const char* n : {"/nowhere/A.png", "/nowhere/a.png", "/nowhere/b.png", "/nowhere/c.png",
                        "/nowhere/c/z.png", "/nowhere/\xC3\xA4.png"})
    at.push_back(bytes.find(text(n)));
  for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

TEST(ProjectFileSave, FailedStreamIsReported) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(BinaryFormat::saveToStream(out, Document{}));
}

// ------------------------------------------------------- saving a file

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ProjectFileSave, FileGetsTheStreamBytesAndReplacesTheOldOne) {
  TempDir tmp;
  const fs::path target = tmp.path / "p.orv";
  writeFile(target, "old project");
  LogCapture log;
  const Document doc = exampleDocument(tmp.path / "missing.png");
  ASSERT_TRUE(BinaryFormat::saveToFile(target, doc));
  EXPECT_EQ(readFile(target), saved(doc));
  EXPECT_EQ(entries(tmp.path), std::vector<fs::path>{"p.orv"});
}

TEST(ProjectFileSave, DirectoryInPlaceOfTheFileFailsCleanly) {
  TempDir tmp;
  const fs::path target = tmp.path / "p.orv";
  writeFile(target / "inside.txt", "keep me");
  LogCapture log;
  EXPECT_FALSE(BinaryFormat::saveToFile(target, exampleDocument(tmp.path / "missing.png")));
  EXPECT_EQ(readFile(target / "inside.txt"), "keep me");
  EXPECT_EQ(entries(tmp.path), std::vector<fs::path>{"p.orv"});
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines.back().find("saveToFile failed"), std::string::npos) << log.lines.back();

  // A folder that does not exist cannot take the temporary file either.
  EXPECT_FALSE(BinaryFormat::saveToFile(tmp.path / "no" / "p.orv", Document{}));
}

// A file-size limit makes the write itself fail (root ignores permissions):
// the project already there must survive and no temporary may be left.
TEST(ProjectFileSave, WriteFailureKeepsTheOldFile) {
  TempDir tmp;
  const fs::path target = tmp.path / "p.orv";
  const std::string old(300, 'x');
  writeFile(target, old);

  Document doc;
  for (int i = 0; i < 50; ++i) {
    ImageAnnotations marks;
    std::get<kSelections>(marks).resize(20);
    std::get<0>(doc).emplace(tmp.path / ("img" + std::to_string(i) + ".png"), marks);
  }
  LogCapture log;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = BinaryFormat::saveToFile(target, doc);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(readFile(target), old);
  EXPECT_EQ(entries(tmp.path), std::vector<fs::path>{"p.orv"});
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines.back().find("write failed"), std::string::npos) << log.lines.back();
}

}  // namespace
