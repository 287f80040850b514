#pragma once
// What an export holds in memory, kept in one place: the export groups the
// outputs of a rotation into steps by it, admits steps and decodes by it, and
// refuses a job it cannot hold before it cuts anything.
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
// An encoding is given back as soon as it is written.
//
// An input image, from when its decode starts until the last of its
// rotations is warped, holds its picture (w x h x 3); while it is decoded
// also its file's bytes and the decoder's work (model/input_header.h).
//
// The steps in flight and the images decoded together hold at most the
// job's budget, except that a step goes alone, beside nothing but the picture
// it is cut from, and an image is decoded alone (always, when its header does
// not tell its size). A step takes at most
// kOutputsPerStep outputs and, unless it holds one output alone, half of what
// the budget leaves beside its image's picture. An image is decoded ahead of
// the one being cut only while the largest step of the job still fits beside
// everything held. With a budget no larger than the room the process has, a
// job therefore fits when each image can be decoded alone and each output
// fits in a step of its own beside its image's picture: the most of these
// decides. Left to a reserve: the encoders', decoders' and warps' small
// buffers and what the rest of the program allocates meanwhile.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "model/annotations.h"
#include "model/input_header.h"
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
// Kept out of the room the export plans with, for what it leaves out.
constexpr std::size_t kReserve = std::size_t{256} << 20;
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
  // cut: the size of the cut when it is made as a picture of its own, else
  // empty. groupLimit: the most a step of several outputs may hold.
  StepBytes(const ExportConfig& cfg, cv::Size cut, std::size_t groupLimit);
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

  std::size_t resized, gray, cutBytes, encodedResized, encodedGray, encodedCut, groupLimit;
  bool plainMade;
  std::size_t held = 0, ownPicture = 0, encoded = 0, outputs = 0;
  bool firstOfRotation = true;
};

// The most a step of several outputs cut from a picture of `picture` bytes
// may hold within the budget: half of what the budget leaves beside it.
std::size_t stepGroupLimit(std::size_t budget, std::size_t picture);

// What one input image of a job holds.
struct ImageMemory {
  PictureHeader::InputSize input;
  bool cuts = false;             // some selection of it is cut
  std::size_t largestAlone = 0;  // the most a step of one of its outputs holds
  // Decoding it, alone.
  std::size_t decodeNeed() const { return input.known ? input.decodeBytes() : 0; }
  // Its largest output in a step of its own, beside its picture.
  std::size_t cutNeed() const { return cuts ? input.pictureBytes() + largestAlone : 0; }
};
ImageMemory imageMemory(const ExportConfig& cfg, const ETMap::value_type& entry, std::size_t budget);

// Whether a job fits in the memory the process can have, before it cuts.
struct JobMemory {
  std::size_t room = 0;             // what the process can take, less a reserve
  const char* limit = nullptr;      // what sets room; null when nothing is known
  std::size_t budget = 0;           // bytes the steps and images in flight may hold together
  std::vector<ImageMemory> images;  // in the order given
  std::size_t cutNeed = 0;          // the most of the images' cutNeed
  std::size_t decodeNeed = 0;       // the most of their decodeNeed
  // The most one step of the job holds: half the budget, or one output
  // alone; left free while images are decoded ahead.
  std::size_t largestStep = 0;
  std::size_t need() const { return std::max(cutNeed, decodeNeed); }
  bool fits() const { return need() <= room; }
};
// entries in the order of the export; threads: the export's workers.
JobMemory jobMemory(const ExportConfig& cfg, const std::vector<const ETMap::value_type*>& entries, int threads);
// The same with a budget already chosen (no room asked for).
JobMemory jobMemory(const ExportConfig& cfg, const std::vector<const ETMap::value_type*>& entries,
                    std::size_t budget);

// Two amounts, the larger deciding the unit ("850 MB", "12.9 GB"), with as
// many decimals as it takes to tell them apart where they differ.
std::pair<std::string, std::string> bytesTexts(std::size_t a, std::size_t b);

}  // namespace ExportWork
