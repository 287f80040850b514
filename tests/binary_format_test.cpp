#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "model/binary_format.h"
#include "model/text.h"
#include "support/byte_strings.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/output_prefix.h"
#include "support/own_tmpfs.h"
#include "support/file_kinds.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------- helpers

std::string int32(std::int32_t v) { return count(static_cast<std::uint32_t>(v)).substr(4); }

std::string float32(float v) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &v, 4);
  return out;
}

std::string saved(const Document& doc) {
  std::ostringstream out;
  EXPECT_TRUE(BinaryFormat::saveToStream(out, doc));
  return out.str();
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

const char* const kZeroDigestHex =
    "e1acc0b10c92c2895fc916fc8feead869e04315e5e6e279f8e61b344545103b4"
    "c9ff808c9ca2121d1b013879071364f677da128caeba89bf918ec2791e5ed094";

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

// A valid project of two images: /img/a.png as in the example, and
// /img/b.png without marks, stored without a digest (it was missing when
// saved). With the image count lowered by one, b's record and the first bytes
// of the real settings read as a settings record whose every value passes.
std::string twoImageProject() {
  Document doc = exampleDocument("/img/a.png");
  std::get<0>(doc).emplace("/img/b.png", ImageAnnotations{});
  const FileInfo a{"/img", "img", "img/a.png", "a.png", 1234, std::vector<unsigned char>(64, 7)};
  const FileInfo b{"/img", "img", "img/b.png", "b.png", 0, {}};
  return BinaryFormat::encodeProject(doc, {a, b});
}

// ------------------------------------------------------------ writing

TEST(ProjectFileSave, WorkedExampleByteForByte) {
  ASSERT_EQ(kExample.size(), 487u);
  ASSERT_EQ(exampleWith("/img/a.png", "/img", "img", "img/a.png"), kExample);

  TempDir tmp;
  const fs::path image = tmp.path() / "a.png";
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
  const fs::path image = tmp.path() / "img" / "a.png";
  writeFile(image, std::string(1234, '\0'));
  const std::string dir = pathBytes(image.parent_path());
  const std::string expected =
      exampleWith(pathBytes(image), dir, "img", pathBytes(image.relative_path()));
  EXPECT_EQ(saved(exampleDocument(image)), expected);
}

TEST(ProjectFileSave, MissingImageIsStoredWithoutDigestAndLogged) {
  TempDir tmp;
  const fs::path image = tmp.path() / "gone.png";
  LogCapture log;
  const std::string bytes = saved(exampleDocument(image));
  // Size 0 and an empty digest where the example has 1234 and 64 bytes.
  const std::string dir = pathBytes(tmp.path());
  std::string expected = kExample.substr(0, 22) + text(pathBytes(image)) + kExample.substr(40, 16) +
                         text(dir) + text(pathBytes(tmp.path().filename())) +
                         text(pathBytes(image.relative_path())) + text("gone.png") + count(0) + count(0) +
                         kExample.substr(189);
  EXPECT_EQ(bytes, expected);
  const auto lines = log.allLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("gone.png"), std::string::npos) << lines[0];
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

TEST(ProjectFileSave, FileGetsTheStreamBytesAndReplacesTheOldOne) {
  TempDir tmp;
  const fs::path target = tmp.path() / "p.orv";
  writeFile(target, "old project");
  LogCapture log;
  const Document doc = exampleDocument(tmp.path() / "missing.png");
  ASSERT_TRUE(BinaryFormat::saveToFile(target, doc));
  EXPECT_EQ(readFile(target), saved(doc));
  EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{"p.orv"});
}

TEST(ProjectFileSave, DirectoryInPlaceOfTheFileFailsCleanly) {
  TempDir tmp;
  const fs::path target = tmp.path() / "p.orv";
  writeFile(target / "inside.txt", "keep me");
  LogCapture log;
  EXPECT_FALSE(BinaryFormat::saveToFile(target, exampleDocument(tmp.path() / "missing.png")));
  EXPECT_EQ(readFile(target / "inside.txt"), "keep me");
  EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{"p.orv"});
  const auto lines = log.allLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("saveToFile failed"), std::string::npos) << lines.back();

  // A folder that does not exist cannot take the temporary file either.
  EXPECT_FALSE(BinaryFormat::saveToFile(tmp.path() / "no" / "p.orv", Document{}));
}

// A file-size limit makes the write itself fail (root ignores permissions):
// the project already there must survive and no temporary may be left.
TEST(ProjectFileSave, WriteFailureKeepsTheOldFile) {
  TempDir tmp;
  const fs::path target = tmp.path() / "p.orv";
  const std::string old(300, 'x');
  writeFile(target, old);

  Document doc;
  for (int i = 0; i < 50; ++i) {
    ImageAnnotations marks;
    std::get<kSelections>(marks).resize(20);
    std::get<0>(doc).emplace(tmp.path() / ("img" + std::to_string(i) + ".png"), marks);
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
  EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{"p.orv"});
  const auto lines = log.allLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with(": write failed: File too large")) << lines.back();
}


// A save killed while it writes (here by its file-size limit, as kill -9 or
// a power cut would) leaves its temporary beside the project, which stays
// whole. The next save into that folder removes what such saves left, and
// nothing else: not its own process's, not one a running instance of the
// program may still be writing, not what only looks alike.
TEST(ProjectFileSave, LeftoversOfKilledSavesAreRemovedByTheNextSave) {
  TempDir tmp;
  const fs::path target = tmp.path() / "p.orv";
  writeFile(target, "old project");
  Document doc;
  std::get<1>(doc).currentInputDirectory = std::string(5000, 'd');  // makes the file long

  const pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_DFL);
    BinaryFormat::saveToFile(target, doc);
    ::_exit(3);  // not killed: the test cannot show what it is about
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  const std::vector<fs::path> left = namesIn(tmp.path());
  ASSERT_EQ(left.size(), 2u);
  const fs::path leftover = left[0];
  ASSERT_EQ(leftover.string().rfind(".velmora-" + std::to_string(killed) + "-", 0), 0u) << leftover;
  EXPECT_EQ(readFile(target), "old project");

  // A live process of this program, waiting on a pipe until the test ends.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::close(pipeFds[1]);
    char c;
    while (::read(pipeFds[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(pipeFds[0]);
  const auto name = [](long pid, int n) {
    return ".velmora-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
  };
  const std::vector<std::string> kept = {
      name(::getpid(), 7),    // a save of this process, maybe running now
      name(running, 2),       // one of another running instance
      ".velmora-x-1.tmp", ".velmora-12-.tmp", ".velmora-" + std::to_string(killed) + "-1.tmp.bak",
      "a.velmora-" + std::to_string(killed) + "-1.tmp", "notes.txt",
  };
  for (const std::string& n : kept) writeFile(tmp.path() / n, "keep");
  // Of a process that ended, and of a process id now held by another program
  // (the first process of the system is never this test).
  const std::vector<std::string> removed = {name(killed, 5), name(1, 3)};
  for (const std::string& n : removed) writeFile(tmp.path() / n, "stale");
  fs::create_directories(tmp.path() / name(killed, 9));  // not a file a save makes

  LogCapture log;
  ASSERT_TRUE(BinaryFormat::saveToFile(target, doc));
  ::close(pipeFds[1]);
  ASSERT_EQ(::waitpid(running, &status, 0), running);

  std::vector<fs::path> expected = {"p.orv", name(killed, 9)};
  for (const std::string& n : kept) expected.push_back(n);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(tmp.path()), expected);
  EXPECT_EQ(readFile(target), saved(doc));
  const std::string said = "BinaryFormat::saveToFile removed what a save that never ended left: ";
  EXPECT_EQ(log.countPrefix(said), 3u);
  EXPECT_TRUE(log.has(said + (tmp.path() / leftover).string())) << ::testing::PrintToString(log.allLines());
}

// The temporary file does not borrow the target's name: a name as long as
// the file system allows still saves.
TEST(ProjectFileSave, LongestNameStillSaves) {
  TempDir tmp;
  for (std::size_t length : {249u, 255u}) {
    const fs::path target = tmp.path() / (std::string(length - 4, 'p') + ".orv");
    LogCapture log;
    const Document doc = exampleDocument(tmp.path() / "missing.png");
    ASSERT_TRUE(BinaryFormat::saveToFile(target, doc)) << length;
    EXPECT_EQ(readFile(target), saved(doc));
    EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{target.filename()});
    fs::remove(target);
  }
}

// A project kept behind a symbolic link (in a shared folder, on another
// disk): the save writes the file the link names, through a temporary beside
// that file, and the link stays a link. A link that names no file yet gets
// one where it points; where that cannot be, the save is refused and says
// why, and the link is left as it was.
TEST(ProjectFileSave, ASaveThroughALinkWritesTheFileItNames) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home", shared = tmp.path() / "shared";
  fs::create_directories(home);
  fs::create_directories(shared);
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // in home: name, what it holds
    fs::path written;                                  // the file the save writes; empty: refused
    std::string failure = {};                          // the end of the refusal's line
  };
  const Case cases[] = {
      {"a link into another folder", {{"a.orv", "../shared/a.orv"}}, shared / "a.orv"},
      {"an absolute link", {{"b.orv", shared / "b.orv"}}, shared / "b.orv"},
      {"a chain of links", {{"c.orv", "c2.orv"}, {"c2.orv", "../shared/c.orv"}}, shared / "c.orv"},
      {"a link that names no file yet", {{"d.orv", "../shared/new.orv"}}, shared / "new.orv"},
      {"a link into a folder that does not exist",
       {{"e.orv", "../nowhere/e.orv"}},
       {},
       " (a link to " + (home / "../nowhere/e.orv").string() +
           "): cannot create a temporary file beside it: No such file or directory"},
      {"a link to itself", {{"f.orv", "f.orv"}}, {}, ": cannot follow its link: Too many levels of symbolic links"},
  };
  const Document doc = exampleDocument(tmp.path() / "missing.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, to] : c.links) fs::create_symlink(to, home / name);
    const fs::path link = home / c.links.front().first;
    const bool existed = !c.written.empty() && c.written.filename() != "new.orv";
    if (existed) writeFile(c.written, "old project");
    const auto homeBefore = namesIn(home), sharedBefore = namesIn(shared);
    LogCapture log;
    EXPECT_EQ(BinaryFormat::saveToFile(link, doc), !c.written.empty());
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(home / name)) << name;
      EXPECT_EQ(fs::read_symlink(home / name), to) << name;
    }
    EXPECT_EQ(namesIn(home), homeBefore) << "nothing but the links there";
    if (c.written.empty()) {
      EXPECT_EQ(namesIn(shared), sharedBefore);
      EXPECT_EQ(log.matching({"BinaryFormat::"}),
                std::vector<std::string>{"BinaryFormat::saveToFile failed: " + link.string() + c.failure});
    } else {
      EXPECT_EQ(readFile(c.written), saved(doc));
      auto expected = sharedBefore;
      if (!existed) expected.push_back(c.written.filename());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(namesIn(shared), expected) << "no temporary left";
      EXPECT_TRUE(log.matching({"BinaryFormat::"}).empty()) << ::testing::PrintToString(log.allLines());
    }
  }
}

// A link to a file on another file system: the temporary is made beside the
// file, on that file system, where the rename can put it in place.
TEST(ProjectFileSave, ASaveThroughALinkToAnotherFileSystemWritesThere) {
  TempDir tmp;
  const fs::path other = tmp.path() / "other", link = tmp.path() / "p.orv";
  fs::create_directories(other);
  fs::create_symlink(other / "p.orv", link);
  const Document doc = exampleDocument(tmp.path() / "missing.png");
  const fs::path result = tmp.path() / "result";
  const ChildOutcome child = runInChild([&] {
    if (!mountOwnTmpfs(other, 1 << 20)) return 77;
    writeFile(other / "p.orv", "old project");
    const bool ok = BinaryFormat::saveToFile(link, doc);
    // What the test checks, kept where the mount does not hide it.
    std::ofstream(result, std::ios::binary) << ok << ' ' << fs::is_symlink(link) << ' ' << namesIn(other).size()
                                            << '\n'
                                            << readFile(other / "p.orv");
    return 0;
  });
  if (child.code == 77) GTEST_SKIP() << "no file system of its own here";
  ASSERT_TRUE(child.exited) << ::testing::PrintToString(child.log);
  const std::string got = readFile(result);
  EXPECT_EQ(got, "1 1 1\n" + saved(doc));
  for (const std::string& line : child.log) EXPECT_EQ(line.find("BinaryFormat::"), std::string::npos) << line;
}

// ------------------------------------------------------------ reading

const std::string kLoad = "BinaryFormat::loadFromStream ";
const std::string kWindows = kLoad + "File originally created in Windows system.";
const std::string kFormat2 = kLoad + "loading version orv format 2";

bool load(const std::string& bytes, Document& doc, const fs::path& base) {
  std::istringstream in(bytes);
  return BinaryFormat::loadFromStream(in, doc, base);
}

std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

std::string float64(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);
  return out;
}

std::string prefix32(const std::string& p) { return p + std::string(32 - p.size(), '\0'); }

std::string patched(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

// A project the caller already holds; a failed load must leave it as it is.
Document heldDocument() {
  Document doc;
  ImageAnnotations marks;
  std::get<kPoints>(marks).push_back(PointSelection{{7, 8}, {"held"}});
  std::get<0>(doc).emplace("/held/h.png", marks);
  std::get<1>(doc).outputResolution[0] = 77;
  setPrefix(std::get<1>(doc), "held");
  return doc;
}

Document richDocument(const fs::path& dir) {
  Document doc;
  auto add = [&](const std::string& name, const ImageAnnotations& marks, const std::string& content) {
    writeFile(dir / name, content);
    std::get<0>(doc).emplace(dir / name, marks);
  };
  ImageAnnotations all;
  std::get<kSelections>(all) = {Selection{{1.5f, -2.25f}, {30, 40}, {"kot", "nied\xC5\xBAwied\xC5\xBA"}},
                                Selection{{0, 0}, {0, 0}, {}}};
  std::get<kRatios>(all) = {
      RatioSelection{{Segment{{1, 2}, {3, 4}}, Segment{{5, 6}, {7, 8}}}, {"ko\xC5\x84"}},
      RatioSelection{{}, {}},
      RatioSelection{{Segment{{1, 1}, {2, 2}}, Segment{{3, 3}, {4, 4}}, Segment{{5, 5}, {6, 6}},
                      Segment{{7, 7}, {8, 8}}},
                     {""}}};
  std::get<kVectors>(all) = {VectorSelection{Segment{{-1, -2}, {1e30f, 1e-30f}}, {"ptak"}}};
  std::get<kPoints>(all) = {PointSelection{{3.1f, 3.1f}, {"wilk", "pies"}}};
  std::get<kPolygons>(all) = {PolygonSelection{{{0, 0}, {10, 0}, {10, 10}}, {"pies"}},
                              PolygonSelection{{{5, 5}}, {}}};
  std::get<kCopiedFileName>(all) = "kopia \xC5\xBC.png";
  add("kot \xC5\x84.png", all, "image one");

  ImageAnnotations longLists;
  for (int i = 0; i < 1000; ++i)
    std::get<kSelections>(longLists).push_back(
        Selection{{float(i) / 3, float(-i)}, {float(i), 0.5f}, {std::to_string(i % 7)}});
  PolygonSelection big;
  for (int i = 0; i < 500; ++i) std::get<0>(big).push_back({float(i), float(i * i)});
  std::get<1>(big).push_back(std::string(5000, 'L'));
  std::get<kPolygons>(longLists).push_back(big);
  add("long.png", longLists, "image two");

  add("empty.png", ImageAnnotations{}, "image three");
  ImageAnnotations one;
  std::get<kPoints>(one).push_back(PointSelection{{1, 2}, {"\xE2\x82\xAC"}});
  add("\xFF\xFE not utf8.png", one, "image four");

  ExportConfig& c = std::get<1>(doc);
  c.outputResolution[0] = 64;
  c.outputMargins[2] = 0.25f;
  c.imageWithoutNoise = false;
  c.augmentationRepeat = 4;
  c.rectangleColor[1] = 0.5f;
  c.randomRectangleColors = true;
  c.gaussianStdDev = 2.5f;
  c.anglesRepeat = 3;
  c.anglesCount = 12;
  c.angleMode = 1;
  c.angleDeviation = 5;
  c.angleOffset = -12.125;
  c.fileIndexMode = 1;
  c.labelType = 2;
  c.reservedInt = 77;
  c.imageFormat = 1;
  c.csvCutRect = false;
  c.reservedFlag2 = false;
  c.yoloRectSource = 2;
  std::memcpy(c.outputPrefix, "proj\0junk", 9);  // the bytes after the NUL travel too
  fs::create_directories(dir / "in \xC5\x84");
  fs::create_directories(dir / "out");
  c.currentInputDirectory = dir / "in \xC5\x84";
  c.currentOutputDirectory = dir / "out";
  return doc;
}

TEST(ProjectFileLoad, WorkedExampleComesBackEqual) {
  TempDir tmp;
  const fs::path image = tmp.path() / "img" / "a.png";
  writeFile(image, std::string(1234, '\0'));
  Document doc = exampleDocument(image);
  std::memcpy(std::get<1>(doc).outputPrefix + 10, "after", 5);
  const std::string bytes = saved(doc);

  LogCapture log;
  Document loaded;
  ASSERT_TRUE(load(bytes, loaded, image.parent_path()));
  EXPECT_EQ(loaded, doc);
  EXPECT_EQ(log.allLines(), (std::vector<std::string>{kWindows, kFormat2}));
  EXPECT_EQ(saved(loaded), bytes);
}

TEST(ProjectFileLoad, EveryRecordKindRoundTrips) {
  TempDir tmp;
  const Document doc = richDocument(tmp.path());
  const std::string bytes = saved(doc);

  LogCapture log;
  Document loaded;
  ASSERT_TRUE(load(bytes, loaded, tmp.path()));
  EXPECT_EQ(std::get<1>(loaded), std::get<1>(doc));
  ASSERT_EQ(std::get<0>(loaded).size(), std::get<0>(doc).size());
  for (const auto& [path, marks] : std::get<0>(doc)) {
    ASSERT_EQ(std::get<0>(loaded).count(path), 1u) << pathToUtf8(path);
    EXPECT_EQ(std::get<0>(loaded).at(path), marks) << pathToUtf8(path);
  }
  EXPECT_EQ(saved(loaded), bytes);
  EXPECT_EQ(log.allLines(), (std::vector<std::string>{kWindows, kFormat2}));

  // Loading into a project that holds images: a found image replaces the
  // entry under its path, the others stay.
  Document held = heldDocument();
  const fs::path replaced = tmp.path() / "empty.png";
  std::get<0>(held)[replaced] = std::get<0>(held).begin()->second;
  ASSERT_TRUE(load(bytes, held, tmp.path()));
  EXPECT_EQ(std::get<0>(held).size(), std::get<0>(doc).size() + 1);
  EXPECT_EQ(std::get<0>(held).at(replaced), ImageAnnotations{});
  EXPECT_EQ(std::get<0>(held).count("/held/h.png"), 1u);
  EXPECT_EQ(std::get<1>(held), std::get<1>(doc));
}

TEST(ProjectFileLoad, FormatOneMapsItsSettings) {
  TempDir tmp;
  writeFile(tmp.path() / "a.png", std::string(1234, '\0'));
  fs::create_directories(tmp.path() / "in");
  const std::string inDir = pathBytes(tmp.path() / "in");

  std::string record = int32(300) + int32(200) + float32(0.1f) + float32(0.2f) + float32(0.3f) +
                       float32(0.4f) + byte(0) + byte(2) + float32(0.25f) + float32(0.5f) +
                       float32(0.75f) + int32(7) + byte(1) + int32(5) + int32(6) + byte(0) + byte(0) +
                       float32(0.5f) + byte(0) + byte(0) + float32(0.25f) + byte(0) + byte(1) +
                       int32(11) + int32(2) + float32(3.5f) + float64(45.25) + byte(0) + int32(1) +
                       int32(2) + int32(9) + int32(1) + byte(0) + prefix32("p1") + prefix32("zz") +
                       text(inDir) + text("/no/such/dir");
  for (int i = 0; i < 20; ++i) record += byte(i % 2);
  record += int32(3);
  ASSERT_EQ(record.size(), 207u + inDir.size() + 12);

  // One image, found in the base directory, then the format-1 settings.
  const std::string body = kExample.substr(14, 290);  // image count .. end of its marks
  const std::string file = hex("0F AD E0 07 00 01") + count(2) + body + record;

  ExportConfig expected;
  expected.outputResolution[0] = 300;
  expected.outputResolution[1] = 200;
  expected.outputMargins[0] = 0.1f;
  expected.outputMargins[1] = 0.2f;
  expected.outputMargins[2] = 0.3f;
  expected.outputMargins[3] = 0.4f;
  expected.imageWithoutNoise = false;
  expected.noiseColorRectangles = true;  // stored as 2
  expected.rectangleColor[0] = 0.25f;
  expected.rectangleColor[1] = 0.5f;
  expected.rectangleColor[2] = 0.75f;
  expected.rectangleCount = 7;
  expected.randomRectangleColors = true;
  expected.rectangleMaxSize[0] = 5;
  expected.rectangleMaxSize[1] = 6;
  expected.randomRectangleSize = false;
  expected.noiseGaussian = false;
  expected.gaussianStdDev = 0.5f;
  expected.noiseSaltAndPepper = false;
  expected.noiseSaltAndPepperChannelWise = false;
  expected.saltAndPepperAmount = 0.25f;
  expected.grayscale = false;
  expected.clearListOnExport = true;
  expected.anglesCount = 11;
  expected.angleMode = 2;
  expected.angleDeviation = 3.5f;
  expected.angleOffset = 45.25;
  expected.moreInformativeFileNames = false;
  expected.fileIndexMode = 1;
  expected.labelType = 2;
  expected.reservedInt = 9;
  expected.imageFormat = 1;
  expected.addPrefixToFileNames = false;
  setPrefix(expected, "p1");
  expected.currentInputDirectory = tmp.path() / "in";
  expected.currentOutputDirectory.clear();  // does not exist
  bool* switches[20] = {&expected.enterOutputDirAfterExport, &expected.csvAngle,
                        &expected.csvSelectionRect, &expected.csvMarginRect, &expected.csvCutRect,
                        &expected.csvRotationCenter, &expected.csvNoiseType, &expected.csvNoiseParams,
                        &expected.csvOutputFileName, &expected.csvPointsBeforeRotation,
                        &expected.csvPointsAfterRotation, &expected.csvInputFileName,
                        &expected.csvInputImageSize, &expected.csvDistancePoints,
                        &expected.csvDistanceLengths, &expected.reservedFlag1, &expected.reservedFlag2,
                        &expected.copyInputImages, &expected.exportFragmentsBeforeResize,
                        &expected.createYoloAnnotations};
  for (int i = 0; i < 20; ++i) *switches[i] = i % 2 == 1;
  expected.yoloRectSource = 3;
  expected.augmentationRepeat = 1;
  expected.anglesRepeat = 1;

  LogCapture log;
  Document doc = heldDocument();
  std::get<1>(doc).augmentationRepeat = 5;
  std::get<1>(doc).anglesRepeat = 6;
  ASSERT_TRUE(load(file, doc, tmp.path()));
  EXPECT_EQ(std::get<1>(doc), expected);
  EXPECT_EQ(std::get<0>(doc).at(tmp.path() / "a.png"), std::get<0>(exampleDocument("/img/a.png")).begin()->second);
  EXPECT_EQ(log.allLines(), (std::vector<std::string>{kLoad + "version does not match", kWindows,
                                                 kLoad + "loading version orv format 1"}));
}

// A project saved on Windows: its keys and directory texts use backslashes,
// but the stored file name is bare, so the image is found in the base directory.
TEST(ProjectFileLoad, WindowsProjectFindsItsImageByName) {
  const std::string windows = exampleWith("D:\\img\\a.png", "D:\\img", "img", "img\\a.png");
  ASSERT_EQ(windows.size(), 491u);
  TempDir tmp;
  writeFile(tmp.path() / "a.png", std::string(1234, '\0'));
  LogCapture log;
  Document doc;
  ASSERT_TRUE(load(windows, doc, tmp.path()));
  ASSERT_EQ(std::get<0>(doc).size(), 1u);
  EXPECT_EQ(std::get<0>(doc).at(tmp.path() / "a.png"),
            std::get<0>(exampleDocument("/img/a.png")).begin()->second);
  EXPECT_EQ(prefixText(std::get<1>(doc)), "abc");
}

TEST(ProjectFileLoad, ImageNotFoundIsDroppedWithTwoLines) {
  TempDir tmp;
  LogCapture log;
  Document doc = heldDocument();
  ASSERT_TRUE(load(kExample, doc, tmp.path()));
  EXPECT_EQ(std::get<0>(doc), std::get<0>(heldDocument()));
  EXPECT_EQ(prefixText(std::get<1>(doc)), "abc");
  EXPECT_EQ(log.allLines(),
            (std::vector<std::string>{kWindows, kFormat2, std::string("file not found: a.png, sha512: ") + kZeroDigestHex,
                                      kLoad + "file not found. path during dataset creation: \"/img/a.png\" "}));
}

TEST(ProjectFileLoad, MovedImagesAreFoundWhereTheyAreNow) {
  TempDir tmp;
  writeFile(tmp.path() / "InputImages" / "a.png", std::string(1234, '\0'));
  LogCapture log;
  Document doc;
  ASSERT_TRUE(load(kExample, doc, tmp.path()));
  ASSERT_EQ(std::get<0>(doc).size(), 1u);
  EXPECT_EQ(std::get<0>(doc).begin()->first, fs::absolute(tmp.path() / "InputImages" / "a.png"));

  // Two stored images found at the same place: the later in the file wins.
  writeFile(tmp.path() / "a.png", std::string(1234, '\0'));
  Document two = exampleDocument("/x1/a.png");
  ImageAnnotations second;
  std::get<kPoints>(second).push_back(PointSelection{{2, 2}, {"second"}});
  std::get<0>(two).emplace("/x2/a.png", second);
  const FileInfo hashed = makeFileInfo(tmp.path() / "a.png");
  std::ostringstream out;
  ASSERT_TRUE(BinaryFormat::saveToStream(out, two, {hashed, hashed}));
  Document loaded;
  ASSERT_TRUE(load(out.str(), loaded, tmp.path()));
  ASSERT_EQ(std::get<0>(loaded).size(), 1u);
  EXPECT_EQ(std::get<0>(loaded).at(tmp.path() / "a.png"), second);
  EXPECT_TRUE(log.has(kLoad + "two stored images were found at \"" + (tmp.path() / "a.png").string() +
                      "\"; the marks of the later one, stored as \"/x2/a.png\", are kept"))
      << ::testing::PrintToString(log.allLines());
}

TEST(ProjectFileLoad, SettingsAreRepairedAndEachRepairLogged) {
  Document doc;
  setPrefix(std::get<1>(doc), "../x");
  std::get<1>(doc).outputResolution[1] = 0;
  std::get<1>(doc).rectangleColor[0] = 300.0f / 255.0f;  // typed into the colour editor
  std::string bytes = saved(doc);
  bytes[22 + 24] = 2;  // imageWithoutNoise: any byte but 0 is true
  bytes[22 + 55] = static_cast<char>(0xFF);  // randomRectangleSize

  LogCapture log;
  Document loaded;
  ASSERT_TRUE(load(bytes, loaded, "/nonexistent"));
  const ExportConfig& c = std::get<1>(loaded);
  EXPECT_TRUE(c.imageWithoutNoise);
  EXPECT_TRUE(c.randomRectangleSize);
  EXPECT_EQ(prefixText(c), ".._x");
  EXPECT_EQ(c.outputResolution[1], 128);
  EXPECT_EQ(c.rectangleColor[0], 1.0f);
  std::vector<std::string> repairs;
  for (const auto& l : log.allLines())
    if (l.rfind(kLoad + "settings: ", 0) == 0) repairs.push_back(l);
  EXPECT_EQ(repairs.size(), 3u);
  EXPECT_TRUE(log.has(kLoad + "settings: rectangleColor[0]=1.1764706 replaced by 1"));
}

TEST(ProjectFileLoad, FullPrefixAndHugeValuesAreHandled) {
  // The example's settings record (183 bytes without directories) ends the file.
  const std::size_t at = kExample.size() - 183;
  const auto int32At = [&](std::string bytes, std::size_t member, std::int32_t v) {
    return patched(std::move(bytes), at + member, int32(v));
  };
  const std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
  std::string bytes = kExample;
  bytes = int32At(bytes, 0, kIntMax);                        // outputResolution[0]
  bytes = int32At(bytes, 4, -kIntMax);                        // outputResolution[1]
  bytes = patched(bytes, at + 8, float32(1e30f));             // outputMargins[0]
  bytes = patched(bytes, at + 20, float32(-1e30f));           // outputMargins[3]
  bytes = int32At(bytes, 42, kIntMax);                        // rectangleCount
  bytes = int32At(bytes, 47, kIntMax);                        // rectangleMaxSize[0]
  bytes = patched(bytes, at + 57, float32(1e30f));            // gaussianStdDev
  bytes = int32At(bytes, 69, kIntMax);                        // anglesRepeat
  bytes = int32At(bytes, 73, kIntMax);                        // anglesCount
  bytes = patched(bytes, at + 85, float64(1e300));            // angleOffset
  bytes = patched(bytes, at + 111, std::string(32, 'p'));     // a prefix without a zero byte

  LogCapture log;
  Document loaded;
  ASSERT_TRUE(load(bytes, loaded, "/nonexistent"));
  const ExportConfig& c = std::get<1>(loaded);
  const ExportConfig def;
  EXPECT_EQ(prefixText(c), std::string(32, 'p')) << "used whole";
  EXPECT_EQ(c.outputResolution[0], def.outputResolution[0]);
  EXPECT_EQ(c.outputResolution[1], def.outputResolution[1]);
  EXPECT_EQ(c.outputMargins[0], def.outputMargins[0]);
  EXPECT_EQ(c.outputMargins[3], def.outputMargins[3]);
  EXPECT_EQ(c.rectangleCount, def.rectangleCount);
  EXPECT_EQ(c.rectangleMaxSize[0], def.rectangleMaxSize[0]);
  EXPECT_EQ(c.gaussianStdDev, def.gaussianStdDev);
  EXPECT_EQ(c.anglesRepeat, def.anglesRepeat);
  EXPECT_EQ(c.anglesCount, def.anglesCount);
  EXPECT_EQ(c.angleOffset, def.angleOffset);
  EXPECT_TRUE(exportConfigProblems(c).empty());
  EXPECT_EQ(log.countPrefix(kLoad + "settings: "), 10u);
  EXPECT_TRUE(log.has(kLoad + "settings: outputResolution[0]=2147483647 replaced by 128"));
}

// A stream of any length that counts what the loader takes from it; it can
// neither seek nor tell its length, like a pipe.
class GeneratedStream : public std::streambuf {
 public:
  GeneratedStream(std::string head, std::uint64_t length) : head(std::move(head)), length(length) {}
  std::uint64_t delivered = 0;

 protected:
  int_type underflow() override {
    if (delivered >= length) return traits_type::eof();
    const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), length - delivered);
    for (std::uint64_t i = 0; i < n; ++i)
      chunk[i] = delivered + i < head.size() ? head[delivered + i] : 'x';
    delivered += n;
    setg(chunk.data(), chunk.data(), chunk.data() + n);
    return traits_type::to_int_type(chunk[0]);
  }

 private:
  std::string head;
  std::uint64_t length;
  std::vector<char> chunk = std::vector<char>(4096);
};

TEST(ProjectFileLoad, AFileThatIsNoProjectIsRefusedAfterItsHeader) {
  struct Case {
    const char* what;
    std::string head;
    std::uint64_t length;
  };
  const std::vector<Case> cases = {
      {"1 GiB of text", "not a project", std::uint64_t{1} << 30},
      {"an endless stream of zero bytes", std::string(6, '\0'), ~std::uint64_t{0}},
      {"a project header of an unknown version", hex("0F AD E0 07 00 03"), ~std::uint64_t{0}},
  };
  for (const Case& c : cases) {
    GeneratedStream source(c.head, c.length);
    std::istream in(&source);
    LogCapture log;
    Document doc = heldDocument();
    EXPECT_FALSE(BinaryFormat::loadFromStream(in, doc, "/nonexistent")) << c.what;
    EXPECT_EQ(doc, heldDocument()) << c.what;
    EXPECT_LE(source.delivered, 4096u) << c.what << ": read beyond the header";
    EXPECT_EQ(log.allLines().back().rfind(kLoad + "failed: ", 0), 0u) << c.what;
  }
}

TEST(ProjectFileLoad, OnlyRegularFilesAreOpened) {
  TempDir tmp;
  const fs::path fifo = tmp.path() / "pipe.orv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(tmp.path() / "dir.orv");
  for (const fs::path& path : {fifo, fs::path("/dev/zero"), tmp.path() / "dir.orv", tmp.path() / "missing.orv"}) {
    LogCapture log;
    Document doc = heldDocument();
    EXPECT_FALSE(BinaryFormat::loadFromFile(path, doc, "/nonexistent")) << path;
    EXPECT_EQ(doc, heldDocument()) << path;
    const auto lines = log.allLines();
    ASSERT_EQ(lines.size(), 1u) << path;
    EXPECT_EQ(lines[0].rfind(kLoad + "failed: ", 0), 0u) << lines[0];
  }
  const fs::path image = tmp.path() / "img" / "a.png";
  writeFile(image, std::string(1234, '\0'));
  const Document doc = exampleDocument(image);
  ASSERT_TRUE(BinaryFormat::saveToFile(tmp.path() / "p.orv", doc));
  LogCapture log;
  Document loaded;
  ASSERT_TRUE(BinaryFormat::loadFromFile(tmp.path() / "p.orv", loaded, image.parent_path()));
  EXPECT_EQ(loaded, doc);
}

// ------------------------------------------- images missing at saving time

// Where a test puts an image back before loading, and where the load should
// find it (empty: not found).
struct PutBack {
  const char* what;
  fs::path to;
  fs::path foundAt;
};

// A load that also tells how many images the file held and lacked.
bool loadCounted(const std::string& bytes, Document& doc, const fs::path& base, BinaryFormat::LoadedImages& images) {
  std::istringstream in(bytes);
  return BinaryFormat::loadFromStream(in, doc, base, &images);
}

// Loads `bytes` with base directory `base`, checks where the one image came
// back and how the load counted it, and returns the log.
std::vector<std::string> loadOneImage(const std::string& bytes, const fs::path& base, const fs::path& foundAt) {
  LogCapture log;
  Document doc;
  BinaryFormat::LoadedImages images;
  EXPECT_TRUE(loadCounted(bytes, doc, base, images));
  EXPECT_EQ(images.stored, 1u);
  EXPECT_EQ(images.notFound, foundAt.empty() ? 1u : 0u);
  if (foundAt.empty()) {
    EXPECT_TRUE(std::get<0>(doc).empty());
  } else {
    EXPECT_EQ(std::get<0>(doc), std::get<0>(exampleDocument(foundAt)));
  }
  return log.allLines();
}

// An image that was loaded keeps its size and digest: a project saved while
// it is away (by "Save" or by an export's project copy) holds them, and finds
// the image again by them, moved or not.
TEST(ProjectFileMissingImage, ALoadedImageKeepsItsIdentityWhileAway) {
  TempDir tmp;
  const fs::path image = tmp.path() / "img" / "a.png";
  const fs::path base = tmp.path() / "base";
  fs::create_directories(base);
  writeFile(image, std::string(1234, '\0'));
  const std::string first = saved(exampleDocument(image));

  Document loaded;
  {
    LogCapture log;
    ASSERT_TRUE(load(first, loaded, base));  // found at its saved path
  }
  ASSERT_EQ(std::get<0>(loaded).size(), 1u);
  const FileIdentity identity = std::get<0>(loaded).at(image).identity;
  EXPECT_EQ(identity.sizeOfFile, 1234u);
  EXPECT_EQ(toHexString(identity.sha512), kZeroDigestHex);

  fs::remove(image);
  const fs::path target = tmp.path() / "away.orv";
  {
    LogCapture log;
    ASSERT_TRUE(BinaryFormat::saveToFile(target, loaded));
    EXPECT_EQ(log.allLines(),
              std::vector<std::string>{"makeFileInfo: " + image.string() +
                                       ": no such file; stored with the size and digest it had when last read"});
  }
  // The same bytes as while the image was there.
  const std::string away = readFile(target);
  ASSERT_EQ(away, first);

  const PutBack cases[] = {
      {"into the base directory", base / "a.png", base / "a.png"},
      {"into the base directory's InputImages", base / "InputImages" / "a.png",
       fs::absolute(base / "InputImages" / "a.png")},
      {"at its saved path", image, image},
      {"elsewhere", tmp.path() / "other" / "a.png", {}},
  };
  for (const PutBack& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(c.to, std::string(1234, '\0'));
    const auto lines = loadOneImage(away, base, c.foundAt);
    EXPECT_EQ(lines.size(), c.foundAt.empty() ? 4u : 2u);
    fs::remove(c.to);
  }
}

// An image never read, missing when saved, is stored without a digest; only
// its saved path can find it again, which the log says, and only when a
// picture is there: any other file is passed over, said and counted.
TEST(ProjectFileMissingImage, ANeverReadImageIsFoundByItsSavedPathAlone) {
  TempDir tmp;
  const fs::path image = tmp.path() / "img" / "c.png";
  const fs::path base = tmp.path() / "base";
  fs::create_directories(base);
  std::string bytes;
  {
    LogCapture log;
    bytes = saved(exampleDocument(image));
    EXPECT_EQ(log.allLines(),
              std::vector<std::string>{"makeFileInfo: " + image.string() + ": no such file; stored without its digest"});
  }

  std::vector<uchar> png;
  ASSERT_TRUE(cv::imencode(".png", cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3)), png));
  const std::string picture(png.begin(), png.end());
  const std::vector<std::string> notFound = {
      "file not found: c.png", kLoad + "file not found. path during dataset creation: \"" + image.string() + "\" "};
  struct Case {
    const char* what;
    fs::path to;
    std::string bytes;
    fs::path foundAt;
    std::vector<std::string> lines;  // after the format line
  };
  const Case cases[] = {
      {"a picture at its saved path", image, picture, image,
       {"matched by its saved path alone (stored without a digest): " + image.string()}},
      {"a picture put into the base directory", base / "c.png", picture, {}, notFound},
      {"a text at its saved path", image, "any bytes", {},
       {"not taken by its saved path alone (stored without a digest), not a picture this program can read: " +
            image.string(),
        notFound[0], notFound[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(c.to, c.bytes);
    std::vector<std::string> expected = {kWindows, kFormat2};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(loadOneImage(bytes, base, c.foundAt), expected);
    fs::remove(c.to);
  }
}

// A project from another machine may name, as an image never read, a path
// where a file now stands that waits when read (a FIFO, /proc/kmsg) or that
// is no file at all (a device): the load passes it over without waiting and
// without opening it (an open would let a writer waiting on the FIFO go on,
// into a pipe no one reads), and the rest of the project loads.
TEST(ProjectFileMissingImage, AFileThatWouldWaitIsPassedOverAndTheRestLoads) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "img", picture = dir / "picture.png";
  const fs::path base = tmp.path() / "base";
  fs::create_directories(base);
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    bool opened = false;                        // may be opened: not watched
  };
  std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a FIFO a writer waits on", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a device made as the null device", [](const fs::path& p) { return makeDeviceNode(p, true, 1, 3); }},
      {"a block device", [](const fs::path& p) { return makeDeviceNode(p, false, 7, 250); }},
  };
  if (::access("/proc/kmsg", R_OK) == 0)
    cases.push_back(
        {"a link to /proc/kmsg", [](const fs::path& p) { return fs::create_symlink("/proc/kmsg", p), true; }, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    Document doc = exampleDocument(picture);
    std::get<0>(doc).emplace(dir / "waits.png", std::get<0>(doc).begin()->second);
    std::string bytes;
    {
      const LogCapture quiet;  // both missing: stored without a digest
      bytes = saved(doc);
    }
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(3, 4, CV_8UC3, cv::Scalar(1, 2, 3)), png));
    writeFile(picture, std::string(png.begin(), png.end()));
    if (!c.make(dir / "waits.png")) continue;  // only root makes device nodes
    OpenWatch watch;
    if (!c.opened) {
      ASSERT_TRUE(watch.watch(dir / "waits.png"));
    }
    std::optional<WaitingWriter> writer;
    if (std::string(c.what).find("writer") != std::string::npos) writer.emplace(dir / "waits.png");
    LogCapture log;
    Document back;
    BinaryFormat::LoadedImages images;
    EXPECT_TRUE(loadCounted(bytes, back, base, images));
    EXPECT_EQ(std::get<0>(back), std::get<0>(exampleDocument(picture)));
    EXPECT_EQ(images.notFound, 1u);
    EXPECT_TRUE(log.has("file not found: waits.png"));
    EXPECT_TRUE(watch.opened().empty());
    if (writer) {
      EXPECT_TRUE(writer->release()) << "the writer still waited";
    }
  }
}

// A path stored twice (a hand-made or damaged file) is one image: its later
// record is kept, as a map read from the file keeps it, and the log says so.
// The count of images not found counts records, as the file holds them.
TEST(ProjectFileLoad, APathStoredTwiceKeepsItsLaterRecordAndSaysSo) {
  TempDir tmp;
  const std::string record = kExample.substr(22, 304 - 22);  // key /img/a.png and its StoredImage
  const std::string later = patched(record, 213 - 22 + 8, float32(11.0f));  // the selection's x
  const std::string bytes = kExample.substr(0, 14) + count(2) + record + later + kExample.substr(304);
  const std::string repeated = kLoad + "the file holds \"/img/a.png\" more than once; its later record is kept";

  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "image found" : "image not found");
    const fs::path base = tmp.path() / (present ? "with" : "without");
    fs::create_directories(base);
    if (present) writeFile(base / "a.png", std::string(1234, '\0'));
    LogCapture log;
    Document doc;
    BinaryFormat::LoadedImages images;
    ASSERT_TRUE(loadCounted(bytes, doc, base, images));
    EXPECT_EQ(images.stored, 2u);
    EXPECT_EQ(images.notFound, present ? 0u : 2u);
    const auto lines = log.allLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], repeated);
    EXPECT_EQ(log.countPrefix(kLoad + "the file holds"), 1u);
    if (!present) {
      EXPECT_TRUE(std::get<0>(doc).empty());
      continue;
    }
    ASSERT_EQ(std::get<0>(doc).size(), 1u);
    const auto& selections = std::get<kSelections>(std::get<0>(doc).at(base / "a.png"));
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(std::get<0>(selections[0]), glm::vec2(11, 20));
  }
}

// A large file is read into one buffer of its size, never copied while it
// grows. Measured in a child process, whose peak memory starts fresh.
TEST(ProjectFileLoad, ALargeFileIsHeldOnce) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's shadow of every byte written swamps the measure";
#endif
  TempDir tmp;
  const fs::path big = tmp.path() / "big.orv";
  constexpr std::size_t kSize = std::size_t{128} << 20;
  {
    std::ofstream out(big, std::ios::binary);
    out.write(kExample.data(), 6);  // a project header, then no usable body
    const std::string block(std::size_t{1} << 20, 'x');
    for (std::size_t written = 6; written < kSize; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kSize - written)));
    ASSERT_TRUE(out.good());
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    Document doc;
    const bool ok = BinaryFormat::loadFromFile(big, doc, "/nonexistent");
    ::getrusage(RUSAGE_SELF, &after);
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    ::_exit(ok ? 2 : grownKiB < static_cast<long>(kSize / 1024 * 3 / 2) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "a body of garbage loaded";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was held more than once";
}

// Every way a file can be unusable: a clear last line, false, and the
// caller's project exactly as it was.
TEST(ProjectFileLoad, UnusableFilesLeaveTheProjectUntouched) {
  const std::string header = hex("0F AD E0 07 00 02");
  const std::string twoImages = twoImageProject();
  struct Bad {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // the lines before the failure line, when checked
  };
  const std::vector<Bad> cases = {
      {"zero bytes", "",
       {"Magic does not match! Trying anyway...", kLoad + "magic does not match",
        kLoad + "version does not match", kWindows}},
      {"other magic", hex("89 50 4E 47") + kExample.substr(4),
       {"Magic does not match! Trying anyway...", kLoad + "magic does not match", kWindows}},
      {"unknown version", patched(kExample, 4, hex("00 03")), {kLoad + "version does not match", kWindows}},
      {"version 0", patched(kExample, 4, hex("00 00")), {kLoad + "version does not match", kWindows}},
      {"cut inside the header", kExample.substr(0, 5), {}},
      {"body count 3", patched(kExample, 6, count(3)),
       {kWindows, kFormat2, "error loading, tuple size does not match"}},
      {"record count mismatch", patched(kExample, 205, count(4)),
       {kWindows, kFormat2, "error loading, tuple size does not match"}},
      {"point count 3", patched(kExample, 213, count(3)), {kWindows, kFormat2}},
      {"huge image count", header + count(2) + count(~std::uint64_t{0}), {kWindows, kFormat2}},
      {"huge image count with data", patched(kExample, 14, count(std::uint64_t{1} << 40)), {}},
      {"huge key length", header + count(2) + count(1) + count(std::uint64_t{1} << 62) + "abc", {}},
      {"huge digest count", patched(kExample, 117, count(std::uint64_t{1} << 59)), {}},
      {"huge label count", patched(kExample, 245, count(std::uint64_t{1} << 60)), {}},
      {"huge label length", patched(kExample, 253, count(~std::uint64_t{0} - 3)), {}},
      {"key with a zero byte", patched(kExample, 30, byte(0)), {}},
      {"settings cut short", kExample.substr(0, 486), {}},
      // The records must be what the header announced, and the settings end the file.
      {"image count lowered", patched(kExample, 14, count(0)), {kWindows, kFormat2}},
      {"image count of two images lowered", patched(twoImages, 14, count(1)), {kWindows, kFormat2}},
      {"image count raised", patched(kExample, 14, count(2)), {kWindows, kFormat2}},
      {"bytes after the settings", kExample + "trailing", {kWindows, kFormat2}},
      {"5000 junk bytes after the settings", kExample + std::string(5000, '\x5A'), {kWindows, kFormat2}},
      {"a second settings record", kExample + kExample.substr(304), {kWindows, kFormat2}},
  };
  for (const Bad& bad : cases) {
    LogCapture log;
    Document doc = heldDocument();
    EXPECT_FALSE(load(bad.bytes, doc, "/nonexistent")) << bad.what;
    EXPECT_EQ(doc, heldDocument()) << bad.what;
    const auto lines = log.allLines();
    ASSERT_FALSE(lines.empty()) << bad.what;
    EXPECT_EQ(lines.back().rfind(kLoad + "failed: ", 0), 0u) << bad.what << ": " << lines.back();
    if (!bad.lines.empty()) {
      const std::vector<std::string> before(lines.begin(), lines.end() - 1);
      EXPECT_EQ(before, bad.lines) << bad.what;
    }
  }

  // The file cut at every length short of its end.
  LogCapture log;
  for (std::size_t n = 0; n < kExample.size(); ++n) {
    Document doc = heldDocument();
    EXPECT_FALSE(load(kExample.substr(0, n), doc, "/nonexistent")) << "cut at " << n;
    EXPECT_EQ(doc, heldDocument()) << "cut at " << n;
  }
  // A stream that cannot be read at all (a directory opened as a file).
  {
    TempDir tmp;
    std::ifstream in(tmp.path(), std::ios::binary);
    Document doc = heldDocument();
    EXPECT_FALSE(BinaryFormat::loadFromStream(in, doc, "/nonexistent"));
    EXPECT_EQ(doc, heldDocument());
    const auto lines = log.allLines();
    EXPECT_EQ(lines.back().rfind(kLoad + "failed: ", 0), 0u) << lines.back();
  }
  // Where the settings should have ended the file is said.
  {
    LogCapture said;
    Document doc = heldDocument();
    EXPECT_FALSE(load(kExample + "trailing", doc, "/nonexistent"));
    EXPECT_EQ(said.allLines().back(), kLoad + "failed: the file is damaged or cut short: 8 bytes follow the settings "
                                              "record, which must end the file (at byte 487); nothing was loaded");
  }
  // The two-image project as written loads.
  Document doc;
  EXPECT_TRUE(load(twoImages, doc, "/nonexistent"));
}

}  // namespace
