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

cv::Mat ExportWork::warpToOutput(const cv::Mat& src, const cv::Mat& toCut, cv::Size2d cut, cv::Size out,
                                 const StopCheck& stop) {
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
  // Bands of about 4 M pixels: a stop is heard between two of them.
  const int width = right - left + 1;
  const int bandRows = std::max(1, (1 << 22) / width);
  for (int y = top; y <= bottom; y += bandRows) {
    if (stop && stop()) return cv::Mat();
    const int rows = std::min(bandRows, bottom - y + 1);
    cv::Matx23d band = m;
    band(0, 2) -= left;
    band(1, 2) -= y;
    cv::Mat part = dst(cv::Rect(left, y, width, rows));
    cv::warpAffine(src, part, cv::Mat(band), part.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  }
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
                     std::vector<const ETMap::value_type*> entries, int threads, JobMemory memory,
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
      budget(memory.budget),
      largestStep(memory.largestStep),
      stopCheck([this] { return stopping(); }) {
  // A plan made for other entries is made again for these.
  if (memory.images.size() != entries.size()) memory.images = jobMemory(cfg, entries, budget).images;
  images.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto image = std::make_shared<PlannedImage>();
    image->index = i;
    image->entry = entries[i];
    image->memory = std::move(memory.images[i]);
    images.push_back(std::move(image));
  }
  if (decoded != nullptr && !images.empty()) {
    // The caller's pixels: not among the bytes in flight.
    PlannedImage& first = *images[0];
    if (!decoded->empty()) {
      first.img = *decoded;
      first.width = decoded->cols;
      first.height = decoded->rows;
      first.users = 1;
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
    cancelled = true;
    changed.notify_all();
    for (auto& w : workers) w.join();
    throw;
  }
}

ExportRun::~ExportRun() {
  cancelled = true;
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
  // In order: the image being planned once it fits or nothing else is held;
  // a later one only while the job's largest step still fits beside it.
  while (nextDecode < images.size() && !blocked) {
    const std::shared_ptr<PlannedImage>& image = images[nextDecode];
    const bool inOrder = nextDecode <= planningImage;
    if (nextDecode > writingImage + lookAhead) break;
    const bool known = image->memory.input.known;
    const std::size_t claim = image->memory.decodeNeed();
    const bool admit = inOrder ? bytesInFlight == 0 || (known && bytesInFlight + claim <= budget)
                               : known && bytesInFlight + claim + largestStep <= budget;
    if (!admit) break;
    ++nextDecode;
    image->held = claim;
    image->blocking = !known;
    blocked = !known;
    bytesInFlight += claim;
    decodes.push_back([this, image] { decode(*image); });
  }
  changed.notify_all();
}

void ExportRun::decode(PlannedImage& image) {
  cv::Mat img;
  bool threw = false, outOfMemory = false;
  std::string failure;
  if (!stopping()) {
    Log::Hold hold(image.log);
    try {
      img = ExporterTask::decodeImage(image.entry->first, &outOfMemory);
    } catch (const std::exception& e) {
      threw = true;
      failure = errorText(e);
    } catch (...) {
      threw = true;
      failure = "unknown exception";
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  image.img = img;
  image.width = img.cols;
  image.height = img.rows;
  image.decodeThrew = threw;
  image.outOfMemory = outOfMemory;
  image.decodeFailure = failure;
  image.decodeDone = true;
  // From here on it holds its picture, for the planner until it is planned.
  bytesInFlight -= image.held;
  image.held = img.empty() ? 0 : img.total() * img.elemSize();
  image.users = img.empty() ? 0 : 1;
  bytesInFlight += image.held;
  if (image.blocking) blocked = image.blocking = false;
  admitDecodesLocked();
}

void ExportRun::retain(PlannedImage& image) {
  std::lock_guard<std::mutex> lock(mutex);
  ++image.users;
}

void ExportRun::release(PlannedImage& image) {
  cv::Mat freed;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (image.users == 0 || --image.users > 0) return;
    freed = std::move(image.img);
  }
  // Freed before its bytes are given back.
  freed.release();
  std::lock_guard<std::mutex> lock(mutex);
  bytesInFlight -= image.held;
  image.held = 0;
  admitDecodesLocked();
}

StepPtr ExportRun::next() {
  // The step taken last is done with: its memory goes before its bytes are
  // given back. Every step of its rotation is done, so no worker reads the
  // rotation's pictures any more.
  if (held) {
    for (Output& o : held->outputs) o.encoded.release();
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
    admitDecodesLocked();
  }
  const auto ready = [&] { return planned.empty() ? planningDone : planned.front()->done; };
  // At a stop the work in flight is given up: nothing more is handed over.
  const auto stopHere = [&] {
    if (!stopping()) return false;
    cancelled = true;
    return true;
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
  if (step->image->index != writingImage) {
    writingImage = step->image->index;
    admitDecodesLocked();
  }
  return step;
}

void ExportRun::emit(StepPtr step) {
  std::unique_lock<std::mutex> lock(mutex);
  // Steps in flight: those planned and not yet taken, and the one held. A
  // step that does not fit beside what is held goes once nothing is held but
  // the picture it is cut from.
  changed.wait(lock, [&] {
    return shutdown || (planned.size() + (holding ? 1 : 0) < window &&
                        (step->bytes == 0 || bytesInFlight + step->bytes <= budget ||
                         bytesInFlight == step->image->held));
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
      if (stopping()) break;
      {
        std::unique_lock<std::mutex> lock(mutex);
        planningImage = image->index;
        admitDecodesLocked();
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
    const bool decoded = !image->img.empty() && !image->decodeThrew;
    // Several outputs share a step only within half of what the budget
    // leaves beside the picture.
    const std::size_t groupLimit = stepGroupLimit(budget, image->img.total() * image->img.elemSize());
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
          StepBytes sizes(cfg, cut.fullSize ? cut.whole : cv::Size(), groupLimit);
          const double step = 360.0 / cfg.anglesCount;
          for (int angleRepetition = 0; angleRepetition < cfg.anglesRepeat; ++angleRepetition) {
            for (int i = 0; i < cfg.anglesCount; ++i) {
              auto rotation = std::make_shared<PlannedRotation>();
              rotation->repetition = angleRepetition;
              rotation->angle = nextAngle(i, step);
              // The picture stays until the rotation is warped.
              retain(*image);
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
                      o.failure = errorText(e);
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
        step->failure = errorText(e);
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
    step->failure = errorText(e);
    emit(std::move(step));
  }
  // The rotations hold the picture until they are warped.
  release(*image);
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

void ExportRun::prepare(PlannedRotation& r, const PlannedSelection& sel, PlannedImage& image) {
  if (stopping()) {
    r.failed = true;
    r.failure = "stopped";
    release(image);
    return;
  }
  {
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
        cv::warpAffine(image.img, r.destOriginal, gMatrix, cv::Size(static_cast<int>(k.x), static_cast<int>(k.y)),
                       cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::resize(r.destOriginal, r.destResized, output, 0, 0, cv::INTER_LINEAR);
        // The full-size cut is kept only when it is written itself.
        if (!cfg.exportFragmentsBeforeResize) r.destOriginal.release();
      } else {
        r.destResized = warpToOutput(image.img, gMatrix, cv::Size2d(std::floor(k.x), std::floor(k.y)), output,
                                     stopCheck);
        if (r.destResized.empty()) {
          r.failed = true;
          r.failure = "stopped";
        }
      }
      if (cfg.csvPointsAfterRotation && !r.failed) {
        const glm::mat3 resizeMatrix = ExportRows::resizeMatrix(cfg, r.angle, g);
        r.afterRotation = ExportRows::pointListText(image.entry->second, labelToId, &resizeMatrix);
      }
    } catch (const std::exception& e) {
      r.failed = true;
      r.failure = errorText(e);
    } catch (...) {
      r.failed = true;
      r.failure = "unknown exception";
    }
  }
  release(image);
}

void ExportRun::make(Output& o, const PlannedRotation& r) {
  if (!o.make || o.failed) return;
  if (stopping()) {
    o.stopped = true;
    return;
  }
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
        picture = addSaltAndPepper(r.destResized, cfg.saltAndPepperAmount, 0.5, o.seed, stopCheck);
        break;
      case Variant::SaltAndPepperChannelWise:
        picture = addSaltAndPepperColorWise(r.destResized, cfg.saltAndPepperAmount, 0.5, o.seed, stopCheck);
        break;
      case Variant::Gaussian:
        picture = addGaussianNoise(r.destResized, 0.0, cfg.gaussianStdDev, o.seed, stopCheck);
        break;
      case Variant::ColourRectangles: {
        cv::Vec3b colour(colourByte(cfg.rectangleColor[2]), colourByte(cfg.rectangleColor[1]),
                         colourByte(cfg.rectangleColor[0]));
        picture = addColorRectangles(r.destResized, colour, cfg.rectangleCount,
                                     glm::vec2(cfg.rectangleMaxSize[0], cfg.rectangleMaxSize[1]),
                                     cfg.randomRectangleColors, cfg.randomRectangleSize, o.seed, stopCheck);
        break;
      }
      case Variant::Grayscale:
        cv::cvtColor(r.destResized, picture, cv::COLOR_BGR2GRAY);
        break;
    }
    // A noise variant given up at a stop is empty.
    if (picture.empty() && stopping()) {
      o.stopped = true;
      return;
    }
    o.encoded = ExporterTask::encodeMat(outputFormat, picture, stopCheck);
    o.stopped = o.encoded.stopped;
  } catch (const std::exception& e) {
    o.failed = true;
    o.failure = errorText(e);
  } catch (...) {
    o.failed = true;
    o.failure = "unknown exception";
  }
}
