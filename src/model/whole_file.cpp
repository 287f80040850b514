#include "model/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "model/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

OutputFile::~OutputFile() {
  if (file != nullptr) std::fclose(file);
}

void OutputFile::fail(const char* what, int err) {
  if (failure) return;
  // A failing call that left errno unset still failed.
  failure.assign(err != 0 ? err : EIO, std::generic_category());
  step = what;
}

bool OutputFile::open(const fs::path& path, const char* mode) {
  if (file != nullptr) close();
  failure.clear();
  step = nullptr;
  setp(buffer, buffer + sizeof buffer);
  errno = 0;
  file = std::fopen(path.c_str(), mode);
  if (file == nullptr) {
    fail("cannot open", errno);
    return false;
  }
  // The put area is the only buffer: a write reaches the system at once.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return true;
}

bool OutputFile::writeThrough(const char* data, std::size_t size) {
  if (file == nullptr || failure) return false;
  if (size == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, size, file) != size) {
    fail("write failed", errno);
    return false;
  }
  return true;
}

bool OutputFile::drain() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer, buffer + sizeof buffer);
  return writeThrough(buffer, pending);
}

bool OutputFile::write(std::string_view bytes) { return drain() && writeThrough(bytes.data(), bytes.size()); }

OutputFile::int_type OutputFile::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int OutputFile::sync() { return drain() ? 0 : -1; }

bool OutputFile::close(bool syncToDevice) {
  if (file == nullptr) return !failure;
  drain();
  if (syncToDevice && !failure) {
    if (const std::error_code ec = platform::syncFile(file)) fail("sync failed", ec.value());
  }
  std::FILE* f = file;
  file = nullptr;
  errno = 0;
  if (std::fclose(f) != 0) fail("close failed", errno);
  return !failure;
}

namespace WholeFile {

std::string Failure::text() const {
  std::string out = step != nullptr ? step : "failed";
  if (ec) out += ": " + ec.message();
  if (!kept.empty()) out += "; the whole new file is kept in " + pathToUtf8(kept);
  return out;
}

namespace {

constexpr std::string_view kTempHead = ".velmora-";
constexpr std::string_view kTempTail = ".tmp";

// Reads of a copy, in blocks of this size.
constexpr std::size_t kCopyBlock = std::size_t{256} << 10;

// The name of a temporary: the writing process and a counter. Short, so a
// target whose name is as long as a name may be still gets written.
std::string temporaryName(long pid, unsigned n) { return fmt::format("{}{}-{}{}", kTempHead, pid, n, kTempTail); }

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process whose write a temporary name belongs to, or 0 for any other name.
long temporaryOwner(std::string_view name) {
  if (name.size() < kTempHead.size() + kTempTail.size() || !name.starts_with(kTempHead) ||
      !name.ends_with(kTempTail))
    return 0;
  const std::string_view middle = name.substr(kTempHead.size(), name.size() - kTempHead.size() - kTempTail.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view pid = middle.substr(0, dash);
  if (!allDigits(pid) || !allDigits(middle.substr(dash + 1)) || pid.size() > 9) return 0;
  long value = 0;
  for (char c : pid) value = value * 10 + (c - '0');
  return value;
}

// A fresh temporary in the target's folder, created exclusively by
// `create(path)` (which gives the system's error, if any) so nothing that
// already exists (another write's temporary, a link) is written through.
template <class Create>
bool createTemporaryWith(const fs::path& target, fs::path& temp, Failure& failure, Create create) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target.parent_path() / temporaryName(platform::processId(), counter.fetch_add(1));
    ec = create(temp);
    if (!ec) return true;
    if (ec != std::errc::file_exists) break;
  }
  failure = {"cannot create a temporary file beside it", ec, true};
  return false;
}

bool createTemporary(const fs::path& target, OutputFile& out, fs::path& temp, Failure& failure) {
  return createTemporaryWith(target, temp, failure,
                             [&](const fs::path& p) { return out.open(p, "wbx") ? std::error_code() : out.error(); });
}

// Closes the temporary, removes it and fails with `why`.
template <class File>
bool discard(File& out, const fs::path& temp, Failure& failure, Failure why) {
  out.close();
  std::error_code ec;
  fs::remove(temp, ec);
  failure = std::move(why);
  return false;
}

// Closes the temporary and gives it the target's name, never over a file
// already there.
bool finish(OutputFile& out, const fs::path& temp, const fs::path& target, Failure& failure) {
  if (!out.close()) return discard(out, temp, failure, {out.failedStep(), out.error()});
  std::error_code ec;
  if (!platform::renameNoReplace(temp, target, ec)) return discard(out, temp, failure, {"cannot name it", ec, true});
  return true;
}

}  // namespace

bool writeNew(const fs::path& target, std::string_view bytes, Failure& failure) {
  OutputFile out;
  fs::path temp;
  if (!createTemporary(target, out, temp, failure)) return false;
  out.write(bytes);
  return finish(out, temp, target, failure);
}

bool copyNew(const fs::path& from, const fs::path& target, Failure& failure) {
  // Only a regular file is opened: a FIFO would wait for a writer.
  std::error_code ec;
  const fs::file_status status = fs::status(from, ec);
  if (ec || !fs::is_regular_file(status)) {
    failure = {"cannot read the source", ec ? ec : std::make_error_code(std::errc::not_supported), true};
    return false;
  }
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(from.c_str(), "rb"), &std::fclose);
  if (!in) {
    failure = {"cannot read the source", std::error_code(errno != 0 ? errno : EIO, std::generic_category()), true};
    return false;
  }
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  OutputFile out;
  fs::path temp;
  if (!createTemporary(target, out, temp, failure)) return false;
  const std::unique_ptr<char[]> block(new char[kCopyBlock]);
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(block.get(), 1, kCopyBlock, in.get());
    if (got > 0 && !out.write(std::string_view(block.get(), got))) break;
    if (got == kCopyBlock) continue;
    if (std::ferror(in.get()))
      return discard(out, temp, failure,
                     {"cannot read the source", std::error_code(errno != 0 ? errno : EIO, std::generic_category())});
    break;
  }
  return finish(out, temp, target, failure);
}

fs::path linkTarget(const fs::path& path, std::error_code& ec) {
  ec.clear();
  fs::path at = path;
  // As many links as the system follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    const fs::file_status st = fs::symlink_status(at, ec);
    if (ec == std::errc::no_such_file_or_directory) ec.clear();
    if (ec || !fs::is_symlink(st)) return at;
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) return at;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return at;
}

namespace {

// Why what stands at a path is not written.
const char* refusal(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "it is a directory, not a file";
    case fs::file_type::fifo: return "it is a FIFO (a named pipe), not a regular file";
    case fs::file_type::socket: return "it is a socket, not a regular file";
    case fs::file_type::block: return "it is a block device, not a regular file";
    case fs::file_type::character: return "it is a character device, not a regular file";
    default: return "it is not a regular file";
  }
}

// A fresh temporary beside `file` that only its owner may read, whatever
// the umask: the bytes a private file will hold are never open to others.
bool createPrivateTemporary(const fs::path& file, platform::WriteFile& out, fs::path& temp, Failure& failure) {
  return createTemporaryWith(file, temp, failure, [&](const fs::path& p) { return out.createNew(p, 0600); });
}

// The temporary, holding `bytes` whole (and on the device, when asked).
bool writeTemporary(const fs::path& file, std::string_view bytes, bool syncToDevice, platform::WriteFile& out,
                    fs::path& temp, Failure& failure) {
  if (!createPrivateTemporary(file, out, temp, failure)) return false;
  if (const std::error_code ec = out.write(bytes)) return discard(out, temp, failure, {"write failed", ec});
  if (syncToDevice) {
    if (const std::error_code ec = out.sync()) return discard(out, temp, failure, {"sync failed", ec});
  }
  return true;
}

// The file opened for writing, where it is still of the kind it was asked
// to be (it may have been replaced since).
bool openExisting(const fs::path& file, fs::file_type kind, platform::WriteFile& out, platform::WriteFile::Facts& facts,
                  Failure& failure) {
  if (const std::error_code ec = out.openExisting(file)) {
    failure = {"cannot open it for writing", ec, true};
    return false;
  }
  if (const std::error_code ec = out.facts(facts)) {
    failure = {"cannot tell what it is", ec, true};
    return false;
  }
  if (facts.type != kind) {
    failure = {refusal(facts.type), {}, true};
    return false;
  }
  return true;
}

// A device is written as it stands: a link to the null device throws the
// bytes away, as its owner meant.
bool writeDevice(const fs::path& file, std::string_view bytes, Failure& failure) {
  platform::WriteFile out;
  platform::WriteFile::Facts facts;
  if (!openExisting(file, fs::file_type::character, out, facts, failure)) return false;
  std::error_code ec = out.write(bytes);
  const std::error_code closed = out.close();
  if (!ec) ec = closed;
  if (ec) {
    failure = {"write failed", ec};
    return false;
  }
  return true;
}

bool writeMissing(const fs::path& file, std::string_view bytes, bool syncToDevice, Failure& failure) {
  platform::WriteFile out;
  fs::path temp;
  if (!writeTemporary(file, bytes, syncToDevice, out, temp, failure)) return false;
  // Once whole, the permissions an ordinary create gives.
  if (const std::error_code ec = out.setMode(platform::newFileMode()))
    return discard(out, temp, failure, {"cannot give it its permissions", ec});
  if (const std::error_code ec = out.close()) return discard(out, temp, failure, {"close failed", ec});
  // Never over a file made meanwhile, which was not asked what it is.
  std::error_code ec;
  if (!platform::renameNoReplace(temp, file, ec)) return discard(out, temp, failure, {"cannot name it", ec, true});
  return true;
}

bool replaceRegular(const fs::path& file, std::string_view bytes, bool syncToDevice, Failure& failure) {
  // Opened first, as a write into it would be: where that is refused, so is
  // the save, and the file stays as it is.
  platform::WriteFile existing;
  platform::WriteFile::Facts facts;
  if (!openExisting(file, fs::file_type::regular, existing, facts, failure)) return false;

  platform::WriteFile out;
  fs::path temp;
  if (!writeTemporary(file, bytes, syncToDevice, out, temp, failure)) return false;

  // A rename would give the file a new owner, or lose its access lists and
  // other attributes, where the system will not let the temporary have the
  // old ones, and would split a file of several names.
  const bool renamed =
      facts.links <= 1 && !out.setOwner(facts.owner, facts.group) && !out.copyAttributes(existing);
  if (renamed) {
    // After the owner: a change of owner clears setuid and setgid.
    if (const std::error_code ec = out.setMode(facts.mode))
      return discard(out, temp, failure, {"cannot give it the file's permissions", ec});
    if (const std::error_code ec = out.close()) return discard(out, temp, failure, {"close failed", ec});
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) return discard(out, temp, failure, {"cannot replace it", ec});
    return true;
  }

  if (const std::error_code ec = out.close()) return discard(out, temp, failure, {"close failed", ec});
  // Room first: a disk too full for the new bytes refuses them before the
  // file is touched.
  if (const std::error_code ec = existing.reserve(bytes.size()))
    return discard(out, temp, failure, {"cannot write it in place", ec});
  std::error_code ec = existing.writeAt(0, bytes);
  if (!ec) ec = existing.truncate(bytes.size());
  if (!ec && syncToDevice) ec = existing.sync();
  const std::error_code closed = existing.close();
  if (!ec) ec = closed;
  if (ec) {
    // The file may hold part of the new bytes now: the temporary, which
    // holds them all, stays, and the line names it.
    failure = {"cannot write it in place", ec, false, temp};
    return false;
  }
  fs::remove(temp, ec);
  return true;
}

}  // namespace

bool replace(const fs::path& target, std::string_view bytes, bool syncToDevice, Failure& failure) {
  // Renaming onto a link would put a file in the link's place and leave the
  // file it names as it was.
  std::error_code ec;
  const fs::path file = linkTarget(target, ec);
  if (ec) {
    failure = {"cannot follow its link", ec, true};
    return false;
  }
  // Asked before anything is opened: an open may wait (a FIFO) or act (a
  // device). A file made at a missing name meanwhile is asked again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const fs::file_status status = fs::symlink_status(file, ec);
    switch (status.type()) {
      case fs::file_type::not_found:
        if (writeMissing(file, bytes, syncToDevice, failure)) return true;
        if (failure.ec != std::errc::file_exists) return false;
        continue;
      case fs::file_type::regular: return replaceRegular(file, bytes, syncToDevice, failure);
      case fs::file_type::character: return writeDevice(file, bytes, failure);
      case fs::file_type::none: failure = {"cannot tell what it is", ec, true}; return false;
      default: failure = {refusal(status.type()), {}, true}; return false;
    }
  }
  return false;
}

std::string describe(const fs::path& target) {
  std::error_code ec;
  const fs::path file = linkTarget(target, ec);
  if (file == target) return pathToUtf8(target);
  return pathToUtf8(target) + " (a link to " + pathToUtf8(file) + ")";
}

std::vector<fs::path> removeLeftovers(const fs::path& dir) {
  std::vector<fs::path> removed;
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const long pid = temporaryOwner(it->path().filename().native());
    if (pid <= 0 || platform::mayBeThisProgram(pid)) continue;
    // Only regular files are made; anything else of that name is not ours.
    std::error_code st;
    if (!fs::is_regular_file(it->symlink_status(st)) || st) continue;
    if (fs::remove(it->path(), st)) removed.push_back(it->path());
  }
  return removed;
}

std::vector<fs::path> removeLeftoversBeside(const fs::path& target) {
  std::error_code ec;
  const fs::path file = linkTarget(target, ec);
  if (ec) return {};
  const fs::file_type type = fs::symlink_status(file, ec).type();
  if (type != fs::file_type::regular && type != fs::file_type::not_found) return {};
  return removeLeftovers(file.parent_path());
}

}  // namespace WholeFile
