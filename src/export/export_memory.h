#pragma once
// What the pictures of an export hold in memory, kept in one place: the
// export groups the outputs of a rotation into steps by it, bounds the steps
// in flight by it, and refuses a job whose largest step the process cannot
// hold before it cuts anything.
//
// For an output of W x H, P = W x H x 3 bytes. A step, from when a worker
// starts it until the export thread has written it, holds at most:
//   the rotation's resized cut                                   P
//   in the rotation's first step, the cut made as a picture of   C, its pixels x 3
//     its own (warped, then resized; kept until encoded when      (0 when the cut is
//     it is written as the fragment before resize)                 warped straight to
//                                                                 the output size)
//   the largest picture an output of the step makes for itself:  P, or W x H for
//     a noise variant's copy (its two copies in the making fit    the grayscale one
//     in this and its encoding, which does not exist yet then)
//   the encoding of each of its outputs until written            encodedBound of C,
//                                                                 P or W x H
// A step takes at most kOutputsPerStep outputs and stays within the job's
// budget, unless it holds one output alone. The steps in flight hold at most
// the budget together, or one step alone more. With a budget no larger than
// the room the process has, a job therefore fits when each of its outputs
// fits in a step of its own: the most one output needs alone decides.
// Left out, and left to a reserve: the input images decoded ahead, the
// encoders' and warps' small buffers, the rest of the program.
#include <cstddef>
#include <string>

#include <opencv2/core.hpp>

#include "model/annotations.h"
#include "model/settings.h"

namespace ExportWork {

enum class Variant { Fragment, Plain, SaltAndPepper, SaltAndPepperChannelWise, Gaussian, ColourRectangles, Grayscale };

// The outputs of one rotation in the order they are written: f(variant, pass).
// The plain output is among them also while it is off (its name is chosen).
template <class F>
void forEachOutput(const ExportConfig& cfg, F&& f) {
  if (cfg.exportFragmentsBeforeResize) f(Variant::Fragment, 0);
  f(Variant::Plain, 0);
  for (int pass = 0; pass < cfg.augmentationRepeat; ++pass) {
    if (cfg.noiseSaltAndPepper) f(Variant::SaltAndPepper, pass);
    if (cfg.noiseSaltAndPepperChannelWise) f(Variant::SaltAndPepperChannelWise, pass);
    if (cfg.noiseGaussian) f(Variant::Gaussian, pass);
    if (cfg.noiseColorRectangles) f(Variant::ColourRectangles, pass);
  }
  if (cfg.grayscale) f(Variant::Grayscale, 0);
}

constexpr std::size_t kOutputsPerStep = 8;
// The budget, where the process has room for it.
constexpr std::size_t kBytesInFlight = std::size_t{4} << 30;

// The most an encoded picture of this size takes: PNG stores incompressible
// pixels with under 0.3 % more (a filter byte per row, its chunk and block
// headers); JPEG takes less. The encoder's buffer is reserved this large, so
// it never grows, and so is never held twice, while a large picture is encoded.
std::size_t encodedBound(cv::Size size, int bytesPerPixel);

// The bytes of the steps of one rotation, as they are filled output by output.
class StepBytes {
 public:
  // cut: the size of the cut when it is made as a picture of its own, else empty.
  StepBytes(const ExportConfig& cfg, cv::Size cut, std::size_t budget);
  void startRotation();
  // Adds the rotation's next output; true when it starts a new step (the
  // step filled so far is complete).
  bool add(Variant v);
  // Of the step being filled.
  std::size_t bytes() const { return held + ownPicture + encoded; }
  // Of a step holding one output of v alone.
  std::size_t alone(Variant v, bool firstOfRotation) const;

 private:
  std::size_t encodedOf(Variant v) const;
  std::size_t pictureOf(Variant v) const;

  std::size_t resized, gray, cutBytes, encodedResized, encodedGray, encodedCut, budget;
  bool plainMade;
  std::size_t held = 0, ownPicture = 0, encoded = 0, outputs = 0;
  bool firstOfRotation = true;
};

// Whether a job fits in the memory the process can have, before it cuts.
struct JobMemory {
  std::size_t need = 0;    // the most one output needs alone
  std::size_t room = 0;    // what the process can take, less a reserve
  const char* limit = nullptr;  // what sets room; null when nothing is known
  std::size_t budget = 0;  // bytes the steps in flight may hold together
  bool fits() const { return need <= room; }
};
// threads: the export's workers.
JobMemory jobMemory(const ExportConfig& cfg, const ETMap& images, int threads);

// "850 MB", "12.9 GB".
std::string bytesText(std::size_t bytes);

}  // namespace ExportWork
