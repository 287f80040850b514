// Output image files: encoded in memory, written in one call. Encoding and
// writing are apart so the export can encode on any thread and write in the
// order of its outputs.
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "export/export_memory.h"
#include "export/exporter_task.h"
#include "export/file_names.h"
#include "model/log.h"
#include "model/text.h"

ExporterTask::EncodedImage ExporterTask::encodeMat(const std::string& extension, const cv::Mat& img) {
  EncodedImage e;
  if (img.empty()) {
    e.imageEmpty = true;
    return e;
  }
  try {
    e.bytes.reserve(ExportWork::encodedBound(img.size(), static_cast<int>(img.elemSize())));
    e.encoded = cv::imencode("." + extension, img, e.bytes);
  } catch (const std::exception& ex) {
    e.exception = ex.what();
    e.thrown = true;
  }
  return e;
}

bool ExporterTask::writeEncoded(const std::filesystem::path& path, const EncodedImage& image) {
  if (path.empty() || image.imageEmpty) {
    logOut() << "ExporterTask::saveMatToFile: error: image or path empty";
    return false;
  }
  if (image.thrown) logOut() << "ExporterTask::saveMatToFile: cv::imencode exception: " << image.exception;
  // No file for an image that did not encode: a CSV row must never name an
  // empty file.
  if (!image.encoded || image.bytes.empty()) {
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
    file.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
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

bool ExporterTask::saveMatToFile(std::filesystem::path path, std::string extension, const cv::Mat& img) {
  if (path.empty()) {
    logOut() << "ExporterTask::saveMatToFile: error: image or path empty";
    return false;
  }
  return writeEncoded(path, encodeMat(extension, img));
}
