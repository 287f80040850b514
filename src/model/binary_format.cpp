#include "model/binary_format.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <istream>
#include <ostream>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "model/log.h"
#include "model/text.h"
#include "model/whole_file.h"

namespace fs = std::filesystem;

namespace BF::detail {

namespace {

template <typename W>
struct FieldWriter {
  W& w;
  template <typename T>
  void operator()(const T& v) {
    encode(w, v);
  }
  template <std::size_t N>
  void raw(const char (&bytes)[N]) {
    w.write(bytes, N);
  }
};

template <typename R>
struct FieldReader {
  R& r;
  template <typename T>
  void operator()(T& v) {
    decode(r, v);
  }
  // Stored only when all bytes arrived.
  template <std::size_t N>
  void raw(char (&bytes)[N]) {
    char tmp[N];
    if (r.read(tmp, N) == N) std::memcpy(bytes, tmp, N);
  }
};

// The settings record, member by member in file order, arrays without a
// count. Format 1 has no repeat counts and a second prefix after the first.
template <typename C, typename F>
void visitConfig(C& c, F& f) {
  constexpr bool v1 = std::is_same_v<std::remove_const_t<C>, ExportConfigV1>;
  for (auto& v : c.outputResolution) f(v);
  for (auto& v : c.outputMargins) f(v);
  f(c.imageWithoutNoise);
  if constexpr (!v1) f(c.augmentationRepeat);
  f(c.noiseColorRectangles);
  for (auto& v : c.rectangleColor) f(v);
  f(c.rectangleCount);
  f(c.randomRectangleColors);
  for (auto& v : c.rectangleMaxSize) f(v);
  f(c.randomRectangleSize);
  f(c.noiseGaussian);
  f(c.gaussianStdDev);
  f(c.noiseSaltAndPepper);
  f(c.noiseSaltAndPepperChannelWise);
  f(c.saltAndPepperAmount);
  f(c.grayscale);
  f(c.clearListOnExport);
  if constexpr (!v1) f(c.anglesRepeat);
  f(c.anglesCount);
  f(c.angleMode);
  f(c.angleDeviation);
  f(c.angleOffset);
  f(c.moreInformativeFileNames);
  f(c.fileIndexMode);
  f(c.labelType);
  f(c.reservedInt);
  f(c.imageFormat);
  f(c.addPrefixToFileNames);
  f.raw(c.outputPrefix);
  if constexpr (v1) f.raw(c.secondPrefix);
  f(c.currentInputDirectory);
  f(c.currentOutputDirectory);
  f(c.enterOutputDirAfterExport);
  f(c.csvAngle);
  f(c.csvSelectionRect);
  f(c.csvMarginRect);
  f(c.csvCutRect);
  f(c.csvRotationCenter);
  f(c.csvNoiseType);
  f(c.csvNoiseParams);
  f(c.csvOutputFileName);
  f(c.csvPointsBeforeRotation);
  f(c.csvPointsAfterRotation);
  f(c.csvInputFileName);
  f(c.csvInputImageSize);
  f(c.csvDistancePoints);
  f(c.csvDistanceLengths);
  f(c.reservedFlag1);
  f(c.reservedFlag2);
  f(c.copyInputImages);
  f(c.exportFragmentsBeforeResize);
  f(c.createYoloAnnotations);
  f(c.yoloRectSource);
}

template <typename W>
void encodeHeader(W& w, const FileHeader& h) {
  encode(w, h.magic);
  encode(w, h.version);
}

template <typename R>
void decodeHeader(R& r, FileHeader& h) {
  decode(r, h.magic);
  if (h.magic != kProjectMagic) logOut() << "Magic does not match! Trying anyway...";
  decode(r, h.version);
}

template <typename W, typename C>
void encodeConfig(W& w, const C& c) {
  FieldWriter<W> f{w};
  visitConfig(c, f);
}

template <typename R, typename C>
void decodeConfig(R& r, C& c) {
  FieldReader<R> f{r};
  visitConfig(c, f);
}

}  // namespace

void encode(StreamWriter& w, const FileHeader& h) { encodeHeader(w, h); }
void encode(BufferWriter& w, const FileHeader& h) { encodeHeader(w, h); }
void decode(StreamReader& r, FileHeader& h) { decodeHeader(r, h); }
void decode(MemReader& r, FileHeader& h) { decodeHeader(r, h); }

void encode(StreamWriter& w, const ExportConfig& c) { encodeConfig(w, c); }
void encode(BufferWriter& w, const ExportConfig& c) { encodeConfig(w, c); }
void decode(StreamReader& r, ExportConfig& c) { decodeConfig(r, c); }
void decode(MemReader& r, ExportConfig& c) { decodeConfig(r, c); }
void decode(StreamReader& r, ExportConfigV1& c) { decodeConfig(r, c); }
void decode(MemReader& r, ExportConfigV1& c) { decodeConfig(r, c); }

}  // namespace BF::detail

namespace BinaryFormat {

namespace {

using BF::detail::BufferWriter;
using BF::detail::MemReader;
// A stored image, with how many records of the file it stands for (a path
// stored twice is one image, its later record kept).
struct StoredEntry {
  fs::path creationPath;
  StoredImage image;
  std::size_t records = 1;
};
using StoredList = std::vector<StoredEntry>;

const char* const kLoad = "BinaryFormat::loadFromStream ";

// The form a path prints itself in (std::quoted): quotes around, a
// backslash before each backslash and quote inside.
std::string quotedPath(const fs::path& p) {
  const std::string text = pathToUtf8(p);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reads what is left of the stream into one buffer. A seekable stream (every
// file) tells its length: the buffer is sized once and filled in place, so
// the file is never held twice. Otherwise it grows by what arrives.
std::string readRest(std::istream& in) {
  std::string data;
  if (!in.good() || !in.rdbuf()) return data;
  std::streambuf* sb = in.rdbuf();
  const std::streampos here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(std::streamoff(-1))) {
    const std::streampos end = sb->pubseekoff(0, std::ios::end, std::ios::in);
    sb->pubseekpos(here, std::ios::in);
    if (end != std::streampos(std::streamoff(-1)) && end > here) {
      data.resize(static_cast<std::size_t>(end - here));
      in.read(data.data(), static_cast<std::streamsize>(data.size()));
      data.resize(static_cast<std::size_t>(in.gcount()));
      // Only a file that grew meanwhile has more.
      if (!in.good() || std::char_traits<char>::eq_int_type(in.peek(), std::char_traits<char>::eof()))
        return data;
    }
  }
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  while (in.good()) {
    const std::size_t old = data.size();
    data.resize(old + kChunk);
    in.read(data.data() + old, static_cast<std::streamsize>(kChunk));
    data.resize(old + static_cast<std::size_t>(in.gcount()));
  }
  return data;
}

// The body: its count, the stored images (in file order; of a path stored
// twice the later record wins, in the place of the first, and the path is
// noted in `repeated`), then the settings, which must end the data.
template <typename Config>
void readBody(MemReader& r, StoredList& stored, std::vector<fs::path>& repeated, Config& config) {
  using BF::detail::decode;
  std::uint64_t count = 0;
  decode(r, count);
  if (!r.good()) return;
  if (count != 2) {
    logOut() << "error loading, tuple size does not match";
    r.reject("the body holds " + std::to_string(count) + " elements where 2 were expected");
    return;
  }
  const std::uint64_t images = BF::detail::readCount<std::pair<fs::path, StoredImage>>(r);
  stored.reserve(static_cast<std::size_t>(images));
  std::unordered_map<fs::path, std::size_t> index;
  for (std::uint64_t i = 0; i < images && r.good(); ++i) {
    fs::path key;
    StoredImage image;
    decode(r, key);
    decode(r, image);
    if (!r.good()) return;
    const auto [it, inserted] = index.try_emplace(key, stored.size());
    if (inserted) {
      stored.push_back({std::move(key), std::move(image)});
    } else {
      StoredEntry& first = stored[it->second];
      first.image = std::move(image);
      ++first.records;
      repeated.push_back(std::move(key));
    }
  }
  decode(r, config);
  // A count lowered by damage would read an image as the settings; whatever
  // is left over shows that the records are not what the header announced.
  if (r.good() && r.remaining() != 0)
    r.reject(std::to_string(r.remaining()) + " bytes follow the settings record, which must end the file");
}

// Finds every stored image (in parallel: each search may hash files), then
// logs and stores in file order, so the result and the log do not depend on
// the thread count. Of two images found at the same path the later wins,
// which is said. An image found keeps the identity it was found by. Returns
// how many records were not found.
std::size_t relocate(StoredList& stored, const fs::path& baseDirectory, ETMap& out) {
  std::vector<fs::path> found(stored.size());
  std::vector<std::string> passedOver(stored.size());
  parallelFor(stored.size(), hardwareThreads(), [&](std::size_t i) {
    found[i] = BF::locateFile(stored[i].creationPath, std::get<0>(stored[i].image), baseDirectory, &passedOver[i]);
  });
  std::size_t notFound = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const fs::path& creationPath = stored[i].creationPath;
    auto& [info, marks] = stored[i].image;
    if (!passedOver[i].empty()) logOut() << passedOver[i];
    if (found[i].empty()) {
      logOut() << BF::fileNotFoundLine(info);
      logOut() << kLoad << "file not found. path during dataset creation: " << quotedPath(creationPath)
               << " ";
      notFound += stored[i].records;
      continue;
    }
    if (BF::matchesByPathAlone(info)) logOut() << BF::matchedByPathLine(creationPath);
    const auto [it, inserted] =
        out.insert_or_assign(std::move(found[i]), AnnotatedImage(std::move(marks), identityOf(info)));
    if (!inserted)
      logOut() << kLoad << "two stored images were found at " << quotedPath(it->first)
               << "; the marks of the later one, stored as " << quotedPath(creationPath) << ", are kept";
  }
  return notFound;
}

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && !ec;
}

void failLine(const std::string& reason) {
  logOut() << kLoad << "failed: " << reason << "; nothing was loaded";
}

std::string hexBytes(const std::string& data, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && i < data.size(); ++i) {
    if (i) out.push_back(' ');
    out += fmt::format("{:02X}", static_cast<unsigned char>(data[i]));
  }
  return out;
}

bool load(std::istream& in, Document& doc, const fs::path& baseDirectory, LoadedImages* counts) {
  // The header alone first: a file chosen by mistake is refused before
  // anything more of it is read.
  char head[6];
  std::size_t headSize = 0;
  if (in.good() && in.rdbuf()) {
    in.read(head, sizeof head);
    headSize = static_cast<std::size_t>(in.gcount());
  }
  MemReader headReader(head, headSize);
  FileHeader header;  // magic 0, version 0 until read
  BF::detail::decode(headReader, header);
  const bool magicOk = header.magic == kProjectMagic;
  if (!magicOk) logOut() << kLoad << "magic does not match";
  if (header.version != kProjectVersion) logOut() << kLoad << "version does not match";
  logOut() << kLoad << "File originally created in Windows system.";

  if (in.bad()) {
    failLine("the file cannot be read");
    return false;
  }
  if (headSize == 0) {
    failLine("the file is empty");
    return false;
  }
  if (headSize < sizeof head) {
    failLine("the file ends inside its 6-byte header");
    return false;
  }
  if (!magicOk) {
    failLine("not a project file: it begins with " + hexBytes(std::string(head, 4), 4) + ", not 0F AD E0 07");
    return false;
  }
  if (header.version != 1 && header.version != 2) {
    failLine("format " + std::to_string(header.version) + " is not known (formats 1 and 2 are)");
    return false;
  }

  const std::string data = readRest(in);
  if (in.bad()) {
    failLine("the file cannot be read");
    return false;
  }
  MemReader r(data.data(), data.size(), sizeof head);
  ExportConfig config{};
  StoredList stored;
  std::vector<fs::path> repeated;
  if (header.version == 1) {
    logOut() << kLoad << "loading version orv format 1";
    ExportConfigV1 v1{};
    readBody(r, stored, repeated, v1);
    if (r.good()) convertExportConfigV1(config, v1);
  } else {
    logOut() << kLoad << "loading version orv format 2";
    readBody(r, stored, repeated, config);
  }
  if (!r.good()) {
    failLine("the file is damaged or cut short: " + r.problem());
    return false;
  }
  for (const fs::path& path : repeated)
    logOut() << kLoad << "the file holds " << quotedPath(path) << " more than once; its later record is kept";

  ETMap images;
  const std::size_t notFound = relocate(stored, baseDirectory, images);
  if (!isDirectory(config.currentInputDirectory)) config.currentInputDirectory.clear();
  if (!isDirectory(config.currentOutputDirectory)) config.currentOutputDirectory.clear();
  for (const std::string& change : sanitizeExportConfig(config)) logOut() << kLoad << "settings: " << change;

  ETMap& target = std::get<0>(doc);
  if (target.empty()) {
    target.swap(images);
  } else {
    for (auto& [path, annotations] : images) target.insert_or_assign(path, std::move(annotations));
  }
  std::get<1>(doc) = std::move(config);
  if (counts != nullptr) *counts = {stored.size() + repeated.size(), notFound};
  return true;
}

}  // namespace

std::string encodeProject(const Document& doc, const std::vector<FileInfo>& infos) {
  using BF::detail::encode;
  const auto entries = sortedEntries(std::get<0>(doc));
  if (infos.size() != entries.size()) throw std::invalid_argument("one FileInfo per image is needed");
  std::string bytes;
  BufferWriter w(bytes);
  encode(w, FileHeader{kProjectMagic, kProjectVersion});
  encode(w, std::uint64_t{2});
  encode(w, static_cast<std::uint64_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    encode(w, entries[i]->first);
    encode(w, std::uint64_t{2});  // StoredImage: identity, marks
    encode(w, infos[i]);
    encode(w, static_cast<const ImageAnnotations&>(entries[i]->second));
  }
  encode(w, std::get<1>(doc));
  return bytes;
}

namespace {

// The identities a save writes for the map's images, in sortedEntries order.
std::vector<FileInfo> identifyImages(const ETMap& map) {
  const auto entries = sortedEntries(map);
  std::vector<fs::path> paths;
  std::vector<const FileIdentity*> known;
  paths.reserve(entries.size());
  known.reserve(entries.size());
  for (const auto* e : entries) {
    paths.push_back(e->first);
    known.push_back(&e->second.identity);
  }
  return makeFileInfos(paths, hardwareThreads(), known);
}

}  // namespace

void rememberIdentities(ETMap& map, const std::vector<FileInfo>& infos) {
  const auto entries = sortedEntries(map);
  if (infos.size() != entries.size()) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (BF::matchesByPathAlone(infos[i])) continue;
    map.find(entries[i]->first)->second.identity = identityOf(infos[i]);
  }
}

bool saveToStream(std::ostream& out, const Document& doc, const std::vector<FileInfo>& infos) {
  try {
    const std::string bytes = encodeProject(doc, infos);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return out.good();
  } catch (const std::exception& e) {
    logOut() << "BinaryFormat::saveToStream failed: " << e.what();
    return false;
  }
}

bool saveToStream(std::ostream& out, const Document& doc) {
  try {
    return saveToStream(out, doc, identifyImages(std::get<0>(doc)));
  } catch (const std::exception& e) {
    logOut() << "BinaryFormat::saveToStream failed: " << e.what();
    return false;
  }
}

namespace {

void saveFailed(const fs::path& target, const std::string& why) {
  logOut() << "BinaryFormat::saveToFile failed: " << pathToUtf8(target) << ": " << why;
}

}  // namespace

bool saveToFile(const std::filesystem::path& target, const Document& doc, std::vector<FileInfo>* written) {
  std::string bytes;
  try {
    std::vector<FileInfo> infos = identifyImages(std::get<0>(doc));
    bytes = encodeProject(doc, infos);
    if (written != nullptr) *written = std::move(infos);
  } catch (const std::exception& e) {
    saveFailed(target, e.what());
    return false;
  }
  if (target.empty() || !target.has_filename()) {
    saveFailed(target, "not a file name");
    return false;
  }

  // Before anything is written: the room they take may be what this save
  // needs. Each is as large as a project.
  for (const fs::path& left : WholeFile::removeLeftoversBeside(target))
    logOut() << "BinaryFormat::saveToFile removed what a save that never ended left: " << pathToUtf8(left);

  WholeFile::Failure failure;
  if (!WholeFile::replace(target, bytes, true, failure)) {
    logOut() << "BinaryFormat::saveToFile failed: " << WholeFile::describe(target) << ": " << failure.text();
    return false;
  }
  return true;
}

bool loadFromStream(std::istream& in, Document& doc, std::filesystem::path baseDirectory, LoadedImages* images) {
  try {
    return load(in, doc, baseDirectory, images);
  } catch (const std::exception& e) {
    failLine(e.what());
    return false;
  }
}

bool loadFromFile(const std::filesystem::path& path, Document& doc, std::filesystem::path baseDirectory,
                  LoadedImages* images) {
  // Tested before the open: opening a FIFO would wait for a writer, and a
  // device such as /dev/zero never ends.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    failLine((ec ? "cannot open " : "not a regular file: ") + pathToUtf8(path));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    failLine("cannot open " + pathToUtf8(path));
    return false;
  }
  return loadFromStream(in, doc, std::move(baseDirectory), images);
}

}  // namespace BinaryFormat
