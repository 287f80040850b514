// The export worker's queue, its loop and the order of work of one job.
#include "export/exporter_task.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "export/export_memory.h"
#include "export/export_run.h"
#include "export/file_names.h"
#include "model/binary_format.h"
#include "model/log.h"
#include "model/text.h"
#include "model/whole_file.h"

namespace fs = std::filesystem;

namespace {

// Where a job that ends early leaves the bar: visibly short of 100 percent,
// as the export window's help text tells the user.
constexpr float kEndedEarly = 0.01f;

}  // namespace

ExporterTask::ExporterTask(FilesAndDirsTask* filesAndDirsTask)
    : threads(hardwareThreads()), filesAndDirsTask(filesAndDirsTask) {}

ExporterTask::~ExporterTask() {
  stop();
  join();
}

void ExporterTask::setDirQueue(QueueAndMutex* queueAndMutex) {
  if (!queueAndMutex) return;
  dirQueue = static_cast<std::deque<DirRequest>*>(std::get<0>(*queueAndMutex));
  dirQueueMutex = std::get<1>(*queueAndMutex);
}

void ExporterTask::setThreads(int count) { threads = std::max(count, 1); }

void ExporterTask::setNoiseSeed(std::uint32_t seed) { noiseSeedEngine.emplace(seed); }

void ExporterTask::addJob(Document job) {
  std::lock_guard<std::mutex> lock(jobMutex);
  jobQueue.push_back(std::move(job));
}

bool ExporterTask::runOnePass() {
  Document job;
  {
    std::lock_guard<std::mutex> lock(jobMutex);
    if (!jobQueue.empty()) {
      job = std::move(jobQueue.front());
      jobQueue.pop_front();
    }
  }
  // A job without images is dropped without a trace.
  if (!std::get<0>(job).empty()) saveData(job);
  std::lock_guard<std::mutex> lock(jobMutex);
  return !jobQueue.empty();
}

void ExporterTask::userTask() {
  while (!isStopRequested()) {
    bool more = false;
    try {
      more = runOnePass();
    } catch (const std::exception& e) {
      logOut() << "ExporterTask::userTask: exception: " << errorText(e);
    }
    if (!more) sleepUnlessStopped(std::chrono::milliseconds(500));
  }
}

void ExporterTask::saveData(Document& job) {
  // Nothing of one job may end the export thread.
  try {
    saveDataUnguarded(job);
  } catch (const std::exception& e) {
    logOut() << "ExporterTask::saveData: export failed: " << errorText(e);
    progress = kEndedEarly;
  } catch (...) {
    logOut() << "ExporterTask::saveData: export failed: unknown exception";
    progress = kEndedEarly;
  }
}

namespace {

// One of the job's text files. It appears under its name with its first
// bytes (a CSV file's byte order mark and header row) whole, or not at all:
// a file holding less would look whole to a reader. Rows are appended to it
// afterwards; one whose appending failed is removed, as it would end in the
// middle of a line.
struct TextFile {
  TextFile(const char* suffix, const char* extension) : suffix(suffix), extension(extension) {}
  ~TextFile() { finish(); }
  const char* suffix;
  const char* extension;
  fs::path path;
  OutputFile file;
  std::ostream stream{&file};
  WholeFile::Failure failure;  // why it is not there

  // Writes the first bytes under the name chosen for it (a free one if that
  // was taken meanwhile), then opens it to append more when asked. Logs a
  // failure.
  bool create(const fs::path& dir, const std::string& prefix, std::string_view first, bool toAppend = true) {
    if (!FH::writeNewFile(dir, prefix + suffix, extension, first, path, failure)) {
      FH::logWriteFailure("ExporterTask::saveData", path, failure);
      return false;
    }
    if (!toAppend || file.open(path, "ab")) return true;
    failure = {"cannot open it", file.error()};
    logOut() << "ExporterTask::saveData: cannot open file: " << pathToUtf8(path) << ": " << file.error().message();
    return false;
  }
  // The file named, and the system's reason.
  std::string why() const { return pathToUtf8(path) + ": " + failure.text(); }
  // Closes the file. False when its writing failed; it is removed then.
  bool finish() {
    if (!file.isOpen()) return true;
    if (file.close()) return true;
    logOut() << "ExporterTask::saveData: error writing file: " << pathToUtf8(path) << ": " << file.error().message();
    std::error_code ec;
    fs::remove(path, ec);
    return false;
  }
};

}  // namespace

void ExporterTask::saveDataUnguarded(Document& job) {
  auto& [imageMap, cfg] = job;

  const auto problems = exportConfigProblems(cfg);
  if (!problems.empty()) {
    for (const auto& p : problems) logOut() << "ExporterTask::saveData: invalid setting: " << p;
    logOut() << "ExporterTask::saveData: export refused";
    progress = kEndedEarly;
    return;
  }
  // A prefix is made one file-name component and a colour brought into
  // [0, 1] rather than refused; the project copy keeps the repaired ones.
  if (const std::string repaired = repairOutputPrefix(cfg); !repaired.empty())
    logOut() << "ExporterTask::saveData: setting repaired: " << repaired;
  for (const std::string& repaired : repairRectangleColor(cfg))
    logOut() << "ExporterTask::saveData: setting repaired: " << repaired;
  // A job whose pictures the process cannot hold is refused before anything
  // is cut, rather than failing (or the system ending the program) on the way.
  const std::vector<const ETMap::value_type*> order = sortedEntries(imageMap);
  ExportWork::JobMemory memory = ExportWork::jobMemory(cfg, order, threads);
  if (!memory.fits()) {
    // An image that cannot be decoded is named; of those that can, the
    // largest output beside its picture tells.
    std::size_t cutNeed = 0, decodeNeed = 0, decodeImage = 0, undecodable = 0;
    for (std::size_t i = 0; i < memory.images.size(); ++i) {
      const ExportWork::ImageMemory& image = memory.images[i];
      if (image.decodeNeed() <= memory.room) {
        cutNeed = std::max(cutNeed, image.cutNeed());
      } else if (++undecodable, image.decodeNeed() > decodeNeed) {
        decodeNeed = image.decodeNeed();
        decodeImage = i;
      }
    }
    if (cutNeed > memory.room) {
      const auto [need, room] = ExportWork::bytesTexts(cutNeed, memory.room);
      logOut() << "ExporterTask::saveData: not enough memory: an output of " << cfg.outputResolution[0] << " x "
               << cfg.outputResolution[1] << " needs " << need << ", " << room << " available (" << memory.limit
               << ")";
    }
    if (undecodable > 0) {
      const auto [need, room] = ExportWork::bytesTexts(decodeNeed, memory.room);
      const PictureHeader::InputSize& input = memory.images[decodeImage].input;
      logOut() << "ExporterTask::saveData: not enough memory: the image " << pathToUtf8(order[decodeImage]->first)
               << " (" << input.width << " x " << input.height << ") needs " << need << " to be decoded, " << room
               << " available (" << memory.limit << ")"
               << (undecodable > 1 ? fmt::format("; {} more images need more than is available", undecodable - 1)
                                   : "");
    }
    logOut() << "ExporterTask::saveData: export refused";
    progress = kEndedEarly;
    return;
  }
  // A copy name kept from a loaded project names no file of this export.
  for (auto& item : imageMap) std::get<kCopiedFileName>(item.second).clear();

  // 1. Labels.
  const LabelAnalysis labelAnalysis = createLabelAnalysis(imageMap);
  const LabelToId& labelToId = std::get<0>(labelAnalysis);
  const LabelCombinationSet labelCombinationSet = createLabelCombinationSet(imageMap, labelToId);
  progress = 0.01f;

  const auto endJob = [&](const char* why) {
    logOut() << "ExporterTask::saveData: export ended: " << why;
    progress = kEndedEarly;
  };

  // 2. Location.
  const fs::path inOrOutDirPath =
      cfg.currentOutputDirectory.empty() ? cfg.currentInputDirectory : cfg.currentOutputDirectory;
  logOut() << "ExporterTask::saveData ppao.currentOutputDirectory=" << pathToUtf8(cfg.currentOutputDirectory);

  // 3. Directories.
  const std::string prefix = prefixText(cfg);
  fs::path outputDir;
  std::error_code ec;
  const bool outputDirMade = FH::createNewDirectory(inOrOutDirPath, prefix, outputDir, ec);
  logOut() << "ExporterTask::saveData outputDir=" << pathToUtf8(outputDir);
  // A directory that cannot be made is named with the system's reason.
  const auto notMade = [&](const fs::path& dir) { return pathToUtf8(dir) + ": " + ec.message(); };
  if (!outputDirMade) {
    logOut() << "ExporterTask::saveData: cannot create directory: " << notMade(outputDir);
    endJob(("the output directory cannot be created: " + notMade(outputDir)).c_str());
    return;
  }
  // Whether a file the job should have written is missing: such an export
  // ends short of 100 percent however far it got.
  bool lostFile = false;
  fs::path outputDirWithInputImages, outputDirWithCutFragmentsNotResized;
  for (auto [name, dir] : {std::pair{"InputImages", &outputDirWithInputImages},
                           std::pair{"fragmentsNotResized", &outputDirWithCutFragmentsNotResized}}) {
    if (FH::createNewDirectory(outputDir, name, *dir, ec)) continue;
    logOut() << "ExporterTask::saveData: cannot create directory: " << notMade(*dir);
    lostFile = true;
  }

  // 4. Text files: their names, in this order; each CSV file is created with
  // its header row (7.), so no such file ever holds less. The legend is
  // written whole at the end (9.).
  std::size_t maxPolygonPoints = 0;
  for (const auto& item : imageMap)
    for (const auto& polygon : std::get<kPolygons>(item.second))
      maxPolygonPoints = std::max(maxPolygonPoints, std::get<0>(polygon).size());
  const CsvHeaders headers = createHeaders(cfg, static_cast<unsigned>(maxPolygonPoints));
  TextFile files[6] = {{"-cuts", "csv"},     {"-ratios", "csv"},   {"-points", "csv"},
                       {"-vectors", "csv"},  {"-polygons", "csv"}, {"-legend", "legend"}};
  auto& [cutsFile, ratiosFile, pointsFile, vectorsFile, polygonsFile, legendFile] = files;
  for (auto& f : files) f.path = FH::findNonExistentFileName(outputDir, prefix + f.suffix, f.extension);
  const std::vector<CsvColumn>* columns[5] = {&std::get<0>(headers), &std::get<1>(headers), &std::get<2>(headers),
                                              &std::get<3>(headers), &std::get<4>(headers)};
  for (std::size_t i = 0; i < 5; ++i) {
    // The cuts and ratios files begin with the byte order mark.
    std::ostringstream first;
    if (i < 2) first << WH::kUtf8Bom;
    writeCsvLine(first, *columns[i], ";", true);
    if (files[i].create(outputDir, prefix, first.str())) continue;
    if (i < 2) {
      endJob(("the CSV files cannot be created: " + files[i].why()).c_str());
      return;
    }
    lostFile = true;
  }

  // 5. Project copy, named after the directory; written before any input is
  // copied, so it names no copies.
  {
    fs::path outputORVbinaryFilePath = FH::findNonExistentFileName(outputDir, outputDir.stem().native(), "orv");
    std::ostringstream project;
    WholeFile::Failure failure;
    if (!BinaryFormat::saveToStream(project, job)) {
      logOut() << "ExporterTask::saveData: project copy not written: " << pathToUtf8(outputORVbinaryFilePath);
      lostFile = true;
    } else if (!FH::writeNewFile(outputDir, outputDir.stem().native(), "orv", project.view(), outputORVbinaryFilePath,
                                 failure)) {
      FH::logWriteFailure("ExporterTask::saveData", outputORVbinaryFilePath, failure);
      lostFile = true;
    }
  }

  std::ostream& woCutsAndSelectionsCSVFile = cutsFile.stream;
  std::ostream& woRatiosCSVFile = ratiosFile.stream;
  std::ostream& pointsCSVFile = pointsFile.stream;
  std::ostream& vectorsCSVFile = vectorsFile.stream;
  std::ostream& polygonsCSVFile = polygonsFile.stream;

  // 8. Images, in path order. The pictures are made ahead on the export's
  // threads; copies, files, rows and progress follow here in order.
  int outputImageNumber = 0;
  std::vector<ETMap::value_type*> entries;
  std::vector<const ETMap::value_type*> planned;
  for (const auto* sorted : order) {
    entries.push_back(&*imageMap.find(sorted->first));
    planned.push_back(entries.back());
  }
  const std::size_t count = entries.size();
  FragmentTargets targets{outputDir,       outputDirWithCutFragmentsNotResized,
                          cfg,             &outputImageNumber,
                          woCutsAndSelectionsCSVFile,
                          woRatiosCSVFile, pointsCSVFile,
                          vectorsCSVFile,  polygonsCSVFile,
                          labelToId,       {}};
  std::size_t done = 0, selections = 0;
  for (const auto* entry : entries) selections += std::get<kSelections>(entry->second).size();
  {
    // The plan of the check above: each header is read once.
    const auto run = makeRun(cfg, labelToId, std::move(planned), std::move(memory), nullptr, true);
    ExportWork::StepPtr step = run->next();
    // A shut-down stops the export after the output being written.
    while (step && !isStopRequested()) {
      const std::shared_ptr<ExportWork::PlannedImage> image = step->image;
      auto& entry = *entries[image->index];
      targets.selectionsSeen = 0;
      const auto failed = [&](const char* what) {
        logOut() << "ExporterTask::saveData: image " << pathToUtf8(entry.first) << " failed: " << what;
        lostFile = true;
        // Its selections not reached are skipped.
        const std::size_t all = std::get<kSelections>(entry.second).size();
        targets.selectionsSkipped += all - std::min(all, targets.selectionsSeen);
      };
      // A copy whose YOLO file is not written yet. A YOLO reader takes a
      // picture without one as a picture without objects, so the two stay
      // together or go together.
      fs::path copyAwaitingYolo;
      const auto dropCopy = [&] {
        std::error_code ec;
        fs::remove(copyAwaitingYolo, ec);
        logOut() << "ExporterTask::saveData: copy removed, as its YOLO file could not be written: "
                 << pathToUtf8(copyAwaitingYolo);
        std::get<kCopiedFileName>(entry.second).clear();
        copyAwaitingYolo.clear();
        lostFile = true;
      };
      try {
        const fs::path& inputPath = entry.first;
        // One decode, made ahead, serves the YOLO file and the engine; its
        // lines come here, where it stood in the order.
        Log::replay(image->log);
        if (image->decodeThrew) throw std::runtime_error("it could not be decoded: " + image->decodeFailure);
        // The decode is done before its image's first step is handed over: an
        // input it failed on is not copied, as a copy beside a YOLO file
        // without lines would pass for a picture without objects. Its mark
        // rows still come, with no copy to name.
        const bool decoded = image->width > 0 && image->height > 0;
        if (!decoded) {
          logOut() << "ExporterTask::saveData: image " << pathToUtf8(inputPath) << " failed: "
                   << (image->outOfMemory ? "not enough memory to decode it" : "it could not be decoded");
          lostFile = true;
        }
        fs::path outputPathOfFileToCopyThatWasConfirmedToBeFree;
        bool copied = false;
        if (cfg.copyInputImages && decoded) {
          // With YOLO files the copy takes a stem whose ".txt" is free too, so
          // a.png and a.jpg never share one annotation file.
          std::vector<std::string> alsoFree;
          if (cfg.createYoloAnnotations) alsoFree.push_back("txt");
          // Whole or not at all: a copy cut short by a full disk would pass
          // for a picture without marks.
          WholeFile::Failure failure;
          for (int attempt = 0; attempt < 10 && !copied; ++attempt) {
            outputPathOfFileToCopyThatWasConfirmedToBeFree = FH::findNonExistentFileName(
                outputDirWithInputImages, inputPath.stem().native(), inputPath.extension().native(), alsoFree);
            copied = WholeFile::copyNew(inputPath, outputPathOfFileToCopyThatWasConfirmedToBeFree, failure);
            if (failure.ec != std::errc::file_exists) break;
          }
          if (copied) {
            std::get<kCopiedFileName>(entry.second) =
                outputPathOfFileToCopyThatWasConfirmedToBeFree.filename().native();
            if (cfg.createYoloAnnotations) copyAwaitingYolo = outputPathOfFileToCopyThatWasConfirmedToBeFree;
          } else {
            logOut() << "ExporterTask::saveData: cannot copy " << pathToUtf8(inputPath) << " to "
                     << pathToUtf8(outputPathOfFileToCopyThatWasConfirmedToBeFree) << ": " << failure.text();
            // An input gone since it was marked is its own fault, logged
            // above; a copy that could not be written is a lost file.
            std::error_code inputEc;
            lostFile |= fs::is_regular_file(inputPath, inputEc);
          }
        }
        if (!copyAwaitingYolo.empty()) {
          const fs::path outputPathOfYoloAnnotation =
              outputDirWithInputImages / (copyAwaitingYolo.stem().native() + ".txt");
          const glm::vec2 size(static_cast<float>(image->width), static_cast<float>(image->height));
          if (createYOLOAnnotation(outputPathOfYoloAnnotation, entry, labelToId, cfg, true, size))
            copyAwaitingYolo.clear();
          else
            dropCopy();  // before its rows name it
        }
        writeImageSteps(*run, step, entry, targets);
      } catch (const std::exception& e) {
        failed(errorText(e).c_str());
      } catch (...) {
        failed("unknown exception");
      }
      if (!copyAwaitingYolo.empty()) dropCopy();
      while (step && step->image == image) step = run->next();
      // Stopped within the image: it is not done.
      if (run->stopped()) break;
      ++done;
      progress = static_cast<float>(done) / static_cast<float>(count + 1);
    }
  }
  if (done < count) {
    // Stopped at shut-down: every output written stays, with its rows.
    for (auto& f : files) f.finish();
    endJob(isStopRequested() ? "stopped" : "not every image could be cut");
    return;
  }

  // 9. Legend, then every file closed and checked: a full disk must not pass
  // for a finished export.
  {
    std::ostringstream legend;
    writeLegend(legend, cfg, labelAnalysis, labelCombinationSet, headers);
    lostFile |= !legendFile.create(outputDir, prefix, legend.view(), false);
  }
  lostFile |= targets.lostFile;
  for (auto& f : files) lostFile |= !f.finish();
  // A skipped selection is work not done, as a lost file is.
  if (targets.selectionsSkipped > 0)
    logOut() << "ExporterTask::saveData: " << targets.selectionsSkipped << " of " << selections
             << " selections skipped";
  if (lostFile || targets.selectionsSkipped > 0) {
    logOut() << "ExporterTask::saveData: export incomplete: " << pathToUtf8(outputDir);
    progress = kEndedEarly;
  } else {
    progress = 1.0f;
  }

  // 10. Browser.
  if (cfg.enterOutputDirAfterExport && dirQueueMutex && dirQueue) {
    std::lock_guard<std::mutex> lock(*dirQueueMutex);
    dirQueue->emplace_back(outputDir / "", fs::path());
  }
}
