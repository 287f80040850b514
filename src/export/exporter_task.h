#pragma once
// The export worker: turns each queued job (a copy of the annotated files and
// the export settings) into a new output directory with cut-out fragments,
// their noise variants, five CSV files, a legend, a project copy and input
// copies with YOLO files. The pictures of a job are made on several threads
// (export_run.h); its output is the same byte for byte on any number.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <opencv2/core.hpp>

#include "export/export_types.h"
#include "images/dir_types.h"
#include "model/annotations.h"
#include "model/background_task.h"
#include "model/settings.h"

class FilesAndDirsTask;
class ExportRun;
namespace ExportWork {
struct Step;
struct JobMemory;
}

class ExporterTask : public BackgroundTaskT {
 public:
  explicit ExporterTask(FilesAndDirsTask* filesAndDirsTask);
  ~ExporterTask() override;

  // The directory task's input queue (std::deque<DirRequest>) and its mutex;
  // null changes nothing.
  void setDirQueue(QueueAndMutex* queueAndMutex);
  void addJob(Document job);
  std::atomic<float>* getProgress() { return &progress; }

  // Threads that cut, encode and decode during an export; the hardware's by
  // default. The output never depends on it.
  void setThreads(int count);
  // Seeds the noise variants of every following export from one engine, so
  // an export can be repeated to the byte; by default each variant's engine
  // is seeded from the system.
  void setNoiseSeed(std::uint32_t seed);

  // One turn of the thread's loop: runs the oldest queued job, if any.
  // Returns true when more jobs are waiting (the loop then goes on at once).
  bool runOnePass();

  // One export. Never throws; failures are logged.
  void saveData(Document& job);

  // --- label analysis and label codecs ---
  static LabelAnalysis createLabelAnalysis(const ETMap& imageMap);
  static LabelCombinationSet createLabelCombinationSet(const ETMap& imageMap, const LabelToId& labelToId);
  static std::string labelsToCsvText(int form, const Labels& labels, const LabelToId& labelToId);
  static std::string labelsToHex(const Labels& labels, const LabelToId& labelToId);
  static std::vector<std::string> hexToLabels(std::string code, const IdToLabel& idToLabel);

  // --- CSV column dictionary, lines and legend ---
  static CsvHeaders createHeaders(const ExportConfig& cfg, unsigned maxPolygonPoints);
  static unsigned countEnabledColumns(const std::vector<CsvColumn>& list);
  // Enabled cells joined by the separator (";" when empty), then a line break
  // and a flush; nothing at all when no cell is enabled. A cell holding the
  // separator, a double quote or a line break is written between double
  // quotes with its inner quotes doubled; every other cell as it is.
  static void writeCsvLine(std::ostream& os, const std::vector<CsvColumn>& list, std::string separator,
                           bool writeKeys);
  static void dumpCsvColumns(std::ostream& os, const std::vector<CsvColumn>& list);
  static void writeLegend(std::ostream& os, const ExportConfig& cfg, const LabelAnalysis& labelAnalysis,
                          const LabelCombinationSet& labelCombinationSet, const CsvHeaders& headers);

  // --- output images ---
  // Encodes img as extension ("png"/"jpg") and writes it to a file that must
  // not exist yet. True only when every step succeeded; a failed write
  // leaves no file behind.
  static bool saveMatToFile(std::filesystem::path path, std::string extension, const cv::Mat& img);
  // The two halves of saveMatToFile: encoding logs nothing, writing logs
  // what saveMatToFile would have logged for the same image.
  struct EncodedImage {
    std::vector<uchar> bytes;
    bool imageEmpty = false;
    bool encoded = false;
    bool thrown = false;
    bool stopped = false;  // given up at a stop: nothing to write
    std::string exception;
    // Gives the bytes back at once (clearing would keep their capacity).
    void release() { std::vector<uchar>().swap(bytes); }
  };
  // With OpenCV's default settings and the bytes cv::imencode gives; a PNG or
  // JPEG of 8-bit pixels is encoded row by row, asking `stop` between bands.
  static EncodedImage encodeMat(const std::string& extension, const cv::Mat& img, const StopCheck& stop = {});
  static bool writeEncoded(const std::filesystem::path& path, const EncodedImage& image);

  // --- YOLO files ---
  // Neither writes a file (false, logged) where the image's size is not had:
  // its boxes could not be placed.
  // Decodes the input image for its size.
  static bool createYOLOAnnotation(std::filesystem::path yoloPath, const ETMap::value_type& entry,
                                   const LabelToId& labelToId, const ExportConfig& cfg, bool normalize);
  // With the size already known (the export decodes each image once).
  static bool createYOLOAnnotation(std::filesystem::path yoloPath, const ETMap::value_type& entry,
                                   const LabelToId& labelToId, const ExportConfig& cfg, bool normalize,
                                   glm::vec2 imageSize);

  // --- cutting engine ---
  static std::string formatAngle(double angle);
  // Reads and decodes an input image in colour; empty on failure (logged).
  // With outOfMemory given, a lack of memory is told there, not logged.
  static cv::Mat decodeImage(const std::filesystem::path& path, bool* outOfMemory = nullptr);
  // Returns the files it created.
  std::vector<std::filesystem::path> cutFragments(std::filesystem::path outputDir,
                                                  std::filesystem::path outputDirWithCutFragmentsNotResized,
                                                  const ETMap::value_type& entry, const ExportConfig& cfg,
                                                  int* counter, std::ostream& cuts, std::ostream& ratios,
                                                  std::ostream& points, std::ostream& vectors,
                                                  std::ostream& polygons, const LabelToId& labelToId);
  // The same with the image already decoded (img may be empty).
  std::vector<std::filesystem::path> cutFragments(std::filesystem::path outputDir,
                                                  std::filesystem::path outputDirWithCutFragmentsNotResized,
                                                  const ETMap::value_type& entry, const cv::Mat& img,
                                                  const ExportConfig& cfg, int* counter, std::ostream& cuts,
                                                  std::ostream& ratios, std::ostream& points,
                                                  std::ostream& vectors, std::ostream& polygons,
                                                  const LabelToId& labelToId);

 private:
  struct FragmentTargets;

  void userTask() override;
  void saveDataUnguarded(Document& job);
  double nextAngle(const ExportConfig& cfg, int i, double step);
  std::uint32_t nextNoiseSeed();
  // budget: the bytes the steps in flight may hold together.
  std::unique_ptr<ExportRun> makeRun(const ExportConfig& cfg, const LabelToId& labelToId,
                                     std::vector<const ETMap::value_type*> entries, ExportWork::JobMemory memory,
                                     const cv::Mat* decoded, bool stoppable);
  // Writes the outputs and rows of the image of `step`, taking its steps from
  // run; step is then the first step of the next image, or null. A failed
  // plan of the image is thrown, with step left on it.
  void writeImageSteps(ExportRun& run, std::shared_ptr<ExportWork::Step>& step, const ETMap::value_type& entry,
                       FragmentTargets& targets);

  std::deque<Document> jobQueue;
  std::mutex jobMutex;
  std::mt19937 randomEngine;  // default seed, never reseeded: angles repeat per run
  std::optional<std::mt19937> noiseSeedEngine;
  int threads;
  std::atomic<float> progress{0.0f};
  std::deque<DirRequest>* dirQueue = nullptr;
  std::mutex* dirQueueMutex = nullptr;
  FilesAndDirsTask* filesAndDirsTask = nullptr;
};
