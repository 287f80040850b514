// The cutting engine: every selection of one image, cut with its margins,
// rotated, resized and written with its variants and CSV rows.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "export/csv_rows.h"
#include "export/exporter_task.h"
#include "export/file_names.h"
#include "export/noise.h"
#include "model/geometry.h"
#include "model/log.h"
#include "model/text.h"

namespace fs = std::filesystem;

namespace {

CsvColumn cell(bool on, std::string text) { return CsvColumn(on, std::move(text), std::string()); }

std::string fileNameCell(const fs::path& p) { return pathBytes(p.filename()); }

// One colour component (0 to 1) as a byte; out of range clamped, NaN black.
uchar colourByte(float v) {
  if (!(v >= 0.0f)) return 0;
  return static_cast<uchar>(static_cast<int>(std::min(v, 1.0f) * 255));
}

// 2^31: a cut side at or above it has no int size.
constexpr float kCutSideLimit = 2147483648.0f;

}  // namespace

std::string ExporterTask::formatAngle(double angle) { return fmt::format("{:07.3f}", angle); }

cv::Mat ExporterTask::decodeImage(const fs::path& path) {
  std::vector<uchar> fileDataBuffer;
  WideHelper::readWideFileToByteVec(path, fileDataBuffer);
  cv::Mat img;
  if (fileDataBuffer.empty()) return img;
  try {
    img = cv::imdecode(fileDataBuffer, cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    logOut() << e.what();
    logOut() << e.code;
    img.release();
  }
  return img;
}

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
  angle += cfg.angleOffset;
  angle = std::fmod(angle, 360.0);
  if (angle < 0.0) angle += 360.0;
  return angle;
}

std::vector<fs::path> ExporterTask::cutFragments(fs::path outputDir, fs::path outputDirWithCutFragmentsNotResized,
                                                 const ETMap::value_type& entry, const ExportConfig& cfg,
                                                 int* counter, std::ostream& cuts, std::ostream& ratios,
                                                 std::ostream& points, std::ostream& vectors,
                                                 std::ostream& polygons, const LabelToId& labelToId) {
  const cv::Mat img = decodeImage(entry.first);
  return cutFragments(std::move(outputDir), std::move(outputDirWithCutFragmentsNotResized), entry, img, cfg,
                      counter, cuts, ratios, points, vectors, polygons, labelToId);
}

std::vector<fs::path> ExporterTask::cutFragments(fs::path outputDir, fs::path outputDirWithCutFragmentsNotResized,
                                                 const ETMap::value_type& entry, const cv::Mat& img,
                                                 const ExportConfig& cfg, int* counter, std::ostream& cuts,
                                                 std::ostream& ratios, std::ostream& points, std::ostream& vectors,
                                                 std::ostream& polygons, const LabelToId& labelToId) {
  std::vector<fs::path> created;
  const fs::path inputPath = entry.first;
  const ImageAnnotations& marks = entry.second;

  // The copy's name only ever names a file in "InputImages": one component.
  const std::string copiedFileName =
      FH::singleComponent(fs::path(std::get<kCopiedFileName>(marks)).filename().native());
  const std::string copyStem = copiedFileName.empty() ? std::string() : fs::path(copiedFileName).stem().native();
  const std::string inputFileName = fileNameCell(inputPath);
  const int imgWidth = img.empty() ? 0 : img.cols;
  const int imgHeight = img.empty() ? 0 : img.rows;
  const std::string outputFormat = cfg.imageFormat == 1 ? "jpg" : "png";
  std::string prefix = FH::singleComponent(prefixText(cfg));
  if (prefix.empty()) prefix = "img";
  const int outW = cfg.outputResolution[0], outH = cfg.outputResolution[1];

  const auto& selections = std::get<kSelections>(marks);
  if (img.empty() && !selections.empty())
    logOut() << "ExporterTask::cutFragments: image not decoded, its selections are skipped: "
             << pathToUtf8(inputPath);

  const std::string notRotatedDistanceString =
      cfg.csvPointsBeforeRotation ? ExportRows::pointListText(marks, labelToId, nullptr) : std::string();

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

  for (std::size_t selIndex = 0; selIndex < selections.size(); ++selIndex) {
    const Selection& selection = selections[selIndex];
    try {
      const glm::vec2 p = std::get<0>(selection), s = std::get<1>(selection);
      const Labels& labels = std::get<2>(selection);
      ExportRows::CutGeometry g;
      g.selPos = p;
      g.selSize = s;
      g.marginRect = getMarginRect(Rect2D{p, s}, {cfg.outputMargins[1], cfg.outputMargins[0]},
                                   {cfg.outputMargins[3], cfg.outputMargins[2]});
      const auto fitData = fitToAspectRatio(g.marginRect, {static_cast<float>(outW), static_cast<float>(outH)});
      g.cutRect = std::get<0>(fitData);
      g.rotationCenter = rectCenter(p, s);
      const glm::vec2 t = std::get<0>(g.cutRect), k = std::get<1>(g.cutRect);
      const std::vector<CsvColumn> csvData =
          ExportRows::cutsBaseCells(cfg, inputFileName, copiedFileName, imgWidth, imgHeight, labels, labelToId, g,
                                    notRotatedDistanceString);

      // A cut below one pixel would make the warp render the whole input; a
      // damaged mark can make one too large for any image.
      const bool tooSmall = !(k.x >= 1.0f && k.y >= 1.0f);
      const bool tooLarge = !tooSmall && !(k.x < kCutSideLimit && k.y < kCutSideLimit);
      const bool usable = !tooSmall && !tooLarge && std::isfinite(t.x) && std::isfinite(t.y);
      if (!usable && !img.empty())
        logOut() << "ExporterTask::cutFragments: selection " << selIndex << " of " << pathToUtf8(inputPath)
                 << (tooLarge ? " skipped: cut size too large" : " skipped: cut size below one pixel");

      if (usable && !img.empty() && cfg.anglesCount >= 1) {
        const double step = 360.0 / cfg.anglesCount;
        for (int angleRepetition = 0; angleRepetition < cfg.anglesRepeat; ++angleRepetition) {
          for (int i = 0; i < cfg.anglesCount; ++i) {
            const double angle = nextAngle(cfg, i, step);
            try {
              std::vector<CsvColumn> tmpCSVData = csvData;
              tmpCSVData.push_back(cell(cfg.csvAngle, ExportRows::fixedText(angle)));

              glm::mat3 tMatrix(1.0f);
              translate2D(tMatrix, -t);
              translate2D(tMatrix, g.rotationCenter);
              rotate2D(tMatrix, angle);
              translate2D(tMatrix, -g.rotationCenter);
              cv::Mat gMatrix = cv::Mat::zeros(2, 3, CV_64F);
              mat3ToCvMat(tMatrix, gMatrix);

              cv::Mat destOriginal =
                  cv::Mat::zeros(static_cast<int>(k.y), static_cast<int>(k.x), img.type());
              cv::warpAffine(img, destOriginal, gMatrix, destOriginal.size(), cv::INTER_LINEAR,
                             cv::BORDER_CONSTANT, cv::Scalar(0));
              cv::Mat destResized;
              cv::resize(destOriginal, destResized, cv::Size(outW, outH), 0, 0, cv::INTER_LINEAR);

              if (cfg.csvPointsAfterRotation) {
                const glm::mat3 resizeMatrix = ExportRows::resizeMatrix(cfg, angle, g);
                tmpCSVData.push_back(cell(true, ExportRows::pointListText(marks, labelToId, &resizeMatrix)));
              } else {
                tmpCSVData.push_back(cell(false, std::string()));
              }

              const std::string extendedFileName =
                  fmt::format("-AREP{:03}-R{}", angleRepetition, formatAngle(angle));
              const std::string informative = cfg.moreInformativeFileNames ? extendedFileName : std::string();

              // 1: the fragment before resizing; its name goes into every row
              // of the rotation (empty when it could not be written).
              if (cfg.exportFragmentsBeforeResize) {
                std::string fragCell;
                try {
                  const fs::path notResizedFilePath = FH::findNonExistentFileName(
                      outputDirWithCutFragmentsNotResized, baseName(true) + informative, outputFormat);
                  if (saveMatToFile(notResizedFilePath, outputFormat, destOriginal)) {
                    created.push_back(notResizedFilePath);
                    fragCell = fileNameCell(notResizedFilePath);
                  }
                } catch (const std::exception& e) {
                  logOut() << "ExporterTask::cutFragments: fragment before resize not written: " << e.what();
                }
                tmpCSVData.push_back(cell(true, fragCell));
              }

              // Writes one output and, only when its file exists, its row.
              const auto output = [&](const std::string& suffix, auto&& makeImage, const char* noiseType,
                                      const std::string& noiseParams) {
                try {
                  const fs::path outputFilePath =
                      FH::findNonExistentFileName(outputDir, baseName(false) + suffix, outputFormat);
                  const cv::Mat image = makeImage();
                  if (!saveMatToFile(outputFilePath, outputFormat, image)) return;
                  created.push_back(outputFilePath);
                  std::vector<CsvColumn> tmp2CSVData = tmpCSVData;
                  tmp2CSVData.push_back(cell(cfg.csvOutputFileName, fileNameCell(outputFilePath)));
                  tmp2CSVData.push_back(cell(cfg.csvNoiseType, noiseType));
                  tmp2CSVData.push_back(cell(cfg.csvNoiseParams, noiseParams));
                  writeCsvLine(cuts, tmp2CSVData, ";", false);
                } catch (const cv::Exception& e) {
                  logOut() << "ExporterTask::cutFragments: output not written: " << e.what();
                } catch (const std::exception& e) {
                  logOut() << "ExporterTask::cutFragments: output not written: " << e.what();
                }
              };

              // 2: plain. Its name is chosen even when it is not written.
              if (cfg.imageWithoutNoise) {
                output(informative, [&] { return destResized; }, "None", std::string());
              } else {
                FH::findNonExistentFileName(outputDir, baseName(false) + informative, outputFormat);
              }

              const auto advance = [&] {
                if (cfg.fileIndexMode == 1) ++*counter;
              };
              const std::string amount = fmt::format("{:7.5f}", static_cast<double>(cfg.saltAndPepperAmount));
              for (int augumentation = 0; augumentation < cfg.augmentationRepeat; ++augumentation) {
                const std::string aug = fmt::format("-AUG{:03}", augumentation);
                const std::string extendedFileName2 = informative.empty() ? std::string() : extendedFileName + aug;
                const auto named = [&](const std::string& tail) {
                  return informative.empty() ? std::string() : extendedFileName2 + tail;
                };
                if (cfg.noiseSaltAndPepper) {
                  advance();
                  output(named("-NSP" + amount),
                         [&] { return addSaltAndPepper(destResized, cfg.saltAndPepperAmount, 0.5); }, "SP",
                         ExportRows::fixedText(cfg.saltAndPepperAmount));
                }
                if (cfg.noiseSaltAndPepperChannelWise) {
                  advance();
                  output(named("-NSPCW" + amount),
                         [&] { return addSaltAndPepperColorWise(destResized, cfg.saltAndPepperAmount, 0.5); },
                         "SPCW", ExportRows::fixedText(cfg.saltAndPepperAmount));
                }
                if (cfg.noiseGaussian) {
                  advance();
                  output(named("-NGA" + fmt::format("{:7.5f}", static_cast<double>(cfg.gaussianStdDev))),
                         [&] { return addGaussianNoise(destResized, 0.0, cfg.gaussianStdDev); }, "GA",
                         ExportRows::fixedText(cfg.gaussianStdDev));
                }
                if (cfg.noiseColorRectangles) {
                  advance();
                  output(named(fmt::format("-NCR{:04}", cfg.rectangleCount) +
                               (cfg.randomRectangleColors ? "-RC" : "")),
                         [&] {
                           cv::Vec3b colour(colourByte(cfg.rectangleColor[2]), colourByte(cfg.rectangleColor[1]),
                                            colourByte(cfg.rectangleColor[0]));
                           return addColorRectangles(
                               destResized, colour, cfg.rectangleCount,
                               glm::vec2(cfg.rectangleMaxSize[0], cfg.rectangleMaxSize[1]),
                               cfg.randomRectangleColors, cfg.randomRectangleSize);
                         },
                         "CR", ExportRows::colorRectanglesParams(cfg));
                }
              }
              if (cfg.grayscale) {
                advance();
                output(informative.empty() ? std::string() : extendedFileName + "-GS",
                       [&] {
                         cv::Mat gray;
                         cv::cvtColor(destResized, gray, cv::COLOR_BGR2GRAY);
                         return gray;
                       },
                       "GS", std::string());
              }
              if (cfg.fileIndexMode == 1 && cfg.imageWithoutNoise) ++*counter;
            } catch (const cv::Exception& e) {
              logOut() << "ExporterTask::cutFragments: rotation skipped: " << e.what();
            } catch (const std::exception& e) {
              logOut() << "ExporterTask::cutFragments: rotation skipped: " << e.what();
            }
          }
        }
      }
    } catch (const std::exception& e) {
      logOut() << "ExporterTask::cutFragments: selection " << selIndex << " skipped: " << e.what();
    }
    if (cfg.fileIndexMode == 0) ++*counter;
  }

  // The image's mark rows, written also when it has no selection.
  const std::string cifile = copiedFileName;
  const auto writeRows = [&](std::ostream& os, const auto& list, auto&& makeRow) {
    for (const auto& m : list) {
      try {
        writeCsvLine(os, makeRow(m), ";", false);
      } catch (const std::exception& e) {
        logOut() << "ExporterTask::cutFragments: mark row not written: " << e.what();
      }
    }
  };
  writeRows(ratios, std::get<kRatios>(marks), [&](const RatioSelection& m) {
    return ExportRows::ratioRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
  writeRows(points, std::get<kPoints>(marks), [&](const PointSelection& m) {
    return ExportRows::pointRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
  writeRows(vectors, std::get<kVectors>(marks), [&](const VectorSelection& m) {
    return ExportRows::vectorRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
  writeRows(polygons, std::get<kPolygons>(marks), [&](const PolygonSelection& m) {
    return ExportRows::polygonRow(cfg, inputFileName, cifile, imgWidth, imgHeight, m, labelToId);
  });
  return created;
}
