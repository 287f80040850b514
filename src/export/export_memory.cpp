#include "export/export_memory.h"

#include <algorithm>

#include <fmt/format.h>

#include "export/export_run.h"
#include "model/geometry.h"
#include "platform/platform.h"

namespace ExportWork {

namespace {

// Room kept for what the steps leave out (export_memory.h).
constexpr std::size_t kReserve = std::size_t{256} << 20;

std::size_t pictureBytes(cv::Size size, int bytesPerPixel) {
  return static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
         static_cast<std::size_t>(bytesPerPixel);
}

}  // namespace

std::size_t encodedBound(cv::Size size, int bytesPerPixel) {
  const std::size_t raw = pictureBytes(size, bytesPerPixel);
  if (raw == 0) return 0;
  return raw + raw / 64 + static_cast<std::size_t>(size.height) + 4096;
}

StepBytes::StepBytes(const ExportConfig& cfg, cv::Size cut, std::size_t budget)
    : budget(budget), plainMade(cfg.imageWithoutNoise) {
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
  const std::size_t grown = held + std::max(ownPicture, pictureOf(v)) + encoded + encodedOf(v);
  const bool starts = outputs == 0 || outputs == kOutputsPerStep || grown > budget;
  if (starts) {
    // Every step holds the resized cut; the first also makes the cut.
    held = resized + (firstOfRotation ? cutBytes : 0);
    ownPicture = encoded = 0;
    outputs = 0;
    firstOfRotation = false;
  }
  ownPicture = std::max(ownPicture, pictureOf(v));
  encoded += encodedOf(v);
  ++outputs;
  return starts;
}

JobMemory jobMemory(const ExportConfig& cfg, const ETMap& images, int threads) {
  JobMemory m;
  // The export's workers and planner, and OpenCV's own pool, which its warps
  // and resizes start.
  const platform::MemoryRoom room = platform::memoryRoom(threads + 1 + cv::getNumThreads());
  m.limit = room.limit;
  m.room = room.bytes > kReserve ? static_cast<std::size_t>(std::min<std::uint64_t>(room.bytes - kReserve, SIZE_MAX))
                                 : 0;
  m.budget = std::min(kBytesInFlight, m.room);
  if (cfg.anglesCount < 1 || cfg.anglesRepeat < 1) return m;

  // Steps differ only in the cut made at full size, which only the first
  // output of a rotation holds beside its own pictures: the largest decides.
  bool anyCut = false;
  cv::Size largestCut;
  for (const auto& item : images) {
    for (const ::Selection& selection : std::get<kSelections>(item.second)) {
      const CutPlan cut = planCut(cutOutRectsOf(Rect2D{std::get<0>(selection), std::get<1>(selection)}, cfg).cutOut);
      if (!cut.usable) continue;
      anyCut = true;
      if (cut.fullSize && pictureBytes(cut.whole, 1) > pictureBytes(largestCut, 1)) largestCut = cut.whole;
    }
  }
  if (!anyCut) return m;
  const StepBytes steps(cfg, largestCut, m.budget);
  bool first = true;
  forEachOutput(cfg, [&](Variant v, int) {
    m.need = std::max(m.need, steps.alone(v, first));
    first = false;
  });
  return m;
}

std::string bytesText(std::size_t bytes) {
  const double b = static_cast<double>(bytes);
  if (b >= 1e9) return fmt::format("{:.1f} GB", b / 1e9);
  return fmt::format("{:.0f} MB", b / 1e6);
}

}  // namespace ExportWork
