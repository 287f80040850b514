#include "export/export_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "export/noise.h"
#include "model/geometry.h"

using namespace ExportWork;

namespace {

// 2^31: a cut side at or above it has no int size.
constexpr float kCutSideLimit = 2147483648.0f;

// One colour component (0 to 1) as a byte; out of range clamped, NaN black.
uchar colourByte(float v) {
  if (!(v >= 0.0f)) return 0;
  return static_cast<uchar>(static_cast<int>(std::min(v, 1.0f) * 255));
}

}  // namespace

cv::Mat ExportWork::warpToOutput(const cv::Mat& src, const cv::Mat& toCut, cv::Size2d cut, cv::Size out) {
  // The resize reads the cut at (x + 0.5) * scale - 0.5 for output pixel x;
  // m maps the input straight to the output.
  const double scale[2] = {cut.width / out.width, cut.height / out.height};
  cv::Matx23d m;
  for (int row = 0; row < 2; ++row) {
    for (int c = 0; c < 3; ++c) m(row, c) = toCut.at<double>(row, c) / scale[row];
    m(row, 2) += 0.5 / scale[row] - 0.5;
  }
  cv::Mat dst(out, src.type(), cv::Scalar::all(0));
  // A mark near the largest float can turn the matrix to infinity: nothing of
  // the input lands anywhere.
  if (!cv::checkRange(m)) return dst;
  // Only output pixels that read from within a pixel of the input (and one
  // more for the rounding of the warp's fixed point) can be other than black.
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (double x : {-2.0, src.cols + 1.0}) {
    for (double y : {-2.0, src.rows + 1.0}) {
      for (int row = 0; row < 2; ++row) {
        const double v = m(row, 0) * x + m(row, 1) * y + m(row, 2);
        lo[row] = std::min(lo[row], v);
        hi[row] = std::max(hi[row], v);
      }
    }
  }
  const auto first = [](double v, int size) { return static_cast<int>(std::clamp(std::ceil(v), 0.0, double(size))); };
  const auto last = [](double v, int size) {
    return static_cast<int>(std::clamp(std::floor(v), -1.0, double(size - 1)));
  };
  const int left = first(lo[0], out.width), right = last(hi[0], out.width);
  const int top = first(lo[1], out.height), bottom = last(hi[1], out.height);
  if (left > right || top > bottom) return dst;
  m(0, 2) -= left;
  m(1, 2) -= top;
  cv::Mat part = dst(cv::Rect(left, top, right - left + 1, bottom - top + 1));
  cv::warpAffine(src, part, cv::Mat(m), part.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return dst;
}

CutPlan ExportWork::planCut(const Rect2D& cutRect) {
  CutPlan plan;
  const glm::vec2 t = std::get<0>(cutRect), k = std::get<1>(cutRect);
  // A cut below one pixel would make the warp render the whole input; a
  // damaged mark can make one too large for any image.
  const bool tooSmall = !(k.x >= 1.0f && k.y >= 1.0f);
  plan.tooLarge = !tooSmall && !(k.x < kCutSideLimit && k.y < kCutSideLimit);
  plan.usable = !tooSmall && !plan.tooLarge && std::isfinite(t.x) && std::isfinite(t.y);
  if (!plan.usable) return plan;
  plan.whole = cv::Size(static_cast<int>(k.x), static_cast<int>(k.y));
  const auto near = [](float v) { return std::fabs(v) <= kFullCutReach; };
  plan.fullSize = static_cast<double>(plan.whole.width) * plan.whole.height <= kFullCutPixels && near(k.x) &&
                  near(k.y) && near(t.x) && near(t.y) && near(t.x + k.x) && near(t.y + k.y);
  return plan;
}

ExportRun::ExportRun(const ExportConfig& cfg, const LabelToId& labelToId,
                     std::vector<const ETMap::value_type*> entries, int threads, std::size_t budget,
                     AngleSource nextAngle, SeedSource nextSeed, std::function<bool()> stopRequested,
                     const cv::Mat* decoded)
    : cfg(cfg),
      labelToId(labelToId),
      outputFormat(cfg.imageFormat == 1 ? "jpg" : "png"),
      nextAngle(std::move(nextAngle)),
      nextSeed(std::move(nextSeed)),
      stopRequested(std::move(stopRequested)),
      lookAhead(static_cast<std::size_t>(std::max(threads, 1))),
      window(4 * static_cast<std::size_t>(std::max(threads, 1))),
      budget(budget) {
  images.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto image = std::make_shared<PlannedImage>();
    image->index = i;
    image->entry = entries[i];
    images.push_back(std::move(image));
  }
  if (decoded != nullptr && !images.empty()) {
    PlannedImage& first = *images[0];
    if (!decoded->empty()) {
      first.img = std::make_shared<const cv::Mat>(*decoded);
      first.width = decoded->cols;
      first.height = decoded->rows;
    }
    first.decodeDone = true;
    nextDecode = 1;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    admitDecodesLocked();
  }
  const int count = std::max(threads, 1);
  try {
    for (int t = 0; t < count; ++t) workers.emplace_back(&ExportRun::workerLoop, this);
  } catch (const std::system_error&) {
    // Fewer workers than asked still do all the work; none at all cannot.
    if (workers.empty()) throw;
  }
  try {
    planner = std::thread(&ExportRun::planAll, this);
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      shutdown = true;
    }
    changed.notify_all();
    for (auto& w : workers) w.join();
    throw;
  }
}

ExportRun::~ExportRun() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    shutdown = true;
    decodes.clear();
    work.clear();
  }
  changed.notify_all();
  if (planner.joinable()) planner.join();
  for (auto& w : workers) w.join();
}

void ExportRun::workerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return shutdown || !decodes.empty() || !work.empty(); });
      if (shutdown) return;
      std::deque<std::function<void()>>& queue = decodes.empty() ? work : decodes;
      task = std::move(queue.front());
      queue.pop_front();
    }
    task();
  }
}

void ExportRun::admitDecodesLocked() {
  while (nextDecode < images.size() && nextDecode <= writingImage + lookAhead) {
    std::shared_ptr<PlannedImage> image = images[nextDecode++];
    decodes.push_back([this, image] { decode(*image); });
  }
  changed.notify_all();
}

void ExportRun::decode(PlannedImage& image) {
  std::shared_ptr<const cv::Mat> img;
  bool threw = false;
  std::string failure;
  {
    Log::Hold hold(image.log);
    try {
      cv::Mat m = ExporterTask::decodeImage(image.entry->first);
      if (!m.empty()) img = std::make_shared<const cv::Mat>(std::move(m));
    } catch (const std::exception& e) {
      threw = true;
      failure = e.what();
    } catch (...) {
      threw = true;
      failure = "unknown exception";
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  image.img = img;
  image.width = img ? img->cols : 0;
  image.height = img ? img->rows : 0;
  image.decodeThrew = threw;
  image.decodeFailure = failure;
  image.decodeDone = true;
  changed.notify_all();
}

StepPtr ExportRun::next() {
  // The step taken last is done with: its memory goes before its bytes are
  // given back. Every step of its rotation is done, so no worker reads the
  // rotation's pictures any more.
  if (held) {
    for (Output& o : held->outputs) o.encoded.bytes = {};
    if (held->lastOfRotation) {
      held->rotation->destResized.release();
      held->rotation->destOriginal.release();
    }
    held.reset();
  }
  std::unique_lock<std::mutex> lock(mutex);
  if (holding) {
    holding = false;
    bytesInFlight -= heldBytes;
    changed.notify_all();
  }
  const auto ready = [&] { return planned.empty() ? planningDone : planned.front()->done; };
  // At a stop the export ends between two images: once the image being
  // written is whole, nothing of the next one is waited for.
  const auto stopHere = [&] {
    if (!stopRequested || !stopRequested()) return false;
    if (!takenAny) return true;
    if (!planned.empty()) return planned.front()->image->index != writingImage;
    return images[writingImage]->planned;
  };
  while (!ready()) {
    if (stopHere()) return nullptr;
    // A stop is not signalled on this condition: it is looked at often.
    if (stopRequested)
      changed.wait_for(lock, std::chrono::milliseconds(10));
    else
      changed.wait(lock);
  }
  if (planned.empty() || stopHere()) return nullptr;
  StepPtr step = std::move(planned.front());
  planned.pop_front();
  holding = true;
  heldBytes = step->bytes;
  held = step;
  takenAny = true;
  if (step->image->index != writingImage) {
    writingImage = step->image->index;
    admitDecodesLocked();
  }
  return step;
}

void ExportRun::emit(StepPtr step) {
  std::unique_lock<std::mutex> lock(mutex);
  // Steps in flight: those planned and not yet taken, and the one held.
  changed.wait(lock, [&] {
    return shutdown || (planned.size() + (holding ? 1 : 0) < window &&
                        (bytesInFlight == 0 || bytesInFlight + step->bytes <= budget));
  });
  if (shutdown) throw Stopped();
  bytesInFlight += step->bytes;
  planned.push_back(step);
  if (step->rotation) {
    work.push_back([this, step] { execute(*step); });
  } else {
    step->done = true;
  }
  changed.notify_all();
}

void ExportRun::planAll() {
  try {
    for (const auto& image : images) {
      if (stopRequested && stopRequested()) break;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return shutdown || image->decodeDone; });
        if (shutdown) break;
      }
      planImage(image);
      std::lock_guard<std::mutex> lock(mutex);
      image->planned = true;
      changed.notify_all();
    }
  } catch (const Stopped&) {
  } catch (...) {
    // Only a failure to hand a step over lands here; what was handed over
    // is still written.
  }
  std::lock_guard<std::mutex> lock(mutex);
  planningDone = true;
  changed.notify_all();
}

void ExportRun::planImage(const std::shared_ptr<PlannedImage>& image) {
  try {
    const auto& selections = std::get<kSelections>(image->entry->second);
    const bool decoded = image->img != nullptr && !image->decodeThrew;
    for (std::size_t selIndex = 0; selIndex < selections.size(); ++selIndex) {
      auto sel = std::make_shared<PlannedSelection>();
      sel->index = selIndex;
      bool any = false;
      try {
        const ::Selection& selection = selections[selIndex];
        const glm::vec2 p = std::get<0>(selection), sz = std::get<1>(selection);
        ExportRows::CutGeometry& g = sel->g;
        g.selPos = p;
        g.selSize = sz;
        const CutOutRects rects = cutOutRectsOf(Rect2D{p, sz}, cfg);
        g.marginRect = rects.margin;
        g.cutRect = rects.cutOut;
        g.rotationCenter = rectCenter(p, sz);
        const CutPlan cut = planCut(g.cutRect);
        sel->usable = cut.usable;
        sel->tooLarge = cut.tooLarge;
        sel->fullSize = cut.fullSize;

        if (sel->usable && decoded && cfg.anglesCount >= 1) {
          StepBytes sizes(cfg, cut.fullSize ? cut.whole : cv::Size(), budget);
          const double step = 360.0 / cfg.anglesCount;
          for (int angleRepetition = 0; angleRepetition < cfg.anglesRepeat; ++angleRepetition) {
            for (int i = 0; i < cfg.anglesCount; ++i) {
              auto rotation = std::make_shared<PlannedRotation>();
              rotation->repetition = angleRepetition;
              rotation->angle = nextAngle(i, step);
              rotation->source = image->img;
              // The outputs in the order they are written, as many per step
              // as its bounds let in. A step is handed over once the next
              // one starts, or as the rotation's last.
              sizes.startRotation();
              StepPtr current;
              forEachOutput(cfg, [&](Variant v, int pass) {
                Output o;
                o.variant = v;
                o.pass = pass;
                switch (v) {
                  case Variant::Fragment:
                    if (!sel->fullSize) {
                      o.failed = true;
                      o.failure = fmt::format("the cut-out ({} x {} pixels) is too large for a picture of its own",
                                              cut.whole.width, cut.whole.height);
                    }
                    break;
                  case Variant::Plain:
                    o.make = cfg.imageWithoutNoise;
                    break;
                  case Variant::Grayscale:
                    break;
                  default:
                    try {
                      o.seed = nextSeed();
                    } catch (const std::exception& e) {
                      o.failed = true;
                      o.failure = e.what();
                    }
                }
                if (sizes.add(v) && current) {
                  any = true;
                  emit(std::move(current));
                }
                if (!current) {
                  current = std::make_shared<Step>();
                  current->image = image;
                  current->selection = sel;
                  current->rotation = rotation;
                  current->outputs.reserve(kOutputsPerStep);
                }
                current->bytes = sizes.bytes();
                current->outputs.push_back(std::move(o));
              });
              if (current) {
                any = true;
                current->lastOfRotation = true;
                emit(std::move(current));
              }
            }
          }
        }
      } catch (const std::exception& e) {
        auto step = std::make_shared<Step>();
        step->image = image;
        step->selection = sel;
        step->failed = true;
        step->failure = e.what();
        emit(std::move(step));
        any = true;
      }
      if (!any) {
        auto step = std::make_shared<Step>();
        step->image = image;
        step->selection = sel;
        emit(std::move(step));
      }
    }
    if (selections.empty()) {
      auto step = std::make_shared<Step>();
      step->image = image;
      emit(std::move(step));
    }
  } catch (const Stopped&) {
    throw;
  } catch (const std::exception& e) {
    auto step = std::make_shared<Step>();
    step->image = image;
    step->failed = true;
    step->failure = e.what();
    emit(std::move(step));
  }
  // The rotations hold the pixels until they are warped.
  image->img.reset();
}

void ExportRun::execute(Step& step) {
  PlannedRotation& rotation = *step.rotation;
  std::call_once(rotation.prepared, [&] { prepare(rotation, *step.selection, *step.image); });
  if (!rotation.failed) {
    for (Output& o : step.outputs) make(o, rotation);
    // The full-size cut has served the one output that is made of it.
    if (!step.outputs.empty() && step.outputs.front().variant == Variant::Fragment) rotation.destOriginal.release();
  }
  std::lock_guard<std::mutex> lock(mutex);
  step.done = true;
  changed.notify_all();
}

void ExportRun::prepare(PlannedRotation& r, const PlannedSelection& sel, const PlannedImage& image) {
  Log::Hold hold(r.log);
  try {
    const ExportRows::CutGeometry& g = sel.g;
    const glm::vec2 t = std::get<0>(g.cutRect), k = std::get<1>(g.cutRect);
    glm::mat3 tMatrix(1.0f);
    translate2D(tMatrix, -t);
    translate2D(tMatrix, g.rotationCenter);
    rotate2D(tMatrix, r.angle);
    translate2D(tMatrix, -g.rotationCenter);
    cv::Mat gMatrix;
    mat3ToCvMat(tMatrix, gMatrix);

    const cv::Size output(cfg.outputResolution[0], cfg.outputResolution[1]);
    if (sel.fullSize) {
      // A constant border writes every pixel of the cut: nothing to clear first.
      cv::warpAffine(*r.source, r.destOriginal, gMatrix, cv::Size(static_cast<int>(k.x), static_cast<int>(k.y)),
                     cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
      cv::resize(r.destOriginal, r.destResized, output, 0, 0, cv::INTER_LINEAR);
      // The full-size cut is kept only when it is written itself.
      if (!cfg.exportFragmentsBeforeResize) r.destOriginal.release();
    } else {
      r.destResized = warpToOutput(*r.source, gMatrix, cv::Size2d(std::floor(k.x), std::floor(k.y)), output);
    }
    if (cfg.csvPointsAfterRotation) {
      const glm::mat3 resizeMatrix = ExportRows::resizeMatrix(cfg, r.angle, g);
      r.afterRotation = ExportRows::pointListText(image.entry->second, labelToId, &resizeMatrix);
    }
  } catch (const std::exception& e) {
    r.failed = true;
    r.failure = e.what();
  } catch (...) {
    r.failed = true;
    r.failure = "unknown exception";
  }
  r.source.reset();
}

void ExportRun::make(Output& o, const PlannedRotation& r) {
  if (!o.make || o.failed) return;
  try {
    cv::Mat picture;
    switch (o.variant) {
      case Variant::Fragment:
        picture = r.destOriginal;
        break;
      case Variant::Plain:
        picture = r.destResized;
        break;
      case Variant::SaltAndPepper:
        picture = addSaltAndPepper(r.destResized, cfg.saltAndPepperAmount, 0.5, o.seed);
        break;
      case Variant::SaltAndPepperChannelWise:
        picture = addSaltAndPepperColorWise(r.destResized, cfg.saltAndPepperAmount, 0.5, o.seed);
        break;
      case Variant::Gaussian:
        picture = addGaussianNoise(r.destResized, 0.0, cfg.gaussianStdDev, o.seed);
        break;
      case Variant::ColourRectangles: {
        cv::Vec3b colour(colourByte(cfg.rectangleColor[2]), colourByte(cfg.rectangleColor[1]),
                         colourByte(cfg.rectangleColor[0]));
        picture = addColorRectangles(r.destResized, colour, cfg.rectangleCount,
                                     glm::vec2(cfg.rectangleMaxSize[0], cfg.rectangleMaxSize[1]),
                                     cfg.randomRectangleColors, cfg.randomRectangleSize, o.seed);
        break;
      }
      case Variant::Grayscale:
        cv::cvtColor(r.destResized, picture, cv::COLOR_BGR2GRAY);
        break;
    }
    o.encoded = ExporterTask::encodeMat(outputFormat, picture);
  } catch (const std::exception& e) {
    o.failed = true;
    o.failure = e.what();
  } catch (...) {
    o.failed = true;
    o.failure = "unknown exception";
  }
}
