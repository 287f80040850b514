#pragma once
// The ".orv" project file: a 6-byte header (magic 0x0FADE007 and version, both
// big-endian) and a body holding every annotated image with its identity and
// marks, then the export settings. Format 2 is written; formats 1 and 2 are read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "model/annotations.h"
#include "model/binary_serial.h"
#include "model/file_info.h"
#include "model/settings.h"

struct FileHeader {
  std::uint32_t magic = 0;
  std::uint16_t version = 0;
};

inline constexpr std::uint32_t kProjectMagic = 0x0FADE007;
inline constexpr std::uint16_t kProjectVersion = 2;

using StoredImage = std::tuple<FileInfo, ImageAnnotations>;
using StoredImageMap = std::unordered_map<std::filesystem::path, StoredImage>;
using ProjectFileBody = std::tuple<StoredImageMap, ExportConfig>;
using ProjectFileBodyV1 = std::tuple<StoredImageMap, ExportConfigV1>;

namespace BinaryFormat {

// Writes the project (the digest of every image included) and flushes. False
// when the stream failed or the project could not be encoded. An image that
// cannot be read is written with the size and digest it had when last read,
// or without a digest when it never was (it is then found by its path alone).
bool saveToStream(std::ostream& out, const Document& doc);

// The same bytes with the image identities given (infos[i] belongs to the
// i-th entry of sortedEntries(map)); saveToStream hashes and calls this.
bool saveToStream(std::ostream& out, const Document& doc, const std::vector<FileInfo>& infos);

// The file bytes of a project, with the image identities given as above.
std::string encodeProject(const Document& doc, const std::vector<FileInfo>& infos);

// Each image of the map that `infos` (one per image, in sortedEntries order)
// holds a digest for keeps that size and digest as its identity.
void rememberIdentities(ETMap& map, const std::vector<FileInfo>& infos);

// Writes a temporary file in the target's folder and renames it over the target
// only after every write succeeded; on failure the temporary is removed and
// the target is as it was. The images are identified as for saveToStream;
// `written`, when given, receives their identities (in sortedEntries order)
// once they were read, even if the write then failed.
bool saveToFile(const std::filesystem::path& target, const Document& doc,
                std::vector<FileInfo>* written = nullptr);

// What a load made of the images its file holds.
struct LoadedImages {
  std::size_t stored = 0;    // image records in the file
  std::size_t notFound = 0;  // of them, left out because their image was not found
};

// Reads a whole project. On success the images found (under their current
// paths) are assigned into doc's map and the file's settings, repaired where
// they were out of range, replace doc's settings. A path stored twice keeps
// its later record, which is logged. On any failure (not a project file,
// unknown version, damaged, cut short, or bytes after the settings record
// that must end it) a line says why and doc is left exactly as it was.
// `images`, when given, is told how many image records the file held and how
// many of them were not found.
bool loadFromStream(std::istream& in, Document& doc, std::filesystem::path baseDirectory,
                    LoadedImages* images = nullptr);

// The same for the file at path; only a regular file is opened (a FIFO, a
// device or a directory is refused with a line).
bool loadFromFile(const std::filesystem::path& path, Document& doc, std::filesystem::path baseDirectory,
                  LoadedImages* images = nullptr);

}  // namespace BinaryFormat

namespace BF::detail {

// Hand-written record codecs, without a count.
void encode(StreamWriter& w, const FileHeader& h);
void encode(BufferWriter& w, const FileHeader& h);
void decode(StreamReader& r, FileHeader& h);
void decode(MemReader& r, FileHeader& h);

void encode(StreamWriter& w, const ExportConfig& c);
void encode(BufferWriter& w, const ExportConfig& c);
void decode(StreamReader& r, ExportConfig& c);
void decode(MemReader& r, ExportConfig& c);

// Format 1 is read only.
void decode(StreamReader& r, ExportConfigV1& c);
void decode(MemReader& r, ExportConfigV1& c);

constexpr std::uint64_t minSize(Tag<FileHeader>) { return 6; }
constexpr std::uint64_t minSize(Tag<ExportConfig>) { return 183; }
constexpr std::uint64_t minSize(Tag<ExportConfigV1>) { return 207; }

}  // namespace BF::detail
