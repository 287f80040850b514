#include "model/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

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

// A fresh temporary in the target's folder, created exclusively so nothing
// that already exists (another write's temporary, a link) is written through.
bool createTemporary(const fs::path& target, OutputFile& out, fs::path& temp, Failure& failure) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target.parent_path() / temporaryName(platform::processId(), counter.fetch_add(1));
    if (out.open(temp, "wbx")) return true;
    if (out.error() != std::errc::file_exists) break;
  }
  failure = {"cannot create a temporary file beside it", out.error(), true};
  return false;
}

bool discard(OutputFile& out, const fs::path& temp, Failure& failure, Failure why) {
  out.close();
  std::error_code ec;
  fs::remove(temp, ec);
  failure = why;
  return false;
}

// Closes the temporary and gives it the target's name.
bool finish(OutputFile& out, const fs::path& temp, const fs::path& target, bool replacing, bool syncToDevice,
            Failure& failure) {
  if (!out.close(syncToDevice)) return discard(out, temp, failure, {out.failedStep(), out.error()});
  std::error_code ec;
  if (replacing) {
    // The replacement keeps the permissions of the file it replaces.
    const fs::file_status old = fs::status(target, ec);
    if (!ec && fs::is_regular_file(old)) fs::permissions(temp, old.permissions(), ec);
    fs::rename(temp, target, ec);
    if (ec) return discard(out, temp, failure, {"cannot replace it", ec});
  } else if (!platform::renameNoReplace(temp, target, ec)) {
    return discard(out, temp, failure, {"cannot name it", ec, true});
  }
  return true;
}

}  // namespace

bool writeNew(const fs::path& target, std::string_view bytes, Failure& failure) {
  OutputFile out;
  fs::path temp;
  if (!createTemporary(target, out, temp, failure)) return false;
  out.write(bytes);
  return finish(out, temp, target, false, false, failure);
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
  return finish(out, temp, target, false, false, failure);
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

bool replace(const fs::path& target, std::string_view bytes, bool syncToDevice, Failure& failure) {
  // Renaming onto a link would put a file in the link's place and leave the
  // file it names as it was.
  std::error_code ec;
  const fs::path file = linkTarget(target, ec);
  if (ec) {
    failure = {"cannot follow its link", ec, true};
    return false;
  }
  OutputFile out;
  fs::path temp;
  if (!createTemporary(file, out, temp, failure)) return false;
  out.write(bytes);
  return finish(out, temp, file, true, syncToDevice, failure);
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

}  // namespace WholeFile
