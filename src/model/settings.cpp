#include "model/settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

ExportConfig& convertExportConfigV1(ExportConfig& t, const ExportConfigV1& s) {
  std::copy(std::begin(s.outputResolution), std::end(s.outputResolution), t.outputResolution);
  std::copy(std::begin(s.outputMargins), std::end(s.outputMargins), t.outputMargins);
  t.imageWithoutNoise = s.imageWithoutNoise;
  t.augmentationRepeat = 1;
  t.noiseColorRectangles = s.noiseColorRectangles;
  std::copy(std::begin(s.rectangleColor), std::end(s.rectangleColor), t.rectangleColor);
  t.rectangleCount = s.rectangleCount;
  t.randomRectangleColors = s.randomRectangleColors;
  std::copy(std::begin(s.rectangleMaxSize), std::end(s.rectangleMaxSize), t.rectangleMaxSize);
  t.randomRectangleSize = s.randomRectangleSize;
  t.noiseGaussian = s.noiseGaussian;
  t.gaussianStdDev = s.gaussianStdDev;
  t.noiseSaltAndPepper = s.noiseSaltAndPepper;
  t.noiseSaltAndPepperChannelWise = s.noiseSaltAndPepperChannelWise;
  t.saltAndPepperAmount = s.saltAndPepperAmount;
  t.grayscale = s.grayscale;
  t.clearListOnExport = s.clearListOnExport;
  t.anglesRepeat = 1;
  t.anglesCount = s.anglesCount;
  t.angleMode = s.angleMode;
  t.angleDeviation = s.angleDeviation;
  t.angleOffset = s.angleOffset;
  t.moreInformativeFileNames = s.moreInformativeFileNames;
  t.fileIndexMode = s.fileIndexMode;
  t.labelType = s.labelType;
  t.reservedInt = s.reservedInt;
  t.imageFormat = s.imageFormat;
  t.addPrefixToFileNames = s.addPrefixToFileNames;
  std::memcpy(t.outputPrefix, s.outputPrefix, sizeof t.outputPrefix);
  t.currentInputDirectory = s.currentInputDirectory;
  t.currentOutputDirectory = s.currentOutputDirectory;
  t.enterOutputDirAfterExport = s.enterOutputDirAfterExport;
  t.csvAngle = s.csvAngle;
  t.csvSelectionRect = s.csvSelectionRect;
  t.csvMarginRect = s.csvMarginRect;
  t.csvCutRect = s.csvCutRect;
  t.csvRotationCenter = s.csvRotationCenter;
  t.csvNoiseType = s.csvNoiseType;
  t.csvNoiseParams = s.csvNoiseParams;
  t.csvOutputFileName = s.csvOutputFileName;
  t.csvPointsBeforeRotation = s.csvPointsBeforeRotation;
  t.csvPointsAfterRotation = s.csvPointsAfterRotation;
  t.csvInputFileName = s.csvInputFileName;
  t.csvInputImageSize = s.csvInputImageSize;
  t.csvDistancePoints = s.csvDistancePoints;
  t.csvDistanceLengths = s.csvDistanceLengths;
  t.reservedFlag1 = s.reservedFlag1;
  t.reservedFlag2 = s.reservedFlag2;
  t.copyInputImages = s.copyInputImages;
  t.exportFragmentsBeforeResize = s.exportFragmentsBeforeResize;
  t.createYoloAnnotations = s.createYoloAnnotations;
  t.yoloRectSource = s.yoloRectSource;
  return t;
}

std::string prefixText(const ExportConfig& cfg) {
  return std::string(cfg.outputPrefix, strnlen(cfg.outputPrefix, sizeof cfg.outputPrefix));
}

namespace {

template <typename T, typename Ok>
void check(std::vector<std::string>& changes, const char* name, T& value, T fallback, Ok ok) {
  if (ok(value)) return;
  changes.push_back(fmt::format("{}={} replaced by {}", name, value, fallback));
  value = fallback;
}

bool isFinite(double v) { return std::isfinite(v); }

}  // namespace

std::vector<std::string> sanitizeExportConfig(ExportConfig& cfg) {
  std::vector<std::string> changes;
  const ExportConfig def;

  // Prefix: NUL-terminated, and one plain file-name component, since it names
  // the export directory and begins every output file name.
  char* p = cfg.outputPrefix;
  if (!std::memchr(p, 0, sizeof cfg.outputPrefix)) {
    p[sizeof cfg.outputPrefix - 1] = 0;
    changes.push_back("outputPrefix was not terminated within 32 bytes: cut to 31 bytes");
  }
  const std::string before = prefixText(cfg);
  std::string after = before;
  for (char& c : after)
    if (c == '/' || c == '\\') c = '_';
  if (after == "." || after == "..") after.assign(after.size(), '_');
  if (after != before) {
    std::memcpy(p, after.data(), after.size());
    changes.push_back(fmt::format("outputPrefix=\"{}\" replaced by \"{}\"", before, after));
  }

  const auto positive = [](int v) { return v >= 1; };
  const auto nonNegative = [](int v) { return v >= 0; };
  const auto nonNegativeF = [](float v) { return isFinite(v) && v >= 0.0f; };
  for (int i = 0; i < 2; ++i)
    check(changes, i == 0 ? "outputResolution[0]" : "outputResolution[1]", cfg.outputResolution[i],
          def.outputResolution[i], positive);
  static const char* marginNames[4] = {"outputMargins[0]", "outputMargins[1]", "outputMargins[2]",
                                       "outputMargins[3]"};
  for (int i = 0; i < 4; ++i)
    check(changes, marginNames[i], cfg.outputMargins[i], def.outputMargins[i],
          [](float v) { return isFinite(v) && v > -0.5f; });
  check(changes, "augmentationRepeat", cfg.augmentationRepeat, def.augmentationRepeat, nonNegative);
  static const char* colorNames[3] = {"rectangleColor[0]", "rectangleColor[1]", "rectangleColor[2]"};
  for (int i = 0; i < 3; ++i)
    check(changes, colorNames[i], cfg.rectangleColor[i], def.rectangleColor[i],
          [](float v) { return isFinite(v) && v >= 0.0f && v <= 1.0f; });
  check(changes, "rectangleCount", cfg.rectangleCount, def.rectangleCount, nonNegative);
  check(changes, "rectangleMaxSize[0]", cfg.rectangleMaxSize[0], def.rectangleMaxSize[0], positive);
  check(changes, "rectangleMaxSize[1]", cfg.rectangleMaxSize[1], def.rectangleMaxSize[1], positive);
  check(changes, "gaussianStdDev", cfg.gaussianStdDev, def.gaussianStdDev, nonNegativeF);
  check(changes, "saltAndPepperAmount", cfg.saltAndPepperAmount, def.saltAndPepperAmount, nonNegativeF);
  check(changes, "anglesRepeat", cfg.anglesRepeat, def.anglesRepeat, nonNegative);
  check(changes, "anglesCount", cfg.anglesCount, def.anglesCount, nonNegative);
  check(changes, "angleMode", cfg.angleMode, def.angleMode, [](int v) { return v >= 0 && v <= 2; });
  check(changes, "angleDeviation", cfg.angleDeviation, def.angleDeviation, nonNegativeF);
  check(changes, "angleOffset", cfg.angleOffset, def.angleOffset, [](double v) { return isFinite(v); });
  check(changes, "fileIndexMode", cfg.fileIndexMode, def.fileIndexMode, [](int v) { return v == 0 || v == 1; });
  check(changes, "labelType", cfg.labelType, def.labelType, [](int v) { return v >= 0 && v <= 4; });
  check(changes, "yoloRectSource", cfg.yoloRectSource, def.yoloRectSource,
        [](int v) { return v >= 1 && v <= 3; });
  return changes;
}

std::vector<std::string> exportConfigProblems(const ExportConfig& cfg) {
  ExportConfig copy = cfg;
  return sanitizeExportConfig(copy);
}

int hardwareThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}
