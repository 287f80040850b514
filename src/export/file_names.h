#pragma once
// Free names for everything an export creates: nothing that exists is ever
// replaced. Names are native (UTF-8) bytes.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/whole_file.h"

namespace FH {

// dir/name.extension, or dir/name(0).extension, name(1)... while an entry of
// any kind (a dangling link included) exists there. An empty name becomes the
// Unix time in seconds; one leading dot of the extension is dropped; an empty
// extension adds no dot. With alsoFree, the same stem must be free with each
// of those extensions too (a copy and its annotation file pair up). A "/" in
// the name is replaced by "_" so the result always stays inside dir. Logs the
// result. Throws std::filesystem::filesystem_error when the existence test
// itself fails (for example access denied).
std::filesystem::path findNonExistentFileName(const std::filesystem::path& dir, std::string name,
                                              std::string extension,
                                              const std::vector<std::string>& alsoFree = {});

// Writes `bytes` as a new file, whole or not at all, at `path`, or, while
// `path` is empty or another writer takes its name first, at a free name
// chosen as above; `path` is then the name written (or last tried). False,
// with the failure, when it cannot be written.
bool writeNewFile(const std::filesystem::path& dir, const std::string& name, const std::string& extension,
                  std::string_view bytes, std::filesystem::path& path, WholeFile::Failure& failure);

// The same for a directory. On failure, path is the directory last tried and
// ec the system's reason (also where its name could not be tested).
bool createNewDirectory(const std::filesystem::path& dir, const std::string& name, std::filesystem::path& path,
                        std::error_code& ec);

// Logs why a file of the export was not written: "<who>: error: cannot create
// file: " or "<who>: error: writing failed: ", then the path and the
// system's reason.
void logWriteFailure(const char* who, const std::filesystem::path& path, const WholeFile::Failure& failure);

// text as one file-name component: "/" and NUL become "_", "." and ".." become
// underscores.
std::string singleComponent(std::string text);

}  // namespace FH
