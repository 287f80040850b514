/*
 * Turns an export's settings and its images' selections into byte counts. StepBytes prices each
 * output variant of a rotation and packs outputs into steps under a group limit. imageMemory finds
 * the costliest single-output step of one image from its largest full-size cut. jobMemory takes
 * the maxima over all images, against a budget drawn from the process's room less kReserve.
 * startRotation must come before each rotation's first add, since only that rotation's first step
 * also carries the cut.
 */
#include "export/export_memory.h"

#include <algorithm>

#include <fmt/format.h>

#include "export/export_run.h"
#include "model/geometry.h"
#include "platform/platform.h"

namespace ExportWork {

namespace {

// Multiplies in size_t, so 40000 x 40000 x 3 = 4.8e9 bytes does not overflow int.
std::size_t pictureBytes(cv::Size size, int bytesPerPixel) {
  return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
         static_cast<std::size_t>(bytesPerPixel);
}

}  // namespace

std::size_t encodedBound(cv::Size size, int bytesPerPixel) {
  const std::size_t raw = pictureBytes(size, bytesPerPixel);
  if (raw == 0) return 0;
  // Example: 1000 x 1000 x 3 gives 3,000,000 + 46,875 + 1,000 + 4,096 = 3,051,971 bytes.
  return raw + raw / 64 + static_cast<std::size_t>(size.height) + 4096;
}

StepBytes::StepBytes(const ExportConfig& cfg, cv::Size cut, std::size_t groupLimit)
    : groupLimit(groupLimit), plainMade(cfg.imageWithoutNoise) {
  const cv::Size out(cfg.outputResolution[0], cfg.outputResolution[1]);
  resized = pictureBytes(out, 3);
  gray = pictureBytes(out, 1);
  cutBytes = pictureBytes(cut, 3);
  encodedResized = encodedBound(out, 3);
  encodedGray = encodedBound(out, 1);
  encodedCut = encodedBound(cut, 3);
}

std::size_t StepBytes::encodedOf(Variant v) const {
  switch (v) {
    case Variant::Fragment:
      return encodedCut;
    case Variant::Plain:
      return plainMade ? encodedResized : 0;  // off, only its name is chosen
    case Variant::Grayscale:
      return encodedGray;
    default:
      return encodedResized;
  }
}

std::size_t StepBytes::pictureOf(Variant v) const {
  switch (v) {
    case Variant::Fragment:  // the cut, which the step holds already
    case Variant::Plain:     // the resized cut itself
      return 0;
    case Variant::Grayscale:
      return gray;
    default:
      return resized;
  }
}

void StepBytes::startRotation() {
  outputs = 0;
  firstOfRotation = true;
}

std::size_t StepBytes::alone(Variant v, bool firstOfRotation) const {
  return resized + (firstOfRotation ? cutBytes : 0) + pictureOf(v) + encodedOf(v);
}

bool StepBytes::add(Variant v) {
  // What the step would hold with v added: encodings add up, but only the largest own picture
  // counts.
  const std::size_t grown = held + std::max(ownPicture, pictureOf(v)) + encoded + encodedOf(v);
  // Starts a new step on the rotation's first output, after kOutputsPerStep outputs, or when v
  // would pass groupLimit. An output too large for the limit by itself still gets a step of its
  // own.
  const bool starts = outputs == 0 || outputs == kOutputsPerStep || grown > groupLimit;
  if (starts) {
    // Every step holds the resized cut; the first also makes the cut.
    held = resized + (firstOfRotation ? cutBytes : 0);
    ownPicture = encoded = 0;
    outputs = 0;
    // Cleared here, so only the rotation's first step counts cutBytes.
    firstOfRotation = false;
  }
  ownPicture = std::max(ownPicture, pictureOf(v));
  encoded += encodedOf(v);
  ++outputs;
  return starts;
}

std::size_t stepGroupLimit(std::size_t budget, std::size_t picture) {
  // Example: a 4 GB budget and a 1 GB picture leave 1.5 GB per step; a picture at or above the
  // budget gives 0.
  return budget > picture ? (budget - picture) / 2 : 0;
}

ImageMemory imageMemory(const ExportConfig& cfg, const ETMap::value_type& entry, std::size_t budget) {
  ImageMemory m;
  m.input = PictureHeader::readInputSize(entry.first);
  // Leaves cuts false, so cutNeed is 0, when no rotation is made or the header says the image
  // cannot be decoded.
  if (cfg.anglesCount < 1 || cfg.anglesRepeat < 1 || (m.input.known && !m.input.decodable)) return m;
  // Steps differ by the cut made at full size, which the first step of a
  // rotation holds beside its own pictures: the largest decides.
  bool anyCut = false;
  cv::Size largestCut;
  for (const ::Selection& selection : std::get<kSelections>(entry.second)) {
    const CutPlan cut = planCut(cutOutRectsOf(Rect2D{std::get<0>(selection), std::get<1>(selection)}, cfg).cutOut);
    if (!cut.usable) continue;
    anyCut = true;
    // Only full-size cuts are made as pictures of their own; they are compared by pixel count.
    if (cut.fullSize && pictureBytes(cut.whole, 1) > pictureBytes(largestCut, 1)) largestCut = cut.whole;
  }
  if (!anyCut) return m;
  m.cuts = true;
  const StepBytes steps(cfg, largestCut, budget);
  bool first = true;
  forEachOutput(cfg, [&](Variant v, int) {
    // Only the first output is priced with the cut beside it.
    m.largestAlone = std::max(m.largestAlone, steps.alone(v, first));
    first = false;
  });
  return m;
}

JobMemory jobMemory(const ExportConfig& cfg, const std::vector<const ETMap::value_type*>& entries,
                    std::size_t budget) {
  JobMemory m;
  m.budget = budget;
  // Half the budget is the most a grouped step takes; only one output alone can raise it.
  m.largestStep = budget / 2;
  m.images.reserve(entries.size());
  for (const auto* entry : entries) {
    const ImageMemory& image = m.images.emplace_back(imageMemory(cfg, *entry, budget));
    m.cutNeed = std::max(m.cutNeed, image.cutNeed());
    m.decodeNeed = std::max(m.decodeNeed, image.decodeNeed());
    m.largestStep = std::max(m.largestStep, image.largestAlone);
  }
  return m;
}

JobMemory jobMemory(const ExportConfig& cfg, const std::vector<const ETMap::value_type*>& entries, int threads) {
  // The export's workers and planner, and OpenCV's own pool, which its warps
  // and resizes start.
  const platform::MemoryRoom room = platform::memoryRoom(threads + 1 + cv::getNumThreads());
  const std::size_t bytes =
      room.bytes > kReserve ? static_cast<std::size_t>(std::min<std::uint64_t>(room.bytes - kReserve, SIZE_MAX)) : 0;
  JobMemory m = jobMemory(cfg, entries, std::min(kBytesInFlight, bytes));
  m.room = bytes;
  m.limit = room.limit;
  return m;
}

std::pair<std::string, std::string> bytesTexts(std::size_t a, std::size_t b) {
  const bool giga = std::max(a, b) >= 1000000000;
  const double unit = giga ? 1e9 : 1e6;
  const char* name = giga ? "GB" : "MB";
  // Down to single bytes, two different amounts read differently.
  const int most = giga ? 9 : 6;
  // GB starts at one decimal. Example: 1,234,000,000 and 1,249,000,000 both read "1.2 GB", then
  // "1.23 GB" and "1.25 GB" at two decimals.
  for (int decimals = giga ? 1 : 0;; ++decimals) {
    std::pair<std::string, std::string> texts{fmt::format("{:.{}f} {}", a / unit, decimals, name),
                                              fmt::format("{:.{}f} {}", b / unit, decimals, name)};
    if (a == b || texts.first != texts.second || decimals >= most) return texts;
  }
}

}  // namespace ExportWork
