// The cutting engine: every selection of one image, cut with its margins,
// rotated, resized and written with its variants and CSV rows. The pictures
// are made ahead by the export's workers (export_run.cpp); everything with an
// effect (names, counter, files, rows, log lines) happens here, in order.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>

#include "export/csv_rows.h"
#include "export/export_run.h"
#include "export/exporter_task.h"
#include "export/file_names.h"
#include "model/log.h"
#include "model/text.h"

namespace fs = std::filesystem;
using namespace ExportWork;

namespace {

// Same cell shape as in csv_rows.cpp: an empty third constructor argument.
CsvColumn cell(bool on, std::string text) { return CsvColumn(on, std::move(text), std::string()); }

// Only the last component of the path goes into a cell.
std::string fileNameCell(const fs::path& p) { return pathBytes(p.filename()); }

}  // namespace

// Zero-padded to seven characters with three decimals, so 5.5 gives "005.500" and 123.456 gives
// "123.456".
std::string ExporterTask::formatAngle(double angle) { return fmt::format("{:07.3f}", angle); }

// Given outOfMemory, every memory failure found here is reported through it rather than logged or
// thrown: a failed reserve, OpenCV's StsNoMem, or bad_alloc. Without it, bad_alloc is rethrown. An
// empty or undecodable file gives an empty Mat and does not set the flag.
cv::Mat ExporterTask::decodeImage(const fs::path& path, bool* outOfMemory) {
  std::vector<uchar> fileDataBuffer;
  if (outOfMemory != nullptr) {
    *outOfMemory = false;
    // Room for the file's bytes first: the read would log its failure as
    // any other.
    std::error_code ec;
    // The size is 0 when the path is not a regular file or its size cannot be read; the read then
    // goes ahead without a reserve.
    const std::uintmax_t size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    try {
      if (!ec && size > 0) fileDataBuffer.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      *outOfMemory = true;
      return {};
    } catch (const std::length_error&) {
      *outOfMemory = true;
      return {};
    }
  }
  WideHelper::readWideFileToByteVec(path, fileDataBuffer);
  cv::Mat img;
  // With no bytes there is nothing to decode, so the Mat stays empty.
  if (fileDataBuffer.empty()) return img;
  try {
    img = cv::imdecode(fileDataBuffer, cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    img.release();
    if (outOfMemory != nullptr && e.code == cv::Error::StsNoMem) {
      *outOfMemory = true;
      return img;
    }
    // Other OpenCV errors are logged with their code, and the image comes back empty.
    logOut() << errorText(e);
    logOut() << e.code;
  } catch (const std::bad_alloc&) {
    img.release();
    if (outOfMemory == nullptr) throw;
    *outOfMemory = true;
  }
  return img;
}

// Draws from the shared randomEngine, so the angles depend on the order of calls. Mode 1 jitters
// each evenly stepped angle by a uniform amount in [-a, a], where a is angleDeviation percent of
// half of 360/anglesCount. For example, 4 angles with a deviation of 50 give ±22.5.
double ExporterTask::nextAngle(const ExportConfig& cfg, int i, double step) {
  double angle;
  if (cfg.angleMode == 1) {
    // A negative deviation from a file would make an empty interval.
    const double a = std::fabs(cfg.angleDeviation * 360.0 / (cfg.anglesCount * 2.0 * 100.0));
    std::uniform_real_distribution<double> deviation(-a, a);
    angle = i * step + deviation(randomEngine);
  } else if (cfg.angleMode == 2) {
    std::uniform_real_distribution<double> any(0.0, 360.0);
    angle = any(randomEngine);
  } else {
    angle = i * step;
  }
  // The offset is applied, and then the angle is wrapped into [0, 360): fmod keeps the sign, so
  // -30 becomes 330 and 370 becomes 10.
  angle += cfg.angleOffset;
  angle = std::fmod(angle, 360.0);
  if (angle < 0.0) angle += 360.0;
  return angle;
}

std::uint32_t ExporterTask::nextNoiseSeed() {
  // With a seed engine the seeds form a repeatable sequence; without one, each seed comes from
  // random_device.
  if (noiseSeedEngine) return (*noiseSeedEngine)();
  std::random_device rd;
  return rd();
}

std::unique_ptr<ExportRun> ExporterTask::makeRun(const ExportConfig& cfg, const LabelToId& labelToId,
                                                 std::vector<const ETMap::value_type*> entries,
                                                 ExportWork::JobMemory memory, const cv::Mat* decoded,
                                                 bool stoppable) {
  std::function<bool()> stop;
  // Only a stoppable run gets a stop callback; otherwise it receives an empty function.
  if (stoppable) stop = [this] { return isStopRequested(); };
  // The angle callback captures cfg by reference, so cfg and this task must outlive the returned
  // run.
  return std::make_unique<ExportRun>(
      cfg, labelToId, std::move(entries), threads, std::move(memory),
      [this, &cfg](int i, double step) { return nextAngle(cfg, i, step); }, [this] { return nextNoiseSeed(); },
      std::move(stop), decoded);
}

std::vector<fs::path> ExporterTask::cutFragments(fs::path outputDir, fs::path outputDirWithCutFragmentsNotResized,
                                                 const ETMap::value_type& entry, const ExportConfig& cfg,
                                                 int* counter, std::ostream& cuts, std::ostream& ratios,
                                                 std::ostream& points, std::ostream& vectors,
                                                 std::ostream& polygons, const LabelToId& labelToId) {
  // No outOfMemory pointer is passed, so a bad_alloc during decoding propagates from here. An
  // undecodable image still goes on as an empty Mat.
  const cv::Mat img = decodeImage(entry.first);
  return cutFragments(std::move(outputDir), std::move(outputDirWithCutFragmentsNotResized), entry, img, cfg,
                      counter, cuts, ratios, points, vectors, polygons, labelToId);
}

std::vector<fs::path> ExporterTask::cutFragments(fs::path outputDir, fs::path outputDirWithCutFragmentsNotResized,
                                                 const ETMap::value_type& entry, const cv::Mat& img,
                                                 const ExportConfig& cfg, int* counter, std::ostream& cuts,
                                                 std::ostream& ratios, std::ostream& points, std::ostream& vectors,
                                                 std::ostream& polygons, const LabelToId& labelToId) {
  FragmentTargets targets{std::move(outputDir), std::move(outputDirWithCutFragmentsNotResized), cfg, counter, cuts,
                          ratios, points, vectors, polygons, labelToId, {}};
  // A run for this entry alone, not stoppable, that reuses the image already decoded.
  const auto run = makeRun(cfg, labelToId, {&entry}, jobMemory(cfg, {&entry}, kBytesInFlight), &img, false);
  StepPtr step = run->next();
  if (step) {
    writeImageSteps(*run, step, entry, targets);
  }
  // The paths of every file written for the image.
  return std::move(targets.created);
}

// Consumes the run's steps for one image. Steps nest image, selection, rotation and outputs, and
// each loop advances until the step no longer belongs to its level, compared by shared pointer.
// Because step is a reference, the caller sees where this image ended. Files, counter updates and
// rows happen here in step order.
void ExporterTask::writeImageSteps(ExportRun& run, StepPtr& step, const ETMap::value_type& entry,
                                   FragmentTargets& targets) {
  const std::shared_ptr<PlannedImage> image = step->image;
  const ExportConfig& cfg = targets.cfg;
  const LabelToId& labelToId = targets.labelToId;
  int* counter = targets.counter;
  const fs::path inputPath = entry.first;
  const ImageAnnotations& marks = entry.second;
  const auto nextStep = [&] { step = run.next(); };
  // Pointer identity ends the loops as soon as a step of the next image arrives or the run is
  // exhausted.
  const auto ofImage = [&] { return step && step->image == image; };

  // The copy's name only ever names a file in "InputImages": one component.
  const std::string copiedFileName =
      FH::singleComponent(fs::path(std::get<kCopiedFileName>(marks)).filename().native());
  // An empty copy name gives an empty stem, so fragment names then begin with the prefix or the
  // counter.
  const std::string copyStem = copiedFileName.empty() ? std::string() : fs::path(copiedFileName).stem().native();
  const std::string inputFileName = fileNameCell(inputPath);
  // A width of zero is taken to mean that the image was not decoded.
  const bool decoded = image->width > 0;
  const int imgWidth = image->width;
  const int imgHeight = image->height;
  const std::string outputFormat = cfg.imageFormat == 1 ? "jpg" : "png";
  std::string prefix = FH::singleComponent(prefixText(cfg));
  if (prefix.empty()) prefix = "img";

  const auto& selections = std::get<kSelections>(marks);
  // Logged once per image, and only when there is something to skip.
  if (!decoded && !selections.empty()) {
    if (image->outOfMemory)
      logOut() << "ExporterTask::cutFragments: not enough memory to decode the image, its selections are skipped: "
               << pathToUtf8(inputPath);
    else
      logOut() << "ExporterTask::cutFragments: image not decoded, its selections are skipped: "
               << pathToUtf8(inputPath);
  }

  // Computed once per image, unmapped (nullptr), because it does not depend on the rotation.
  const std::string notRotatedDistanceString =
      cfg.csvPointsBeforeRotation ? ExportRows::pointListText(marks, labelToId, nullptr) : std::string();

  // With copy stem "cat", prefix "img" and counter 42, a fragment is named "catimg-00000042" and
  // an output "img-00000042". Without the prefix setting, the output is just "00000042".
  const auto baseName = [&](bool fragment) {
    std::string n;
    if (fragment) n += copyStem;
    if (cfg.addPrefixToFileNames) {
      n += prefix;
      n += '-';
    }
    n += fmt::format("{:08}", *counter);
    return n;
  };

  while (ofImage() && step->selection) {
    const std::shared_ptr<PlannedSelection> sel = step->selection;
    const std::size_t selIndex = sel->index;
    const auto ofSelection = [&] { return step && step->selection == sel; };
    // An undecoded image or an unusable selection is counted as skipped, but its steps are still
    // consumed below.
    bool skipped = !decoded || !sel->usable;
    try {
      // A failed step throws to the selection's catch, which logs it and marks a lost file.
      if (step->failed) throw std::runtime_error(step->failure);
      const Labels& labels = std::get<2>(selections[selIndex]);
      const ExportRows::CutGeometry& g = sel->g;
      const std::vector<CsvColumn> csvData = ExportRows::cutsBaseCells(
          cfg, inputFileName, copiedFileName, imgWidth, imgHeight, labels, labelToId, g, notRotatedDistanceString);
      // Only decoded images log here, because undecoded ones were already logged above.
      if (!sel->usable && decoded)
        logOut() << "ExporterTask::cutFragments: selection " << selIndex << " of " << pathToUtf8(inputPath)
                 << (sel->tooLarge ? " skipped: cut size too large" : " skipped: cut size below one pixel");

      while (ofSelection() && step->rotation) {
        const std::shared_ptr<PlannedRotation> rot = step->rotation;
        const auto ofRotation = [&] { return step && step->rotation == rot; };
        // Log lines gathered for this rotation by the workers are written out here, in order.
        Log::replay(rot->log);
        try {
          // Copied per rotation, because the fragment's name cell is appended to this copy.
          std::vector<CsvColumn> tmpCSVData = csvData;
          tmpCSVData.push_back(cell(cfg.csvAngle, ExportRows::fixedText(rot->angle)));
          if (rot->failed) throw std::runtime_error(rot->failure);
          tmpCSVData.push_back(cell(cfg.csvPointsAfterRotation, rot->afterRotation));

          // For example, repetition 2 at 45 degrees gives "-AREP002-R045.000".
          const std::string extendedFileName =
              fmt::format("-AREP{:03}-R{}", rot->repetition, formatAngle(rot->angle));
          const std::string informative = cfg.moreInformativeFileNames ? extendedFileName : std::string();
          // For example, pass 1 with tail "-NSP0.05000" gives
          // "-AREP002-R045.000-AUG001-NSP0.05000". It is empty when names are not informative.
          const auto named = [&](int pass, const std::string& tail) {
            return informative.empty() ? std::string() : extendedFileName + fmt::format("-AUG{:03}", pass) + tail;
          };

          // Writes one output and, only when its file exists, its row.
          const auto output = [&](Output& o, const std::string& suffix, const char* noiseType,
                                  const std::string& noiseParams) {
            try {
              const fs::path outputFilePath =
                  FH::findNonExistentFileName(targets.outputDir, baseName(false) + suffix, outputFormat);
              if (o.failed) throw std::runtime_error(o.failure);
              if (!writeEncoded(outputFilePath, o.encoded)) {
                targets.lostFile = true;
                return;
              }
              targets.created.push_back(outputFilePath);
              // Each row is the rotation's cells (including any fragment name already appended),
              // then the output's name, noise type and parameters.
              std::vector<CsvColumn> tmp2CSVData = tmpCSVData;
              tmp2CSVData.push_back(cell(cfg.csvOutputFileName, fileNameCell(outputFilePath)));
              tmp2CSVData.push_back(cell(cfg.csvNoiseType, noiseType));
              tmp2CSVData.push_back(cell(cfg.csvNoiseParams, noiseParams));
              writeCsvLine(targets.cuts, tmp2CSVData, ";", false);
            } catch (const std::exception& e) {
              logOut() << "ExporterTask::cutFragments: output not written: " << errorText(e);
              targets.lostFile = true;
            }
          };
          const auto advance = [&] {
            // In file index mode 1, every noisy variant moves the counter before it is named, so
            // each gets its own number; Plain and Fragment never move it here.
            if (cfg.fileIndexMode == 1) ++*counter;
          };
          const std::string amount = fmt::format("{:7.5f}", static_cast<double>(cfg.saltAndPepperAmount));

          // The rotation's outputs in their order, over as many steps as they
          // fill.
          while (ofRotation()) {
            // A rotation's outputs can span several steps; this loop takes all of them in order.
            for (Output& o : step->outputs) {
              // At a stop, what is written stays whole: nothing more is begun.
              if (o.stopped || run.stopping()) break;
              switch (o.variant) {
                case Variant::Fragment: {
                  // Its name goes into every row of the rotation (empty when
                  // it could not be written).
                  std::string fragCell;
                  try {
                    const fs::path notResizedFilePath = FH::findNonExistentFileName(
                        targets.fragmentsDir, baseName(true) + informative, outputFormat);
                    if (o.failed) throw std::runtime_error(o.failure);
                    if (writeEncoded(notResizedFilePath, o.encoded)) {
                      targets.created.push_back(notResizedFilePath);
                      fragCell = fileNameCell(notResizedFilePath);
                    } else {
                      targets.lostFile = true;
                    }
                  } catch (const std::exception& e) {
                    logOut() << "ExporterTask::cutFragments: fragment before resize not written: " << errorText(e);
                    targets.lostFile = true;
                  }
                  tmpCSVData.push_back(cell(true, fragCell));
                  break;
                }
                case Variant::Plain:
                  // Its name is chosen even when it is not written.
                  if (o.make)
                    output(o, informative, "None", std::string());
                  else
                    FH::findNonExistentFileName(targets.outputDir, baseName(false) + informative, outputFormat);
                  break;
                case Variant::SaltAndPepper:
                  advance();
                  // The name shows the amount with five decimals, while the cell has six.
                  output(o, named(o.pass, "-NSP" + amount), "SP", ExportRows::fixedText(cfg.saltAndPepperAmount));
                  break;
                case Variant::SaltAndPepperChannelWise:
                  advance();
                  output(o, named(o.pass, "-NSPCW" + amount), "SPCW",
                         ExportRows::fixedText(cfg.saltAndPepperAmount));
                  break;
                case Variant::Gaussian:
                  advance();
                  output(o, named(o.pass, "-NGA" + fmt::format("{:7.5f}", static_cast<double>(cfg.gaussianStdDev))),
                         "GA", ExportRows::fixedText(cfg.gaussianStdDev));
                  break;
                case Variant::ColourRectangles:
                  advance();
                  output(o,
                         named(o.pass, fmt::format("-NCR{:04}", cfg.rectangleCount) +
                                           (cfg.randomRectangleColors ? "-RC" : "")),
                         "CR", ExportRows::colorRectanglesParams(cfg));
                  break;
                case Variant::Grayscale:
                  advance();
                  // Grayscale has no pass number in its name.
                  output(o, informative.empty() ? std::string() : extendedFileName + "-GS", "GS", std::string());
                  break;
              }
              // The encoded bytes are freed once handled, so memory does not pile up over the
              // steps.
              o.encoded.release();
            }
            nextStep();
          }
          // In mode 1 with an image without noise, the counter moves once more at the end of each
          // rotation.
          if (cfg.fileIndexMode == 1 && cfg.imageWithoutNoise) ++*counter;
        } catch (const std::exception& e) {
          logOut() << "ExporterTask::cutFragments: rotation skipped: " << errorText(e);
          targets.lostFile = true;
        }
        while (ofRotation()) nextStep();
      }
      // A failed step left after the rotations belongs to the selection itself.
      if (ofSelection() && step->failed) throw std::runtime_error(step->failure);
    } catch (const std::exception& e) {
      logOut() << "ExporterTask::cutFragments: selection " << selIndex << " skipped: " << errorText(e);
      targets.lostFile = true;
      skipped = true;
    }
    if (skipped) ++targets.selectionsSkipped;
    // Counted once done with, so a failure that ends the image counts this
    // one among those not reached.
    ++targets.selectionsSeen;
    while (ofSelection()) nextStep();
    // In file index mode 0 the counter moves once per selection, skipped ones included.
    if (cfg.fileIndexMode == 0) ++*counter;
  }
  // An image without selections has one step of its own; a failed plan of
  // the image ends it here, before its mark rows.
  while (ofImage() && !step->failed) nextStep();
  // Throws before any mark rows are written; the caller handles the failure.
  if (ofImage()) throw std::runtime_error(step->failure);
  // A stopped image is not finished.
  if (run.stopped()) return;

  // The image's mark rows, written also when it has no selection.
  const std::string cifile = copiedFileName;
  // A row that fails is logged and marked lost by itself; the other rows are still written.
  const auto writeRows = [&](std::ostream& os, const auto& list, auto&& makeRow) {
    for (const auto& m : list) {
      try {
        writeCsvLine(os, makeRow(m), ";", false);
      } catch (const std::exception& e) {
        logOut() << "ExporterTask::cutFragments: mark row not written: " << errorText(e);
        targets.lostFile = true;
      }
    }
  };
  // Each kind of mark goes to its own stream, one row per mark.
  writeRows(targets.ratios, std::get<kRatios>(marks), [&](const RatioSelection& m) {
    return ExportRows::ratioRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
  writeRows(targets.points, std::get<kPoints>(marks), [&](const PointSelection& m) {
    return ExportRows::pointRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
  writeRows(targets.vectors, std::get<kVectors>(marks), [&](const VectorSelection& m) {
    return ExportRows::vectorRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
  writeRows(targets.polygons, std::get<kPolygons>(marks), [&](const PolygonSelection& m) {
    return ExportRows::polygonRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
}
