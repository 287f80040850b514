// Directory model and directory task: listing, path rules, request handling
// and publication, one pass at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "images/files_and_dirs.h"
#include "images/files_and_dirs_task.h"
#include "images_test_util.h"
#include "model/text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reduces paths to a set of bare file names, so listings compare regardless of order and parent
// directory; equal names collapse into one.
std::set<std::string> namesOf(const std::vector<fs::path>& paths) {
  std::set<std::string> names;
  for (const auto& p : paths) names.insert(p.filename().native());
  return names;
}

}  // namespace

TEST(ImagesDirModel, ListsImagesByLowerCasedExtensionAndFoldersFollowingLinks) {
  TempDir tmp;
  const fs::path d = tmp.path();
  for (const char* name : {"a.PNG", "b.jpg", "c.txt", "d.Tiff", "e.tif", "f.sr", ".png", "x.jpeg.txt", "X.JPEG",
                           "..png", "noext", "g."}) {
    touchFile(d / name);
  }
  fs::create_directory(d / "sub");
  fs::create_directory(d / "folder.png");
  fs::create_directory_symlink(d / "sub", d / "linkdir");
  fs::create_symlink(d / "b.jpg", d / "link.jpg");

  LogCapture log;
  FilesAndDirs fd;
  fd.setDirectory(d);

  // Seven images and three folders, matching the counts in the "done" log line checked below.
  EXPECT_EQ(namesOf(*fd.getImagesCachedP()),
            (std::set<std::string>{"a.PNG", "b.jpg", "d.Tiff", "f.sr", "X.JPEG", "..png", "link.jpg"}));
  EXPECT_EQ(namesOf(*fd.getDirsCachedP()), (std::set<std::string>{"sub", "folder.png", "linkdir"}));
  // Names belong to paths index by index.
  ASSERT_EQ(fd.getImageNamesP()->size(), fd.getImagesCachedP()->size());
  // Name and path vectors are parallel: entry i of the names is the UTF-8 form of the file name of
  // path i, and every path sits directly in d.
  for (std::size_t i = 0; i < fd.getImagesCachedP()->size(); ++i) {
    EXPECT_EQ((*fd.getImageNamesP())[i], pathToUtf8((*fd.getImagesCachedP())[i].filename()));
    EXPECT_EQ((*fd.getImagesCachedP())[i].parent_path(), d);
  }
  ASSERT_EQ(fd.getDirNamesP()->size(), fd.getDirsCachedP()->size());
  for (std::size_t i = 0; i < fd.getDirsCachedP()->size(); ++i) {
    EXPECT_EQ((*fd.getDirNamesP())[i], pathToUtf8((*fd.getDirsCachedP())[i].filename()));
  }
  // One setDirectory gives exactly one read and, for this directory, no logged exception.
  EXPECT_EQ(log.countPrefix("FilesAndDirs::getCurrentDirectoryEntriesP1: starting reading dir. thread id="), 1u);
  EXPECT_TRUE(log.has("FilesAndDirs::getCurrentDirectoryEntriesP1: done (dirs=3 images=7)"));
  EXPECT_EQ(log.countPrefix("FilesAndDirs::getCurrentDirectoryEntriesP1 exception: "), 0u);
}

// isImageExtension takes the dotted extension exactly as passed: it neither lowers nor trims, so
// ".JPG" and ".jpg " fail. Lowering is the listing's job.
TEST(ImagesDirModel, ExtensionTestIsExactAndCaseSensitive) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".jpg", true},  {".JPG", false}, {".tiff", true}, {".tif", false}, {".jfif", true}, {".pic", true},
      {".sr", true},   {"", false},     {"jpg", false},  {".txt", false}, {".jpg ", false}, {".bmp", true},
      {".dib", true},  {".jp2", true},  {".jpe", true},  {".pbm", true},  {".pgm", true},   {".ppm", true},
      {".pxm", true},  {".pnm", true},  {".ras", true},  {".exr", true},  {".hdr", true},   {".jpeg", true},
      {".png", true},  {".PNG", false}};
  for (const auto& [ext, expected] : cases) {
    EXPECT_EQ(FilesAndDirs::isImageExtension(ext), expected) << ext;
  }
  // An extension with non-ASCII bytes is rejected.
  EXPECT_FALSE(FilesAndDirs::isImageExtension(".p\xc3\xb1g"));
}

// Entries whose status cannot be read are skipped one by one, without a logged exception, and the
// rest of the directory is still listed.
TEST(ImagesDirModel, BadEntriesNeitherStopTheListingNorHideOtherFiles) {
  TempDir tmp;
  const fs::path d = tmp.path();
  const std::string badName = std::string("bad\xff\xfe") + ".png";
  touchFile(d / badName);
  fs::create_directory(d / std::string("dir\xc3"));
  touchFile(d / "good.jpg");
  // Both links fail the same way: the self link when its status is read, the dangling one because
  // there is nothing to follow. Neither ends up listed.
  fs::create_symlink(d / "loop.png", d / "loop.png");          // a link to itself: its status fails
  fs::create_symlink(d / "missing.png", d / "dangling.png");  // target does not exist

  LogCapture log;
  FilesAndDirs fd;
  fd.setDirectory(d);
  EXPECT_EQ(namesOf(*fd.getImagesCachedP()), (std::set<std::string>{badName, "good.jpg"}));
  // The folder whose name is not valid UTF-8 is still counted.
  EXPECT_EQ(fd.getDirsCachedP()->size(), 1u);
  EXPECT_EQ(log.countPrefix("FilesAndDirs::getCurrentDirectoryEntriesP1 exception: "), 0u);
  // Shown with U+FFFD, still named by its real bytes.
  const auto& names = *fd.getImageNamesP();
  // The displayed name carries U+FFFD in place of each of the two bad bytes. The check at 558
  // shows the stored path keeps the original bytes, so the file can still be opened.
  EXPECT_NE(std::find(names.begin(), names.end(), "bad\xEF\xBF\xBD\xEF\xBF\xBD.png"), names.end());
  for (const auto& name : names) EXPECT_TRUE(isValidUtf8(name));
  EXPECT_TRUE(isValidUtf8((*fd.getDirNamesP())[0]));
  const auto& images = *fd.getImagesCachedP();
  EXPECT_NE(std::find(images.begin(), images.end(), d / badName), images.end());
}

// A file is selected only when it lies in the directory being listed. findImageIndex also returns
// 0 for an unknown file, the same value as the first image, so the pending flag is what tells the
// two apart.
TEST(ImagesDirModel, SelectsTheRequestedFileOfItsOwnDirectoryOnly) {
  TempDir tmp;
  const fs::path d = tmp.path();
  touchFile(d / "a.png");
  touchFile(d / "b.jpg");
  touchFile(d / "c.bmp");

  FilesAndDirs fd;
  fd.setDirectoryAndSelect(d, d / "b.jpg");
  EXPECT_TRUE(*fd.getFileSelectPendingP());
  ASSERT_LT(fd.getSelectIndex(), fd.getImagesCachedP()->size());
  EXPECT_EQ((*fd.getImagesCachedP())[fd.getSelectIndex()], d / "b.jpg");
  EXPECT_EQ(fd.findImageIndex(d / "b.jpg"), fd.getSelectIndex());

  FilesAndDirs other;
  other.setDirectoryAndSelect(d, "/elsewhere/b.jpg");
  EXPECT_FALSE(*other.getFileSelectPendingP());
  EXPECT_EQ(other.getSelectIndex(), 0u);
  EXPECT_EQ(other.findImageIndex(d / "zzz.png"), 0u);
}

// An empty path starts no read, so nothing is logged. A missing directory logs exactly three
// lines: the start, the exception, and a "done" line with zero counts.
TEST(ImagesDirModel, EmptyPathWritesNothingAndMissingDirectoryListsNothing) {
  LogCapture log;
  FilesAndDirs empty;
  empty.setDirectory({});
  EXPECT_TRUE(log.lines().empty());

  TempDir tmp;
  FilesAndDirs missing;
  missing.setDirectory(tmp.path() / "gone");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("FilesAndDirs::getCurrentDirectoryEntriesP1: starting reading dir. thread id=", 0), 0u);
  // The expected message is produced by opening the same missing directory here, so the test does
  // not depend on the library's exact wording.
  std::string expected;
  try {
    fs::directory_iterator it(tmp.path() / "gone");
  } catch (const std::exception& e) {
    expected = e.what();
  }
  EXPECT_EQ(lines[1], "FilesAndDirs::getCurrentDirectoryEntriesP1 exception: " + expected);
  EXPECT_EQ(lines[2], "FilesAndDirs::getCurrentDirectoryEntriesP1: done (dirs=0 images=0)");
  EXPECT_TRUE(missing.getImagesCachedP()->empty());
}

// parentDirectoryPath works lexically: "/a/b/../c/" normalises to "/a/c/", whose parent is "/a/".
// The result ends with a separator, the parent of root is root, an empty path stays empty, and a
// backslash is an ordinary name character on POSIX.
TEST(ImagesDirModel, ParentAndSubDirectoryRulesOnPosixPaths) {
  const std::vector<std::pair<fs::path, fs::path>> parents = {
      {"/data/cats/", "/data/"}, {"/data/cats", "/data/"}, {"/", "/"},         {"/data/", "/"},
      {"/a/b/../c/", "/a/"},     {"/a/./b/", "/a/"},       {"", ""},           {"/data\\x/cats/", "/data\\x/"}};
  for (const auto& [in, out] : parents) EXPECT_EQ(FilesAndDirs::parentDirectoryPath(in).native(), out.native()) << in;

  // subDirectoryPath adds the missing separator and ends every result with one.
  EXPECT_EQ(FilesAndDirs::subDirectoryPath("/data/", "cats").native(), "/data/cats/");
  EXPECT_EQ(FilesAndDirs::subDirectoryPath("/data", "cats").native(), "/data/cats/");
  EXPECT_EQ(FilesAndDirs::subDirectoryPath("/", "cats").native(), "/cats/");
}

// On POSIX the first drive is the root, and every entry ends with '/'.
TEST(ImagesDirModel, DrivesAreRootAndHomeEndingWithSeparator) {
  FilesAndDirs fd;
  const auto* drives = fd.getDrivesP();
  ASSERT_FALSE(drives->empty());
  EXPECT_EQ((*drives)[0], "/");
  for (const auto& d : *drives) EXPECT_EQ(d.back(), '/');
}

// The counter starts at 0; each pass that publishes raises it by one, and that value becomes the
// listing id.
class ImagesDirTask : public ::testing::Test {
 protected:
  std::atomic<std::uint64_t> counter{0};
  FilesAndDirsTask task{&counter};
  TempDir tmp;

  ImagePathList published() {
    auto [ptr, mutex] = task.getOutputQueue();
    std::lock_guard<std::mutex> lock(*mutex);
    // The output queue comes back as an untyped pointer plus its mutex; the copy is taken under
    // the lock, so the test never reads a list the task is writing.
    return *static_cast<ImagePathList*>(ptr);
  }
};

// Three requests are queued before one pass. Only the newest, c with a trailing separator, is
// read, under the single new id 1. The log check at 664 shows a and b are dropped without being
// read or mentioned.
TEST_F(ImagesDirTask, ServesOnlyTheNewestRequestUnderOneNewId) {
  const fs::path a = tmp.path() / "a";
  const fs::path b = tmp.path() / "b";
  const fs::path c = tmp.path() / "c";
  for (const auto& d : {a, b, c}) fs::create_directory(d);
  fs::create_directory(c / "sub");
  for (const char* n : {"1.png", "2.jpg", "3.bmp"}) touchFile(c / n);

  ASSERT_TRUE(task.requestDirectory(a));
  ASSERT_TRUE(task.requestDirectory(b));
  ASSERT_TRUE(task.requestDirectory(c.native() + "/"));

  LogCapture log;
  EXPECT_TRUE(task.runOnePass());
  EXPECT_EQ(counter.load(), 1u);
  EXPECT_TRUE(task.pendingRequests().empty());

  const auto lines = log.lines();
  // The third line, the listing's start line, carries a thread id, so it is left unchecked.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "FilesAndDirsTask: picked from queue (incomingDirReqID=1 incomingDirectoryPath=" +
                          c.native() + "/)");
  EXPECT_EQ(lines[1], "FilesAndDirsTask: processing picked data");
  EXPECT_EQ(lines[3], "FilesAndDirs::getCurrentDirectoryEntriesP1: done (dirs=1 images=3)");
  EXPECT_EQ(lines[4], "FilesAndDirsTask: created utf8 vectors ");
  EXPECT_EQ(lines[5].rfind("FilesAndDirsTask: created Image Paths vector (incomingDirReqID=1 outputVecImagePaths=", 0),
            0u);
  EXPECT_NE(lines[5].find(" *fd.getImagesCachedP().size()=3)"), std::string::npos);
  for (const auto& l : lines) EXPECT_EQ(l.find(a.native()), std::string::npos);

  // Both publications carry the same id and the same paths in the same order.
  const ImagePathList list = published();
  // The published list and the shared data agree on the id, and their paths and names agree index
  // by index.
  EXPECT_EQ(std::get<0>(list), 1u);
  {
    SharedDirData shared = task.getSharedData();
    // Element 5 of the shared tuple is the mutex guarding the other elements; hold it while
    // reading them.
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    EXPECT_EQ(*std::get<0>(shared), 1u);
    EXPECT_EQ(*std::get<1>(shared), c.native() + "/");
    EXPECT_EQ(std::get<3>(shared)->size(), 3u);
    EXPECT_EQ(std::get<4>(shared)->size(), 1u);
    const auto& names = *std::get<3>(shared);
    ASSERT_EQ(std::get<1>(list).size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(std::get<1>(list)[i].filename().native(), names[i]);
    // The publication emptied the drives; the next use fills them again.
    EXPECT_FALSE(task.getDrivesP()->empty());
  }

  // Nothing queued: no pass work, no new id.
  EXPECT_FALSE(task.runOnePass());
  // An idle pass returns false and leaves the counter alone, so ids count publications only.
  EXPECT_EQ(counter.load(), 1u);
}

// Requests are checked on entry: a file or a missing path is refused quietly, with nothing logged
// and nothing queued. The file half of requestDirectoryAndFile is queued exactly as given.
TEST_F(ImagesDirTask, RefusesWhatIsNotAnExistingDirectory) {
  touchFile(tmp.path() / "file.png");
  LogCapture log;
  EXPECT_FALSE(task.requestDirectory(tmp.path() / "file.png"));
  EXPECT_FALSE(task.requestDirectory(tmp.path() / "missing"));
  EXPECT_FALSE(task.requestDirectoryAndFile(tmp.path() / "missing", tmp.path() / "missing" / "x.png"));
  EXPECT_TRUE(task.pendingRequests().empty());
  EXPECT_TRUE(log.lines().empty());

  EXPECT_TRUE(task.requestDirectoryAndFile(tmp.path(), tmp.path() / "file.png"));
  const auto pending = task.pendingRequests();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(std::get<1>(pending[0]), tmp.path() / "file.png");
}

// openSubDirectory queues a request only when the result is an existing directory; otherwise it
// returns the current path unchanged. So "..", "cats/../.." and a plain file queue nothing, and
// only the two calls for "cats" add requests.
TEST_F(ImagesDirTask, EntersSubDirectoriesAndGoesUpOnPosixPaths) {
  const fs::path data = tmp.path() / "data";
  fs::create_directories(data / "cats");
  touchFile(data / "notdir");
  const fs::path cur = data.native() + "/";

  EXPECT_EQ(task.openSubDirectory("cats", cur).native(), data.native() + "/cats/");
  EXPECT_EQ(task.openSubDirectory("cats", data).native(), data.native() + "/cats/");  // no trailing separator
  EXPECT_EQ(task.openSubDirectory("notdir", cur), cur);
  EXPECT_EQ(task.openSubDirectory("..", cur), cur);
  EXPECT_EQ(task.openSubDirectory("cats/../..", cur), cur);
  auto pending = task.pendingRequests();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(std::get<0>(pending[0]).native(), data.native() + "/cats/");

  // Going up queues the parent, even from root, where the parent is root itself.
  EXPECT_EQ(task.goToParentDirectory(data.native() + "/cats/").native(), data.native() + "/");
  EXPECT_EQ(task.goToParentDirectory("/").native(), "/");
  pending = task.pendingRequests();
  ASSERT_EQ(pending.size(), 4u);
  EXPECT_EQ(std::get<0>(pending[2]).native(), data.native() + "/");
  EXPECT_EQ(std::get<0>(pending[3]).native(), "/");

  // Up from nothing chosen yet: nothing queued, nothing changes.
  EXPECT_EQ(task.goToParentDirectory({}), fs::path());
  EXPECT_EQ(task.pendingRequests().size(), 4u);
}

TEST_F(ImagesDirTask, PublishesTheSelectedFileAndFailedListings) {
  for (const char* n : {"a.png", "b.png", "c.png"}) touchFile(tmp.path() / n);
  ASSERT_TRUE(task.requestDirectoryAndFile(tmp.path(), tmp.path() / "c.png"));
  ASSERT_TRUE(task.runOnePass());
  {
    SharedDirData shared = task.getSharedData();
    std::lock_guard<std::mutex> lock(*std::get<5>(shared));
    // The shared data is read a second time while its mutex is already held, so getSharedData
    // itself must not lock that std::mutex.
    const SharedDirData locked = task.getSharedData();
    // Element 7 is the pending-selection flag and element 6 the index of the selected file in the
    // published list.
    EXPECT_TRUE(*std::get<7>(locked));
    const ImagePathList list = published();
    ASSERT_LT(std::get<6>(locked), std::get<1>(list).size());
    EXPECT_EQ(std::get<1>(list)[std::get<6>(locked)], tmp.path() / "c.png");
  }

  // The export queues its output directory without testing it; one that has
  // gone still ends with a publication, empty, under a new id.
  {
    // Pushing straight onto the raw input queue skips the existence check that requestDirectory
    // applies.
    auto [ptr, mutex] = task.getInputQueue();
    std::lock_guard<std::mutex> lock(*mutex);
    static_cast<std::deque<DirRequest>*>(ptr)->emplace_back(tmp.path() / "vanished/", fs::path());
  }
  LogCapture log;
  ASSERT_TRUE(task.runOnePass());
  EXPECT_EQ(log.countPrefix("FilesAndDirs::getCurrentDirectoryEntriesP1 exception: "), 1u);
  const ImagePathList list = published();
  // A failed listing still takes a new id (2) and publishes empty lists with no pending selection,
  // so readers see the old listing replaced rather than kept.
  EXPECT_EQ(std::get<0>(list), 2u);
  EXPECT_TRUE(std::get<1>(list).empty());
  SharedDirData shared = task.getSharedData();
  std::lock_guard<std::mutex> lock(*std::get<5>(shared));
  EXPECT_EQ(*std::get<0>(shared), 2u);
  EXPECT_TRUE(std::get<3>(shared)->empty());
  EXPECT_FALSE(*std::get<7>(shared));
}
