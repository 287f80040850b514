#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>
#include <openssl/sha.h>

#include "images_test_util.h"
#include "model/file_info.h"
#include "model/input_header.h"
#include "platform/platform.h"
#include "support/log_capture.h"
#include "support/picture_rows.h"
#include "support/file_kinds.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

const char* const kEmptyDigest =
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";
const char* const kZeros1234Digest =
    "e1acc0b10c92c2895fc916fc8feead869e04315e5e6e279f8e61b344545103b4"
    "c9ff808c9ca2121d1b013879071364f677da128caeba89bf918ec2791e5ed094";

// ------------------------------------------------------ identity record

TEST(FileInfoRecord, TextsOfLinuxPaths) {
  struct Case {
    const char* path;
    const char* originalDir;
    const char* relativeDir;
    const char* relativePath;
    const char* filename;
  };
  const Case cases[] = {
      {"/data/cats/img 1.png", "/data/cats", "cats", "data/cats/img 1.png", "img 1.png"},
      {"/img.png", "/", "", "img.png", "img.png"},
      {"/img/a.png", "/img", "img", "img/a.png", "a.png"},
      {"/d/kot \xC5\x84.png", "/d", "d", "d/kot \xC5\x84.png", "kot \xC5\x84.png"},
  };
  LogCapture log;  // none of them exists
  for (const Case& c : cases) {
    const FileInfo info = makeFileInfo(c.path);
    EXPECT_EQ(std::get<kOriginalDir>(info), c.originalDir) << c.path;
    EXPECT_EQ(std::get<kRelativeDir>(info), c.relativeDir) << c.path;
    EXPECT_EQ(std::get<kRelativePath>(info), c.relativePath) << c.path;
    EXPECT_EQ(std::get<kFileName>(info), c.filename) << c.path;
    EXPECT_EQ(std::get<kSizeOfFile>(info), 0u) << c.path;
    EXPECT_TRUE(std::get<kSha512>(info).empty()) << c.path;
  }
  EXPECT_EQ(log.allLines().size(), std::size(cases));
}

TEST(FileInfoRecord, DigestsOfFiles) {
  TempDir tmp;
  writeFile(tmp.path() / "empty.png", "");
  writeFile(tmp.path() / "zeros.png", std::string(1234, '\0'));
  // Several read blocks and a short last one.
  std::string big(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  writeFile(tmp.path() / "big.png", big);

  EXPECT_EQ(toHexString(sha512OfFile(tmp.path() / "empty.png")), kEmptyDigest);
  EXPECT_EQ(toHexString(sha512OfData({})), kEmptyDigest);
  EXPECT_EQ(toHexString(sha512OfFile(tmp.path() / "zeros.png")), kZeros1234Digest);
  EXPECT_EQ(sha512OfFile(tmp.path() / "big.png"), sha512OfData(bytesOf(big)));
  EXPECT_TRUE(sha512OfFile(tmp.path()).empty());
  EXPECT_TRUE(sha512OfFile(tmp.path() / "missing.png").empty());
  EXPECT_EQ(toHexString({0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");

  const FileInfo info = makeFileInfo(tmp.path() / "big.png");
  EXPECT_EQ(std::get<kSizeOfFile>(info), big.size());
  EXPECT_EQ(std::get<kSha512>(info), sha512OfData(bytesOf(big)));
}

TEST(FileInfoRecord, ManyFilesInParallelMatchOneByOneAndLogInOrder) {
  TempDir tmp;
  std::vector<fs::path> paths;
  for (int i = 0; i < 40; ++i) {
    const fs::path p = tmp.path() / ("f" + std::to_string(i) + ".png");
    if (i % 3 != 0) writeFile(p, std::string(static_cast<std::size_t>(i * 1000), static_cast<char>(i)));
    paths.push_back(p);
  }
  std::vector<FileInfo> one;
  std::vector<std::string> serialLines;
  {
    LogCapture log;
    for (const auto& p : paths) one.push_back(makeFileInfo(p));
    serialLines = log.allLines();
  }
  LogCapture log;
  EXPECT_EQ(makeFileInfos(paths, 4), one);
  EXPECT_EQ(log.allLines(), serialLines);
  EXPECT_EQ(log.allLines().size(), 14u);
}

// An image that cannot be read now is stored with the size and digest it had
// when it was last read; one that can be read is hashed anew.
TEST(FileInfoRecord, AnImageThatCannotBeReadKeepsTheIdentityItHad) {
  TempDir tmp;
  const fs::path present = tmp.path() / "present.png";
  const fs::path gone = tmp.path() / "gone.png";
  const fs::path folder = tmp.path() / "folder.png";
  writeFile(present, "now");
  fs::create_directories(folder);
  const FileIdentity had{1234, sha512OfData(std::vector<unsigned char>(1234, 0))};
  const FileIdentity never;

  struct Case {
    fs::path path;
    const FileIdentity* known;
    std::uint64_t size;
    std::vector<unsigned char> digest;
    const char* logEnd;  // nullptr: nothing logged
  };
  const Case cases[] = {
      {present, &had, 3, sha512OfData(bytesOf("now")), nullptr},
      {gone, &had, 1234, had.sha512, "no such file; stored with the size and digest it had when last read"},
      {folder, &had, 1234, had.sha512, "not a regular file; stored with the size and digest it had when last read"},
      {gone, &never, 0, {}, "no such file; stored without its digest"},
      {gone, nullptr, 0, {}, "no such file; stored without its digest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + (c.known == &had ? " known" : " unknown"));
    LogCapture log;
    const std::vector<FileInfo> infos = makeFileInfos({c.path}, 1, {c.known});
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(std::get<kFileName>(infos[0]), c.path.filename().string());
    EXPECT_EQ(std::get<kSizeOfFile>(infos[0]), c.size);
    EXPECT_EQ(std::get<kSha512>(infos[0]), c.digest);
    if (c.logEnd == nullptr) {
      EXPECT_TRUE(log.allLines().empty());
    } else {
      EXPECT_EQ(log.allLines(),
                std::vector<std::string>{"makeFileInfo: " + c.path.string() + ": " + c.logEnd});
    }
  }
}

// ----------------------------------------------------------- relocation

struct Relocation : ::testing::Test {
  TempDir tmp;
  fs::path original = tmp.path() / "a" / "x.png";
  fs::path base = tmp.path() / "b";
  std::string content = std::string(1000, 'q') + "end";
  FileInfo info;

  void SetUp() override {
    writeFile(original, content);
    fs::create_directories(base);
    info = makeFileInfo(original);
  }
  std::string changedOneByte() const {
    std::string other = content;
    other[10] = 'z';
    return other;
  }
};

TEST_F(Relocation, BaseDirectoryFirstEvenIfTheOriginalStillExists) {
  writeFile(base / "x.png", content);
  EXPECT_EQ(BF::fileInfoToPath(original, info, base), base / "x.png");
}

TEST_F(Relocation, InputImagesCopyWhenTheBaseFileDiffers) {
  writeFile(base / "x.png", changedOneByte());
  writeFile(base / "InputImages" / "x.png", content);
  const fs::path found = BF::fileInfoToPath(original, info, base);
  EXPECT_EQ(found, fs::absolute(base / "InputImages" / "x.png"));
  EXPECT_TRUE(found.is_absolute());
}

TEST_F(Relocation, OriginalPlaceWhenNothingElseMatches) {
  writeFile(base / "x.png", changedOneByte());
  // InputImages as a file: its "copy" cannot exist, the search goes on.
  writeFile(base / "InputImages", content);
  LogCapture log;
  EXPECT_EQ(BF::fileInfoToPath(original, info, base), original);
  EXPECT_TRUE(log.allLines().empty());
}

TEST_F(Relocation, NotFoundLogsNameAndDigest) {
  writeFile(original, changedOneByte());
  LogCapture log;
  EXPECT_TRUE(BF::fileInfoToPath(original, info, base).empty());
  const auto first = log.allLines();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], "file not found: x.png, sha512: " + toHexString(std::get<kSha512>(info)));
  EXPECT_EQ(first[0].size(), std::string("file not found: x.png, sha512: ").size() + 128);

  // For an image stored without a digest the line ends at the name.
  std::get<kSha512>(info).clear();
  fs::remove(original);
  EXPECT_TRUE(BF::fileInfoToPath(original, info, base).empty());
  const auto both = log.allLines();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], "file not found: x.png");
}

// An image stored without a digest (never read, missing when it was saved) is
// found at its saved path alone, and only when a picture this program reads
// is there: a project from anyone must not attach marks to (and so have an
// export copy) any other file of the user. The header decides, not the name.
TEST_F(Relocation, WithoutADigestOnlyAPictureAtTheSavedPathIsTaken) {
  std::get<kSizeOfFile>(info) = 0;
  std::get<kSha512>(info).clear();
  const auto encoded = [](const char* ext, const cv::Mat& img) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(cv::imencode(ext, img, bytes));
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string png = encoded(".png", gradientImage(40, 30));
  const std::string bigPng = encoded(".png", gradientImage(2000, 1500));
  const std::string jpeg = encoded(".jpg", gradientImage(8, 8));
  const std::string matched = "matched by its saved path alone (stored without a digest): ";
  const std::string notTaken =
      "not taken by its saved path alone (stored without a digest), not a picture this program can read: ";
  // Large files are sparse: their holes take no disk, and reading them
  // through takes most of a minute.
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::string comment = std::string("\xFF\xFE\x00\x10", 4) + std::string(14, 'c');
  const std::string longestText = std::string("\x7F\xFF\xFF\xFFtEXt", 8);  // a chunk's head
  const std::uint64_t afterText = 12 + 0x7FFFFFFFull;
  struct Case {
    const char* what;
    const char* name;  // of the saved path
    std::string bytes;
    bool found;
    // Bytes farther on, holes before them, and the file's size when larger.
    std::vector<std::pair<std::uint64_t, std::string>> farther = {};
    std::uint64_t size = 0;
  };
  const Case cases[] = {
      {"a PNG", "x.png", png, true},
      {"another picture than the one saved", "x.png", encoded(".jpg", gradientImage(8, 8)), true},
      {"a picture named as something else", "notes.txt", encoded(".bmp", gradientImage(5, 5)), true},
      // Only the header is read: pixels cut short do not make it no picture.
      {"a picture whose pixels are cut short", "x.png", bigPng.substr(0, bigPng.size() / 4), true},
      {"a text file", "passwd", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"a text file named .png", "x.png", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"an empty file", "x.png", "", false},
      {"a text that begins as a bitmap does", "x.bmp", "BM is a car maker, not a picture\n", false},
      {"a PNG signature and no header", "x.png", png.substr(0, 8), false},
      {"10 GiB that begin as a JPEG with a comment", "x.jpg", jpeg.substr(0, 2) + comment, false, {}, 10 * kGiB},
      {"a JPEG with a comment and 10 GiB after its header", "x.jpg", jpeg.substr(0, 2) + comment + jpeg.substr(2),
       true, {}, 10 * kGiB},
      {"a PNG with 8 GiB of text before its pixels", "x.png", png.substr(0, 33) + longestText, true,
       {{33 + afterText, longestText},
        {33 + 2 * afterText, longestText},
        {33 + 3 * afterText, longestText},
        {33 + 4 * afterText, png.substr(33)}}},
      {"a PNG whose text runs into 8 GiB of nothing", "x.png", png.substr(0, 33) + longestText, false, {}, 8 * kGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(original.parent_path());
    const fs::path saved = original.parent_path() / c.name;
    std::get<kFileName>(info) = c.name;
    writeFile(saved, c.bytes);
    {
      std::ofstream out(saved, std::ios::binary | std::ios::in);
      for (const auto& [offset, bytes] : c.farther)
        out.seekp(static_cast<std::streamoff>(offset)).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good());
    }
    if (c.size > 0) fs::resize_file(saved, c.size);
    LogCapture log;
    EXPECT_EQ(BF::fileInfoToPath(saved, info, base), c.found ? saved : fs::path());
    EXPECT_EQ(isReadablePicture(saved), c.found);
    const std::vector<std::string> lines =
        c.found ? std::vector<std::string>{matched + saved.string()}
                : std::vector<std::string>{notTaken + saved.string(), std::string("file not found: ") + c.name};
    EXPECT_EQ(log.allLines(), lines);
  }

  // Nowhere else is such an image looked for, and no file is there to pass over.
  std::get<kFileName>(info) = "x.png";
  struct Elsewhere {
    const char* what;
    std::function<void()> arrange;
  };
  const Elsewhere elsewhere[] = {
      {"only in the base directory and InputImages",
       [&] {
         writeFile(base / "x.png", png);
         writeFile(base / "InputImages" / "x.png", png);
       }},
      {"a folder at its path", [&] { fs::create_directories(original); }},
  };
  for (const Elsewhere& c : elsewhere) {
    SCOPED_TRACE(c.what);
    fs::remove_all(original.parent_path());
    c.arrange();
    LogCapture log;
    EXPECT_TRUE(BF::fileInfoToPath(original, info, base).empty());
    EXPECT_FALSE(isReadablePicture(original));
    EXPECT_EQ(log.allLines(), std::vector<std::string>{"file not found: x.png"});
  }
}

// Each format OpenCV writes here is taken, and headers its decoders refuse
// are not, exactly as OpenCV decodes them.
TEST(PictureCheck, AgreesWithOpenCvOnSmallFiles) {
  TempDir tmp;
  const cv::Mat colour = gradientImage(97, 71);
  cv::Mat grey, floats;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  colour.convertTo(floats, CV_32FC3, 1.0 / 255);
  const auto encoded = [&](const std::string& ext) {
    const bool isFloat = ext == ".hdr" || ext == ".pfm", isGrey = ext == ".pgm" || ext == ".pbm";
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, isFloat ? floats : isGrey ? grey : colour, bytes)) << ext;
    return std::string(bytes.begin(), bytes.end());
  };
  const auto with = [](std::string s, std::size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); };
  const std::string png = encoded(".png"), bmp = encoded(".bmp"), jpeg = encoded(".jpg"), tiff = encoded(".tiff"),
                    hdr = encoded(".hdr");
  // After the start marker and the segment that follows it.
  const std::size_t firstSegmentEnd = 4 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[4])) << 8) +
                                      static_cast<unsigned char>(jpeg[5]);
  const std::string bmp8 = with(bmp, 28, std::string("\x08\x00", 2));
  const std::string bmp16 = with(bmp, 28, std::string("\x10\x00\x03\x00\x00\x00", 6));
  std::vector<PictureRow> rows;
  for (const char* ext : {".png", ".jpg", ".bmp", ".ppm", ".pgm", ".pbm", ".pam", ".sr", ".tiff", ".webp", ".jp2",
                          ".hdr", ".pfm"})
    rows.push_back({ext, encoded(ext), true});
  const PictureRow damaged[] = {
      {"a PNG header and nothing after it", png.substr(0, 33), false},
      {"a PNG header with a wrong check sum", with(png, 29, std::string(1, static_cast<char>(png[29] ^ 1))), false},
      {"a PNG whose chunks break before its pixels", png.substr(0, 33) + std::string(64, '\0'), false},
      {"a PNG that ends before its pixels", png.substr(0, 33) + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12),
       false},
      {"a bitmap of 2 bits a pixel", with(bmp, 28, std::string("\x02\x00", 2)), false},
      {"an 8-bit bitmap whose palette is cut short", bmp8.substr(0, 54 + 1023), false},
      {"an 8-bit bitmap with its palette", bmp8, true},
      {"a bitmap of 8 bits run-length coded as 4", with(bmp8, 30, std::string("\x02", 1)), false},
      {"16-bit bitmap masks other than 5-5-5 and 5-6-5", with(bmp16, 54, std::string(12, '\x0F')), false},
      {"16-bit bitmap masks 5-6-5", with(bmp16, 54, std::string("\x00\xF8\0\0\xE0\x07\0\0\x1F\0\0\0", 12)), true},
      {"a bitmap header of 36 bytes", with(bmp, 14, std::string("\x24", 1)), true},
      {"a JPEG with stray bytes between segments", std::string(jpeg).insert(firstSegmentEnd, std::string("\0\x12\x34", 3)), true},
      {"a JPEG that ends before its scan", jpeg.substr(0, jpeg.find("\xFF\xDA")) + "\xFF\xD9", false},
      {"a JPEG comment running into zeros", jpeg.substr(0, 2) + std::string("\xFF\xFE\0\x04" "cc", 6) + std::string(64, '\0'),
       false},
      {"a TIFF cut before its directory", tiff.substr(0, tiff.size() / 2), false},
      {"a TIFF of more samples a pixel than libtiff holds",
       with(tiff, tiff.find(std::string("\x15\x01\x03\0\x01\0\0\0", 8)),
            std::string("\x15\x01\x04\0\x01\0\0\0\xFF\xFF\xFF\xFF", 12)),
       false},
      {"a TIFF of more bits a sample than libtiff holds",
       with(tiff, tiff.find(std::string("\x02\x01\x03\0\x03\0\0\0", 8)),
            std::string("\x02\x01\x04\0\x01\0\0\0\xFF\xFF\xFF\xFF", 12)),
       false},
      {"a Radiance header of another pixel format",
       with(hdr, hdr.find("FORMAT=32-bit_rle_rgbe"), "FORMAT=32-bit_rle_xyze"), false},
      {"a text that begins as a PNM does", "P6 is a camera\n", false},
  };
  rows.insert(rows.end(), std::begin(damaged), std::end(damaged));
  expectPictureVerdicts(rows);
}

// Some files wait for ever when read: a FIFO no one writes to (its very
// open waits for a writer), one a writer holds open, /proc/kmsg (a regular
// file of size 0 that waits for the kernel's next line). The picture check
// takes none of them and returns at once; a file of size 0 is not read.
// What is not a regular file is never even opened: an open of a FIFO lets a
// writer waiting on it go on, and an open of a device may act on it.
TEST(PictureCheck, NeverWaitsAndOpensOnlyRegularFiles) {
  TempDir tmp;
  const fs::path lonely = tmp.path() / "lonely", held = tmp.path() / "held", waited = tmp.path() / "waited.png",
                 empty = tmp.path() / "empty.png";
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(waited.c_str(), 0600), 0);
  // Read and write: open does not wait, and the FIFO has a writer that
  // never writes.
  const int writer = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  WaitingWriter waiting(waited);
  writeFile(empty, "");
  std::vector<fs::path> files = {lonely, held, waited, empty};
  std::vector<fs::path> neverOpened = {lonely, held, waited};
  // Only root makes device nodes.
  for (const auto& [name, character] : {std::pair{"null.png", true}, std::pair{"disk.png", false}}) {
    if (!makeDeviceNode(tmp.path() / name, character, character ? 1 : 7, character ? 3 : 250)) continue;
    files.push_back(tmp.path() / name);
    neverOpened.push_back(tmp.path() / name);
  }
  const fs::path kmsg = "/proc/kmsg";
  if (::access(kmsg.c_str(), R_OK) == 0) {
    files.push_back(kmsg);
    fs::create_symlink(kmsg, tmp.path() / "kmsg.png");
    files.push_back(tmp.path() / "kmsg.png");
  }
  OpenWatch watch;
  for (const fs::path& file : neverOpened) ASSERT_TRUE(watch.watch(file)) << file;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file);
    const platform::NoWaitFile opened(file);
    EXPECT_EQ(opened.isOpen(), fs::is_regular_file(file));
    EXPECT_EQ(opened.size(), 0u);
    EXPECT_FALSE(PictureHeader::readInputSize(file).known);
    EXPECT_FALSE(isReadablePicture(file));
  }
  EXPECT_TRUE(watch.opened().empty()) << ::testing::PrintToString(watch.opened());
  EXPECT_TRUE(waiting.release()) << "the writer still waited";
  ::close(writer);
}

TEST_F(Relocation, NonAsciiNameFoundInTheBaseDirectory) {
  const fs::path image = tmp.path() / "a" / "kot \xC5\x84.png";
  writeFile(image, content);
  const FileInfo nonAscii = makeFileInfo(image);
  fs::rename(image, base / "kot \xC5\x84.png");
  EXPECT_EQ(BF::fileInfoToPath(image, nonAscii, base), base / "kot \xC5\x84.png");
}

// A candidate of another size is passed over without being read: hashing this
// one would take many minutes.
TEST_F(Relocation, SizeIsComparedBeforeHashing) {
  { std::ofstream(base / "x.png"); }
  fs::resize_file(base / "x.png", std::uintmax_t{1} << 40);
  EXPECT_EQ(BF::fileInfoToPath(original, info, base), original);
}

// Some files report a size of 0 and stream without end; a candidate is read
// no further than the stored size.
TEST_F(Relocation, CandidateIsNotReadPastTheStoredSize) {
  const fs::path endless = "/proc/self/pagemap";
  std::error_code ec;
  if (!fs::is_regular_file(endless, ec) || fs::file_size(endless, ec) != 0) GTEST_SKIP() << "no " << endless;
  std::get<kSizeOfFile>(info) = 0;
  LogCapture log;
  EXPECT_TRUE(BF::fileInfoToPath(endless, info, base).empty());
}

TEST_F(Relocation, StoredNameIsOneComponentOnly) {
  // The same bytes lie outside the base directory; a stored name that climbs
  // out of it must not reach them.
  writeFile(tmp.path() / "x.png", content);
  fs::remove(original);
  LogCapture log;
  std::get<kFileName>(info) = "../x.png";
  EXPECT_TRUE(BF::fileInfoToPath(original, info, base).empty());
  std::get<kFileName>(info) = (tmp.path() / "x.png").native();
  EXPECT_TRUE(BF::fileInfoToPath(original, info, base).empty());
  // An empty name (a damaged file) would name the base directory itself.
  std::get<kFileName>(info) = "";
  EXPECT_TRUE(BF::fileInfoToPath(original, info, base).empty());
  EXPECT_EQ(log.allLines().size(), 3u);
}

// The base directory's file is returned as composed, not made absolute; its
// "InputImages" copy absolutely. An empty base directory (a fresh start, or a
// project whose folder is gone) is the working directory.
TEST_F(Relocation, BaseDirectoryCandidateComesBackAsComposed) {
  const fs::path cwd = tmp.path() / "cwd";
  fs::create_directories(cwd);
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  struct Back {
    fs::path dir;
    ~Back() { fs::current_path(dir); }
  } back{before};

  for (const fs::path& relativeBase : {fs::path(), fs::path("rel")}) {
    SCOPED_TRACE(relativeBase.string());
    const fs::path dir = cwd / relativeBase;
    writeFile(dir / "x.png", content);
    EXPECT_EQ(BF::fileInfoToPath(original, info, relativeBase), relativeBase / "x.png");
    writeFile(dir / "x.png", changedOneByte());
    writeFile(dir / "InputImages" / "x.png", content);
    EXPECT_EQ(BF::fileInfoToPath(original, info, relativeBase), dir / "InputImages" / "x.png");
    fs::remove(dir / "InputImages" / "x.png");
    EXPECT_EQ(BF::fileInfoToPath(original, info, relativeBase), original);
  }
  fs::remove(original);
  LogCapture log;
  EXPECT_TRUE(BF::fileInfoToPath(original, info, fs::path()).empty());
  EXPECT_EQ(log.allLines().size(), 1u);
}

TEST(ParallelFor, RunsEveryIndexOnceAndRethrows) {
  std::vector<int> hits(1000, 0);
  parallelFor(hits.size(), 4, [&](std::size_t i) { hits[i] += 1; });
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 1000);
  EXPECT_THROW(parallelFor(10, 3,
                           [](std::size_t i) {
                             if (i == 7) throw std::runtime_error("seven");
                           }),
               std::runtime_error);
}

}  // namespace
