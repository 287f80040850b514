#include "export/file_names.h"

#include <chrono>
#include <system_error>

#include "model/log.h"
#include "model/text.h"

namespace fs = std::filesystem;

namespace FH {

namespace {

// Any kind of entry counts as taken, and a link is not followed: a dangling
// link must not pass for a free name (writing through it would land elsewhere).
bool taken(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  if (st.type() == fs::file_type::not_found) return false;
  if (ec) throw fs::filesystem_error("FH::findNonExistentFileName: cannot test", p, ec);
  return true;
}

std::string candidate(const std::string& name, const std::string& counter, const std::string& ext) {
  std::string s = name;
  s += counter;
  if (!ext.empty()) {
    s += '.';
    s += ext;
  }
  return s;
}

std::string dropDot(const std::string& ext) {
  return !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
}

constexpr int kCreateAttempts = 1000;

}  // namespace

std::string singleComponent(std::string text) {
  for (char& c : text)
    if (c == '/' || c == '\0') c = '_';
  if (text == "." || text == "..") text.assign(text.size(), '_');
  return text;
}

fs::path findNonExistentFileName(const fs::path& dir, std::string name, std::string extension,
                                 const std::vector<std::string>& alsoFree) {
  if (name.empty()) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    name = std::to_string(secs.count());
  }
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  extension = dropDot(extension);

  std::string counter;
  fs::path result;
  for (unsigned long long k = 0;; ++k) {
    result = dir / candidate(name, counter, extension);
    bool free = !taken(result);
    for (const auto& other : alsoFree) {
      if (!free) break;
      free = !taken(dir / candidate(name, counter, dropDot(other)));
    }
    if (free) break;
    counter = "(" + std::to_string(k) + ")";
  }
  logOut() << "FH::findNonExistentFileName returns " << pathToUtf8(result);
  return result;
}

void logWriteFailure(const char* who, const fs::path& path, const WholeFile::Failure& failure) {
  logOut() << who << (failure.notCreated ? ": error: cannot create file: " : ": error: writing failed: ")
           << pathToUtf8(path) << ": " << failure.ec.message();
}

bool writeNewFile(const fs::path& dir, const std::string& name, const std::string& extension, std::string_view bytes,
                  fs::path& path, WholeFile::Failure& failure) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (attempt > 0 || path.empty()) path = findNonExistentFileName(dir, name, extension);
    if (WholeFile::writeNew(path, bytes, failure)) return true;
    if (failure.ec != std::errc::file_exists) return false;
  }
  return false;
}

bool createNewDirectory(const fs::path& dir, const std::string& name, fs::path& path, std::error_code& ec) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    try {
      path = findNonExistentFileName(dir, name, "");
    } catch (const fs::filesystem_error& e) {
      // Not even its name could be tested (a folder on the way that cannot
      // be searched, a loop of links).
      path = e.path1();
      ec = e.code();
      return false;
    }
    ec.clear();
    if (fs::create_directory(path, ec)) return true;
    // false without an error: a directory of that name appeared meanwhile;
    // file_exists: something else did. Either way the name is not ours.
    if (ec && ec != std::errc::file_exists) return false;
  }
  if (!ec) ec = std::make_error_code(std::errc::file_exists);
  return false;
}

}  // namespace FH
