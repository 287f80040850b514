/*
 * Checks how FH picks a free name in a directory. Each table row runs in a fresh TempDir holding
 * some files and directories, calls findNonExistentFileName, and expects name(N).ext with N
 * counting from 0, a single log line, and nothing created. Other tests cover an empty directory or
 * name, dangling links, and extra extensions that must also be free. They also cover exclusive
 * creation through writeNewFile and createNewDirectory, and singleComponent, which replaces
 * separators, dots and NUL bytes with underscores.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "export/file_names.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// One table row: the files and directories made before the call, and the bare name the result must
// equal once joined to the temp dir.
struct NameCase {
  const char* dirSuffix;  // appended to the temp dir text ("" or "/")
  const char* name;
  const char* ext;
  std::vector<const char*> existingFiles;
  std::vector<const char*> existingDirs;
  const char* expected;  // file name inside the temp dir
};

TEST(ExportFileNames, TableOfCandidates) {
  // The rows show these rules: one leading dot of ext is dropped, so ".png" gives img(0).png but
  // "..png" gives a..png. An empty ext adds no dot, a directory blocks a name just as a file does,
  // and "../escape" loses its separator.
  const std::vector<NameCase> cases = {
      {"", "img", "png", {}, {}, "img.png"},
      {"", "img", ".png", {"img.png"}, {}, "img(0).png"},
      {"", "img", "png", {"img.png", "img(0).png"}, {}, "img(1).png"},
      {"/", "img", "png", {}, {}, "img.png"},
      {"", "abc", "", {}, {"abc"}, "abc(0)"},
      {"", "abc", "", {"abc(0)"}, {"abc"}, "abc(1)"},
      {"", "img", "png", {}, {"img.png"}, "img(0).png"},
      {"", "a", "..png", {}, {}, "a..png"},
      {"", "../escape", "png", {}, {}, ".._escape.png"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    for (const char* f : c.existingFiles) writeFile(tmp.path() / f, "x");
    for (const char* d : c.existingDirs) fs::create_directory(tmp.path() / d);
    LogCapture log;
    // Appending "/" as text checks that a trailing separator on dir does not change the returned
    // parent.
    const fs::path dir = tmp.path().native() + c.dirSuffix;
    const fs::path result = FH::findNonExistentFileName(dir, c.name, c.ext);
    EXPECT_EQ(result, tmp.path() / c.expected) << c.name << " " << c.ext;
    EXPECT_EQ(result.parent_path(), tmp.path()) << "the name must stay inside the directory";
    const auto lines = log.allLines();
    // Exactly one log line per call, carrying the full returned path.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "FH::findNonExistentFileName returns " + result.native());
    EXPECT_FALSE(fs::exists(result)) << "nothing is created";
  }
}

TEST(ExportFileNames, EmptyDirectoryAndEmptyName) {
  LogCapture log;
  // With an empty directory the result is the bare, relative name.
  EXPECT_EQ(FH::findNonExistentFileName("", "velmora-surely-free-name", "csv"),
            fs::path("velmora-surely-free-name.csv"));

  TempDir tmp;
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // An empty name and ext give the current Unix time in seconds as the name, so it is checked
  // against readings taken before and after the call.
  const std::string name = FH::findNonExistentFileName(tmp.path(), "", "").filename().native();
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  const long long value = std::stoll(name);
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
  EXPECT_EQ(name, std::to_string(value)) << "no padding";
}

TEST(ExportFileNames, DanglingLinkCountsAsTaken) {
  TempDir tmp;
  // The link points into a missing directory, so only the link exists, yet the name must still
  // count as taken.
  fs::create_symlink(tmp.path() / "nowhere" / "target.png", tmp.path() / "img.png");
  LogCapture log;
  EXPECT_EQ(FH::findNonExistentFileName(tmp.path(), "img", "png"), tmp.path() / "img(0).png");
}

TEST(ExportFileNames, AlsoFreeKeepsPairsTogether) {
  TempDir tmp;
  writeFile(tmp.path() / "a.txt", "taken by another image's annotations");
  LogCapture log;
  // The extra extensions name siblings that must also be free: a.txt exists, so a.jpg is passed
  // over although it is free itself.
  EXPECT_EQ(FH::findNonExistentFileName(tmp.path(), "a", "jpg", {"txt"}), tmp.path() / "a(0).jpg");
  writeFile(tmp.path() / "a(0).png", "x");
  // a(0).txt is free but a(0).png is not, so the search goes on to index 1; a leading dot on the
  // extra extension is accepted.
  EXPECT_EQ(FH::findNonExistentFileName(tmp.path(), "a", "txt", {".png"}), tmp.path() / "a(1).txt");
  EXPECT_EQ(log.allLines().size(), 2u);
}

TEST(ExportFileNames, CreationIsExclusive) {
  TempDir tmp;
  LogCapture log;
  fs::path p;
  WholeFile::Failure failure;
  ASSERT_TRUE(FH::writeNewFile(tmp.path(), "x", "csv", "a;b\n", p, failure));
  EXPECT_EQ(p, tmp.path() / "x.csv");
  EXPECT_EQ(readFile(p), "a;b\n");
  p.clear();
  ASSERT_TRUE(FH::writeNewFile(tmp.path(), "x", "csv", "c", p, failure));
  EXPECT_EQ(p, tmp.path() / "x(0).csv");

  // A name taken since it was chosen is never written through: another one is.
  writeFile(tmp.path() / "keep.png", "original");
  // p already holds an existing path on input; writeNewFile still picks a free name and reports
  // the one it created through p.
  p = tmp.path() / "keep.png";
  ASSERT_TRUE(FH::writeNewFile(tmp.path(), "keep", "png", "new", p, failure));
  EXPECT_EQ(p, tmp.path() / "keep(0).png");
  EXPECT_EQ(readFile(tmp.path() / "keep.png"), "original");
  EXPECT_EQ(readFile(p), "new");

  p.clear();
  // In a missing directory the write fails and fills failure with notCreated and the system's
  // error code.
  EXPECT_FALSE(FH::writeNewFile(tmp.path() / "missing", "x", "csv", "a", p, failure));
  EXPECT_TRUE(failure.notCreated);
  EXPECT_EQ(failure.ec, std::errc::no_such_file_or_directory);

  fs::path d;
  std::error_code ec;
  // Directory names are not split at a dot: x.csv is taken by a file, so the index goes after the
  // whole name.
  ASSERT_TRUE(FH::createNewDirectory(tmp.path(), "x.csv", d, ec));
  EXPECT_EQ(d, tmp.path() / "x.csv(0)");
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_FALSE(FH::createNewDirectory(tmp.path() / "missing", "d", d, ec));
  EXPECT_TRUE(ec);
}

TEST(ExportFileNames, SingleComponent) {
  EXPECT_EQ(FH::singleComponent("cats"), "cats");
  EXPECT_EQ(FH::singleComponent("../../x"), ".._.._x");
  // Each dot of a "." or ".." name is replaced, so neither can mean the directory itself or its
  // parent.
  EXPECT_EQ(FH::singleComponent(".."), "__");
  EXPECT_EQ(FH::singleComponent("."), "_");
  EXPECT_EQ(FH::singleComponent(std::string("a\0b", 3)), "a_b");
}

}  // namespace
