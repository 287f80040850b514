#pragma once
// The images of one export job, cut on several threads and handed back in
// the order of the one-thread export.
//
// A planner thread walks the images, selections, rotations and outputs in
// that order and makes every choice the order fixes: it draws each rotation
// angle and each noise seed. The pure work (decoding, warping, resizing,
// noise, encoding) runs on a pool of workers. The export thread takes the
// steps back one by one, in order, and does everything that has an effect:
// names, counters, files, CSV rows and log lines. So the threads change the
// speed of an export, never its output.
//
// Memory stays bounded whatever the job's size: the images decoded and the
// steps planned and not yet written together hold at most the job's budget,
// as export_memory.h tells; at most `threads` images are decoded ahead of the
// one being written, and at most 4 x threads steps are in flight. A cut too
// large for a picture of its own (large margins) is warped straight to the
// output size.
//
// A stop is heard between two outputs and inside every long loop of the
// work (noise, the straight warp, encoding): the work in flight is given up
// and nothing more is handed to the export thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "export/csv_rows.h"
#include "export/export_memory.h"
#include "export/exporter_task.h"
#include "model/log.h"

namespace ExportWork {

// One output image of a rotation.
struct Output {
  Variant variant = Variant::Plain;
  int pass = 0;             // augmentation pass of a noise variant
  bool make = true;         // false: the plain output while it is off; only its name is chosen
  std::uint32_t seed = 0;   // noise variants
  bool failed = false;      // the seed or the image could not be made
  std::string failure;
  bool stopped = false;     // given up at a stop
  ExporterTask::EncodedImage encoded;
};

struct PlannedImage {
  std::size_t index = 0;
  const ETMap::value_type* entry = nullptr;
  ImageMemory memory;  // from its header
  // Set by the decode; read once decodeDone is set under the run's lock.
  cv::Mat img;  // freed once planned and every rotation of it warped
  int width = 0, height = 0;
  bool decodeDone = false;
  bool planned = false;  // every step of the image handed over
  bool decodeThrew = false;
  bool outOfMemory = false;  // the decode found no memory for it
  std::string decodeFailure;
  std::vector<Log::HeldLine> log;  // what the decode logged
  // Guarded by the run's lock.
  int users = 0;          // the planner and the rotations of it not yet warped
  std::size_t held = 0;   // its bytes among those in flight
  bool blocking = false;  // decoded alone, its size unknown: nothing else is admitted meanwhile
};

struct PlannedSelection {
  std::size_t index = 0;
  ExportRows::CutGeometry g;
  bool usable = false, tooLarge = false;
  bool fullSize = false;  // the cut is made as a picture of its own, then resized
};

// The warp, the resize and the after-rotation cell of one rotation, made by
// whichever of its steps runs first.
struct PlannedRotation {
  int repetition = 0;
  double angle = 0.0;
  std::once_flag prepared;
  bool failed = false;
  std::string failure;
  std::string afterRotation;
  cv::Mat destOriginal, destResized;
  std::vector<Log::HeldLine> log;
};

// One unit of the order: a run of consecutive outputs of one rotation, or a
// selection without rotations, or an image without selections, or the point
// where planning a selection or an image failed. What a step points to does
// not change once the step is handed over.
struct Step {
  std::shared_ptr<PlannedImage> image;
  std::shared_ptr<PlannedSelection> selection;  // null: no selection
  std::shared_ptr<PlannedRotation> rotation;    // null: no rotation
  std::vector<Output> outputs;
  // Planning the selection (or, without one, the image) failed here: nothing
  // more of it follows.
  bool failed = false;
  std::string failure;
  std::size_t bytes = 0;         // most memory its work holds until it is written
  bool lastOfRotation = false;  // once it is written, the rotation's pictures are freed
  bool done = false;             // guarded by the run's lock
};

using StepPtr = std::shared_ptr<Step>;

// The largest cut made as a picture of its own (and written as the fragment
// before resizing): 2^30 pixels, the most OpenCV reads into one image (3 GB
// in colour), each side and each corner within 2^20 pixels of the origin,
// OpenCV's largest side (its warp keeps coordinates in fixed point). Every
// cut of an image with ordinary margins is one.
constexpr double kFullCutPixels = 1073741824.0;
constexpr double kFullCutReach = 1048576.0;

// How the cut of a selection is made.
struct CutPlan {
  bool usable = false;    // at least a pixel each way, and an int size
  bool tooLarge = false;  // beyond an int size
  bool fullSize = false;  // as a picture of its own, then resized
  cv::Size whole;         // its whole pixels, when usable
};
CutPlan planCut(const Rect2D& cutRect);

// What a warp of src by toCut (2x3, input to cut coordinates) to the cut's
// full size (whole pixels), followed by a linear resize to `out`, makes,
// without the full-size picture: warped straight, band by band of rows.
// Output pixels whose source lies away from the input are black without
// being warped. Empty when stopped.
cv::Mat warpToOutput(const cv::Mat& src, const cv::Mat& toCut, cv::Size2d cut, cv::Size out,
                     const StopCheck& stop = {});

}  // namespace ExportWork

class ExportRun {
 public:
  using AngleSource = std::function<double(int i, double step)>;
  using SeedSource = std::function<std::uint32_t()>;

  // entries in the order of the export; decoded, when given, is the first
  // image already decoded. Angles and seeds are drawn on the planner thread,
  // in order. memory: the job's plan of the same entries (jobMemory), whose
  // budget the steps and images in flight hold together.
  ExportRun(const ExportConfig& cfg, const LabelToId& labelToId, std::vector<const ETMap::value_type*> entries,
            int threads, ExportWork::JobMemory memory, AngleSource nextAngle, SeedSource nextSeed,
            std::function<bool()> stopRequested, const cv::Mat* decoded = nullptr);
  // Drops the work not started, gives up the work in flight and joins every
  // thread.
  ~ExportRun();
  ExportRun(const ExportRun&) = delete;
  ExportRun& operator=(const ExportRun&) = delete;

  // The next step in order with its work done; null after the last step, or
  // where planning stopped, or as soon as stopRequested says so. A step taken
  // is done with when next is called again: its encodings, and after a
  // rotation's last step the rotation's pictures, are freed then.
  ExportWork::StepPtr next();
  // Whether next() ended the run at a stop.
  bool stopped() const { return cancelled.load(); }
  // Asked by the work and by the export thread between two outputs.
  bool stopping() const { return cancelled.load() || (stopRequested && stopRequested()); }

 private:
  struct Stopped {};

  void workerLoop();
  void planAll();
  void planImage(const std::shared_ptr<ExportWork::PlannedImage>& image);
  void emit(ExportWork::StepPtr step);
  void admitDecodesLocked();
  void decode(ExportWork::PlannedImage& image);
  void retain(ExportWork::PlannedImage& image);
  void release(ExportWork::PlannedImage& image);
  void execute(ExportWork::Step& step);
  void prepare(ExportWork::PlannedRotation& rotation, const ExportWork::PlannedSelection& selection,
               ExportWork::PlannedImage& image);
  void make(ExportWork::Output& output, const ExportWork::PlannedRotation& rotation);

  const ExportConfig& cfg;
  const LabelToId& labelToId;
  const std::string outputFormat;
  AngleSource nextAngle;
  SeedSource nextSeed;
  std::function<bool()> stopRequested;
  std::vector<std::shared_ptr<ExportWork::PlannedImage>> images;
  const std::size_t lookAhead;  // images decoded beyond the one being written
  const std::size_t window;     // steps planned and not yet written
  const std::size_t budget;       // bytes they and the images may hold together
  const std::size_t largestStep;  // of the job: left free while images are decoded ahead
  const StopCheck stopCheck;    // stopping(), for the work's long loops
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  std::condition_variable changed;
  bool shutdown = false;
  bool planningDone = false;
  std::deque<std::function<void()>> decodes, work;  // decodes go first
  std::deque<ExportWork::StepPtr> planned;           // in order, not yet taken
  ExportWork::StepPtr held;                          // the step the caller holds; only next() touches it
  bool holding = false;                              // whether it holds one
  std::size_t heldBytes = 0;                         // its bytes
  std::size_t bytesInFlight = 0;                     // of the steps planned and held, and the images
  std::size_t planningImage = 0;                     // index of the image being planned
  std::size_t writingImage = 0;                      // index of the image being written
  std::size_t nextDecode = 0;
  bool blocked = false;                              // an image of unknown size is decoded

  std::vector<std::thread> workers;
  std::thread planner;
};

// Where the outputs and rows of the images go, and the job's counter.
struct ExporterTask::FragmentTargets {
  std::filesystem::path outputDir;
  std::filesystem::path fragmentsDir;
  const ExportConfig& cfg;
  int* counter;
  std::ostream& cuts;
  std::ostream& ratios;
  std::ostream& points;
  std::ostream& vectors;
  std::ostream& polygons;
  const LabelToId& labelToId;
  std::vector<std::filesystem::path> created;
  bool lostFile = false;  // an output or a row that should exist could not be written
  std::size_t selectionsSkipped = 0;  // selections skipped, each logged with the reason
  std::size_t selectionsSeen = 0;     // selections of the image being written done with so far
};
