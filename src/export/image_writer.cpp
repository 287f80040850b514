// Output image files: encoded in memory, written in one call.
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "export/exporter_task.h"
#include "export/file_names.h"
#include "model/log.h"
#include "model/text.h"

bool ExporterTask::saveMatToFile(std::filesystem::path path, std::string extension, const cv::Mat& img) {
  if (path.empty() || img.empty()) {
    logOut() << "ExporterTask::saveMatToFile: error: image or path empty";
    return false;
  }
  std::vector<uchar> buffer;
  bool encoded = false;
  try {
    encoded = cv::imencode("." + extension, img, buffer);
  } catch (const cv::Exception& e) {
    logOut() << "ExporterTask::saveMatToFile: cv::imencode exception: " << e.what();
  }
  // No file for an image that did not encode: a CSV row must never name an
  // empty file.
  if (!encoded || buffer.empty()) {
    logOut() << "ExporterTask::saveMatToFile: error: image not encoded: " << pathToUtf8(path);
    return false;
  }
  std::ofstream file;
  try {
    if (!FH::openExclusive(file, path)) {
      logOut() << "ExporterTask::saveMatToFile: error: cannot create file: " << pathToUtf8(path);
      return false;
    }
  } catch (const std::exception& e) {
    logOut() << "ExporterTask::saveMatToFile: opening file to write exception: " << e.what();
    return false;
  }
  bool ok = true;
  try {
    file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    file.close();
    ok = !file.fail();
  } catch (const std::exception& e) {
    logOut() << "ExporterTask::saveMatToFile: writting file exception: " << e.what();
    ok = false;
  }
  if (!ok) {
    // A truncated image (a full disk) is worse than none: it is ours, remove it.
    logOut() << "ExporterTask::saveMatToFile: error: writing failed: " << pathToUtf8(path);
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return ok;
}
