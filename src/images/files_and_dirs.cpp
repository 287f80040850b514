#include "images/files_and_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>

#include "model/log.h"
#include "model/text.h"
#include "platform/platform.h"

namespace {

constexpr std::array<std::string_view, 19> kImageExtensions = {
    ".bmp", ".dib", ".jpeg", ".jpg", ".jp2", ".jpe", ".jfif", ".png", ".pbm", ".pgm",
    ".ppm", ".pxm", ".pnm",  ".sr",  ".ras", ".tiff", ".exr", ".hdr", ".pic"};

// The last component of a path text (what path::filename gives for the paths
// a directory iteration yields).
std::string_view lastComponent(std::string_view text) {
  // memrchr: this runs twice per entry of folders with 100,000 files.
  const void* slash = text.empty() ? nullptr : memrchr(text.data(), '/', text.size());
  if (slash == nullptr) return text;
  return text.substr(static_cast<std::size_t>(static_cast<const char*>(slash) - text.data()) + 1);
}

// path::extension of a file name: from its last dot, none when the only dot
// is the first character.
std::string_view extensionOf(std::string_view name) {
  if (name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

}  // namespace

bool FilesAndDirs::hasImageExtension(std::string_view name) {
  const std::string_view ext = extensionOf(name);
  std::array<char, 8> lowered{};
  if (ext.empty() || ext.size() > lowered.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return FilesAndDirs::isImageExtension(std::string_view(lowered.data(), ext.size()));
}

namespace {

std::filesystem::path withTrailingSeparator(std::filesystem::path p) {
  if (p.empty() || p.native().back() != '/') p += "/";
  return p;
}

// One pass of readdir over a directory, in the order directory_iterator
// would give (it reads the same way), without making a path object for
// entries that are not kept. Errors come as filesystem_error, as from
// directory_iterator.
class DirReader {
 public:
  explicit DirReader(const std::filesystem::path& dir) : path(dir), handle(opendir(dir.c_str())) {
    if (handle == nullptr) {
      throw std::filesystem::filesystem_error("directory iterator cannot open directory", path,
                                              std::error_code(errno, std::generic_category()));
    }
  }
  ~DirReader() { closedir(handle); }
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  // The next entry, null at the end.
  const dirent* next() {
    errno = 0;
    const dirent* entry = readdir(handle);
    if (entry == nullptr && errno != 0) {
      throw std::filesystem::filesystem_error("directory iterator cannot advance", path,
                                              std::error_code(errno, std::generic_category()));
    }
    return entry;
  }
  int fd() const { return dirfd(handle); }

 private:
  std::filesystem::path path;
  DIR* handle;
};

void namesOf(const std::vector<std::filesystem::path>& paths, std::vector<std::string>& out) {
  out.clear();
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(displayUtf8(lastComponent(p.native())));
}

}  // namespace

bool FilesAndDirs::isImageExtension(std::string_view extension) {
  for (std::string_view known : kImageExtensions) {
    if (extension == known) return true;
  }
  return false;
}

void FilesAndDirs::setDirectory(std::filesystem::path dir) {
  currentDir = std::move(dir);
  selectIndex = 0;
  refreshEntries();
}

void FilesAndDirs::setDirectoryAndSelect(std::filesystem::path dir, std::filesystem::path fileToSelect) {
  currentDir = std::move(dir);
  refreshEntriesAndSelect(std::move(fileToSelect));
}

void FilesAndDirs::refreshEntries() {
  dirsCached.clear();
  imagesCached.clear();
  std::size_t unused = 0;
  getCurrentDirectoryEntriesP1(dirsCached, imagesCached, &unused, {});
  namesOf(dirsCached, dirNamesUtf8);
  namesOf(imagesCached, imageNamesUtf8);
}

void FilesAndDirs::refreshEntriesAndSelect(std::filesystem::path fileToSelect) {
  dirsCached.clear();
  imagesCached.clear();
  getCurrentDirectoryEntriesP1(dirsCached, imagesCached, &selectIndex, std::move(fileToSelect));
  namesOf(dirsCached, dirNamesUtf8);
  namesOf(imagesCached, imageNamesUtf8);
}

void FilesAndDirs::getCurrentDirectoryEntriesP1(std::vector<std::filesystem::path>& dirs,
                                                std::vector<std::filesystem::path>& images,
                                                std::size_t* outSelectIndex, std::filesystem::path fileToSelect) {
  if (currentDir.empty()) return;
  logOut() << "FilesAndDirs::getCurrentDirectoryEntriesP1: starting reading dir. thread id="
           << std::this_thread::get_id();
  std::size_t counter = 0;
  try {
    DirReader reader(currentDir);
    std::string base = currentDir.native();
    if (base.back() != '/') base.push_back('/');
    while (const dirent* entry = reader.next()) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      // The type comes with the name; only links (followed) and file systems
      // that do not report types cost a query. An entry that cannot be
      // queried (a link loop, a vanished target) is skipped alone.
      bool isDirectory = entry->d_type == DT_DIR;
      bool isRegular = entry->d_type == DT_REG;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (fstatat(reader.fd(), entry->d_name, &st, 0) != 0) continue;
        isDirectory = S_ISDIR(st.st_mode);
        isRegular = S_ISREG(st.st_mode);
      }
      if (isDirectory) {
        dirs.emplace_back(base + entry->d_name);
        continue;
      }
      if (!isRegular || !FilesAndDirs::hasImageExtension(name)) continue;
      images.emplace_back(base + entry->d_name);
      if (!fileToSelect.empty() && fileToSelect == images.back()) {
        if (outSelectIndex != nullptr) *outSelectIndex = counter;
        fileSelectPending = true;
      }
      ++counter;
    }
  } catch (const std::exception& e) {
    logOut() << "FilesAndDirs::getCurrentDirectoryEntriesP1 exception: " << e.what();
  }
  logOut() << "FilesAndDirs::getCurrentDirectoryEntriesP1: done (dirs=" << dirs.size() << " images=" << images.size()
           << ")";
}

std::vector<std::string> FilesAndDirs::listLogicalDrives() {
  std::vector<std::string> result;
  for (const std::filesystem::path& root : platform::listDrives()) {
    result.push_back(withTrailingSeparator(root).native());
  }
  return result;
}

std::vector<std::string>* FilesAndDirs::getDrivesP() {
  if (drives.empty()) drives = listLogicalDrives();
  return &drives;
}

void FilesAndDirs::refreshDrives() { drives = listLogicalDrives(); }

std::size_t FilesAndDirs::findImageIndex(std::filesystem::path path) const {
  std::size_t found = 0;
  for (std::size_t i = 0; i < imagesCached.size(); ++i) {
    if (imagesCached[i] == path) found = i;
  }
  return found;
}

std::filesystem::path FilesAndDirs::subDirectoryPath(const std::filesystem::path& dir,
                                                     const std::filesystem::path& name) {
  return withTrailingSeparator(dir / name);
}

std::filesystem::path FilesAndDirs::parentDirectoryPath(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  // Lexical: the parent of a folder reached through a link is the folder the
  // link sits in, so an image keeps the path (and annotations) it was listed
  // under; and no file-system query runs on the GUI thread.
  const std::filesystem::path withSep = withTrailingSeparator(dir);
  return withTrailingSeparator((withSep.parent_path() / "..").lexically_normal());
}
