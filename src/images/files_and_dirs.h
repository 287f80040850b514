#pragma once
// The browser's model of one directory: its sub-directories and image files
// (full paths in iteration order, not sorted), their names as UTF-8 for the
// lists, the drive roots, and which image a request asked to show. No lock of
// its own: a fresh instance belongs to the thread that fills it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class FilesAndDirs {
 public:
  FilesAndDirs() = default;

  void setDirectory(std::filesystem::path dir);
  void setDirectoryAndSelect(std::filesystem::path dir, std::filesystem::path fileToSelect);
  void refreshEntries();
  void refreshEntriesAndSelect(std::filesystem::path fileToSelect);
  // Appends the entries of currentDir to dirs and images (cleared by the caller).
  void getCurrentDirectoryEntriesP1(std::vector<std::filesystem::path>& dirs,
                                    std::vector<std::filesystem::path>& images, std::size_t* selectIndex,
                                    std::filesystem::path fileToSelect);

  // Case-sensitive: the listing lower-cases (ASCII) before it asks.
  static bool isImageExtension(std::string_view extension);
  // A file name whose extension, lower-cased in ASCII, is an image extension.
  static bool hasImageExtension(std::string_view name);

  // "/" and the home directory, each ending with "/", as native bytes.
  static std::vector<std::string> listLogicalDrives();
  std::vector<std::string>* getDrivesP();
  void refreshDrives();

  // Index of the last image equal to path; 0 when none is.
  std::size_t findImageIndex(std::filesystem::path path) const;

  std::vector<std::filesystem::path>* getDirsCachedP() { return &dirsCached; }
  std::vector<std::filesystem::path>* getImagesCachedP() { return &imagesCached; }
  std::vector<std::string>* getDirNamesP() { return &dirNamesUtf8; }
  std::vector<std::string>* getImageNamesP() { return &imageNamesUtf8; }
  bool* getFileSelectPendingP() { return &fileSelectPending; }
  std::size_t getSelectIndex() const { return selectIndex; }
  const std::filesystem::path& getCurrentDir() const { return currentDir; }

  // Directory-path rules of the browser. Paths it produces end with "/".
  // name is one component of dir.
  static std::filesystem::path subDirectoryPath(const std::filesystem::path& dir, const std::filesystem::path& name);
  // The parent of dir; "/" is its own parent; the empty path for an empty dir.
  static std::filesystem::path parentDirectoryPath(const std::filesystem::path& dir);

 private:
  std::filesystem::path currentDir;
  std::vector<std::string> drives;
  std::vector<std::filesystem::path> dirsCached;
  std::vector<std::filesystem::path> imagesCached;
  std::vector<std::string> dirNamesUtf8;
  std::vector<std::string> imageNamesUtf8;
  std::size_t selectIndex = 0;
  bool fileSelectPending = false;
};
