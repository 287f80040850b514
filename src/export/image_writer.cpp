// Output image files: encoded in memory, written in one call. Encoding and
// writing are apart so the export can encode on any thread and write in the
// order of its outputs.
//
// PNG and JPEG files of 8-bit pictures are encoded here through the same
// libraries, calls and settings as OpenCV's encoders (so to the same bytes),
// row by row: a stop is heard within a few rows, where OpenCV's own call
// would encode a large picture to its end.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <opencv2/imgcodecs.hpp>

#include "export/export_memory.h"
#include "export/exporter_task.h"
#include "export/file_names.h"
#include "model/log.h"
#include "model/text.h"
#include "model/whole_file.h"

namespace {

// Rows encoded between two looks at the stop.
constexpr int kRowsBetweenStops = 16;

enum class Encoded { Done, Failed, Stopped };

// libpng and libjpeg report errors by a long jump out of their calls: nothing
// with a destructor may live in the frames it crosses.
constexpr std::size_t kMessageBytes = 200;

struct PngTarget {
  std::vector<uchar>* out;
  char message[kMessageBytes];
};

void pngError(png_structp png, png_const_charp message) {
  auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
  std::snprintf(target->message, kMessageBytes, "%s", message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    target->out->insert(target->out->end(), data, data + size);
  } catch (...) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory for the encoded picture");
}

void pngFlush(png_structp) {}

// OpenCV's PngEncoder::write with no parameters: SUB filter, speed first, run
// lengths, BGR order.
Encoded encodePng(const cv::Mat& img, std::vector<uchar>& out, const StopCheck& stop, std::string& error) {
  PngTarget target{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, pngError, pngWarning);
  if (png == nullptr) {
    error = "cannot start the PNG encoder";
    return Encoded::Failed;
  }
  png_infop info = png_create_info_struct(png);
  volatile Encoded result = Encoded::Failed;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &target, pngWrite, pngFlush);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.cols), static_cast<png_uint_32>(img.rows), 8,
                 img.channels() == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    bool stopped = false;
    for (int y = 0; y < img.rows && !stopped; ++y) {
      if (y % kRowsBetweenStops == 0 && stop && stop()) {
        stopped = true;
      } else {
        png_write_row(png, const_cast<png_bytep>(img.ptr(y)));
      }
    }
    if (stopped) {
      result = Encoded::Stopped;
    } else {
      png_write_end(png, info);
      result = Encoded::Done;
    }
  } else if (info == nullptr) {
    std::snprintf(target.message, kMessageBytes, "cannot start the PNG encoder");
  }
  png_destroy_write_struct(&png, &info);
  if (result == Encoded::Failed) error = target.message;
  return result;
}

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void jpegMessage(j_common_ptr) {}

struct JpegTarget {
  jpeg_destination_mgr pub;
  std::vector<uchar>* out;
  JOCTET buffer[4096];
};

void jpegStart(j_compress_ptr) {}

// Appends `size` bytes of the buffer; a failure ends the encoding.
void jpegAppend(j_compress_ptr cinfo, std::size_t size) {
  auto* target = reinterpret_cast<JpegTarget*>(cinfo->dest);
  bool grown = true;
  try {
    target->out->insert(target->out->end(), target->buffer, target->buffer + size);
  } catch (...) {
    grown = false;
  }
  if (!grown) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(e->message, JMSG_LENGTH_MAX, "out of memory for the encoded picture");
    std::longjmp(e->jump, 1);
  }
  target->pub.next_output_byte = target->buffer;
  target->pub.free_in_buffer = sizeof target->buffer;
}

boolean jpegFull(j_compress_ptr cinfo) {
  jpegAppend(cinfo, sizeof reinterpret_cast<JpegTarget*>(cinfo->dest)->buffer);
  return TRUE;
}

void jpegEnd(j_compress_ptr cinfo) {
  auto* target = reinterpret_cast<JpegTarget*>(cinfo->dest);
  jpegAppend(cinfo, sizeof target->buffer - target->pub.free_in_buffer);
}

// OpenCV's JpegEncoder::write with no parameters: quality 95, baseline,
// RGB from BGR row by row.
Encoded encodeJpeg(const cv::Mat& img, std::vector<uchar>& out, const StopCheck& stop, std::string& error) {
  const int channels = img.channels();
  std::vector<uchar> row;
  try {
    row.resize(static_cast<std::size_t>(img.cols) * channels);
  } catch (const std::exception& e) {
    error = errorText(e);
    return Encoded::Failed;
  }
  jpeg_compress_struct cinfo;
  JpegError err;
  JpegTarget target;
  target.out = &out;
  target.pub.init_destination = jpegStart;
  target.pub.empty_output_buffer = jpegFull;
  target.pub.term_destination = jpegEnd;
  target.pub.next_output_byte = target.buffer;
  target.pub.free_in_buffer = sizeof target.buffer;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegError;
  err.pub.output_message = jpegMessage;
  jpeg_create_compress(&cinfo);
  volatile Encoded result = Encoded::Failed;
  if (setjmp(err.jump) == 0) {
    cinfo.dest = &target.pub;
    cinfo.image_width = static_cast<JDIMENSION>(img.cols);
    cinfo.image_height = static_cast<JDIMENSION>(img.rows);
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.restart_interval = 0;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    bool stopped = false;
    for (int y = 0; y < img.rows && !stopped; ++y) {
      if (y % kRowsBetweenStops == 0 && stop && stop()) {
        stopped = true;
        continue;
      }
      const uchar* src = img.ptr(y);
      JSAMPROW line = const_cast<JSAMPROW>(src);
      if (channels == 3) {
        for (int x = 0; x < img.cols; ++x) {
          row[3 * x] = src[3 * x + 2];
          row[3 * x + 1] = src[3 * x + 1];
          row[3 * x + 2] = src[3 * x];
        }
        line = row.data();
      }
      jpeg_write_scanlines(&cinfo, &line, 1);
    }
    if (stopped) {
      result = Encoded::Stopped;
    } else {
      jpeg_finish_compress(&cinfo);
      result = Encoded::Done;
    }
  }
  jpeg_destroy_compress(&cinfo);
  if (result == Encoded::Failed) error = err.message;
  return result;
}

}  // namespace

ExporterTask::EncodedImage ExporterTask::encodeMat(const std::string& extension, const cv::Mat& img,
                                                   const StopCheck& stop) {
  EncodedImage e;
  if (img.empty()) {
    e.imageEmpty = true;
    return e;
  }
  try {
    e.bytes.reserve(ExportWork::encodedBound(img.size(), static_cast<int>(img.elemSize())));
    const bool ours = img.depth() == CV_8U && (img.channels() == 1 || img.channels() == 3) && img.dims == 2;
    if (ours && (extension == "png" || extension == "jpg")) {
      std::string error;
      const Encoded result = extension == "png" ? encodePng(img, e.bytes, stop, error)
                                                : encodeJpeg(img, e.bytes, stop, error);
      e.encoded = result == Encoded::Done;
      e.stopped = result == Encoded::Stopped;
      if (result == Encoded::Failed) {
        // As OpenCV reports an encoder's failure.
        e.thrown = true;
        e.exception = "Raw image encoder error: " + error;
      }
      if (!e.encoded) e.release();
    } else {
      e.encoded = cv::imencode("." + extension, img, e.bytes);
    }
  } catch (const std::exception& ex) {
    e.exception = errorText(ex);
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
  // Whole or not at all: a picture cut short (a full disk, a file-size limit)
  // is worse than none.
  WholeFile::Failure failure;
  if (WholeFile::writeNew(path, std::string_view(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size()),
                          failure))
    return true;
  FH::logWriteFailure("ExporterTask::saveMatToFile", path, failure);
  return false;
}

bool ExporterTask::saveMatToFile(std::filesystem::path path, std::string extension, const cv::Mat& img) {
  if (path.empty()) {
    logOut() << "ExporterTask::saveMatToFile: error: image or path empty";
    return false;
  }
  return writeEncoded(path, encodeMat(extension, img));
}
