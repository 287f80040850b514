#pragma once
// Export settings (saved in project files) and viewer settings (never saved).
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

// Members in the project file's order. Default member initialisers (and no
// user-provided constructor) make a value-initialised record hold an empty,
// all-zero prefix.
struct ExportConfig {
  int outputResolution[2] = {128, 128};
  float outputMargins[4] = {0.05f, 0.05f, 0.05f, 0.05f};  // top, left, bottom, right
  bool imageWithoutNoise = true;
  int augmentationRepeat = 1;
  bool noiseColorRectangles = true;
  float rectangleColor[3] = {0.0f, 0.0f, 0.0f};
  int rectangleCount = 100;
  bool randomRectangleColors = false;
  int rectangleMaxSize[2] = {20, 10};
  bool randomRectangleSize = true;
  bool noiseGaussian = true;
  float gaussianStdDev = 0.1f;
  bool noiseSaltAndPepper = true;
  bool noiseSaltAndPepperChannelWise = true;
  float saltAndPepperAmount = 0.01f;
  bool grayscale = true;
  bool clearListOnExport = false;
  int anglesRepeat = 1;
  int anglesCount = 1;
  int angleMode = 0;
  float angleDeviation = 0.0f;
  double angleOffset = 0.0;
  bool moreInformativeFileNames = true;
  int fileIndexMode = 0;
  int labelType = 4;
  int reservedInt = 2;
  int imageFormat = 0;
  bool addPrefixToFileNames = true;
  char outputPrefix[32] = {};
  std::filesystem::path currentInputDirectory;
  std::filesystem::path currentOutputDirectory;
  bool enterOutputDirAfterExport = true;
  bool csvAngle = true;
  bool csvSelectionRect = true;
  bool csvMarginRect = true;
  bool csvCutRect = true;
  bool csvRotationCenter = true;
  bool csvNoiseType = true;
  bool csvNoiseParams = true;
  bool csvOutputFileName = true;
  bool csvPointsBeforeRotation = true;
  bool csvPointsAfterRotation = true;
  bool csvInputFileName = true;
  bool csvInputImageSize = true;
  bool csvDistancePoints = true;
  bool csvDistanceLengths = true;
  bool reservedFlag1 = true;
  bool reservedFlag2 = true;
  bool copyInputImages = true;
  bool exportFragmentsBeforeResize = true;
  bool createYoloAnnotations = true;
  int yoloRectSource = 1;

  // Member-wise; all 32 prefix bytes count, NaN never equals.
  bool operator==(const ExportConfig&) const = default;
};

// The settings record of format-1 project files: read only, converted at once.
struct ExportConfigV1 {
  int outputResolution[2] = {128, 128};
  float outputMargins[4] = {0.05f, 0.05f, 0.05f, 0.05f};
  bool imageWithoutNoise = true;
  int augmentationRepeat = 1;  // not stored in format 1
  bool noiseColorRectangles = true;
  float rectangleColor[3] = {0.0f, 0.0f, 0.0f};
  int rectangleCount = 100;
  bool randomRectangleColors = false;
  int rectangleMaxSize[2] = {20, 10};
  bool randomRectangleSize = true;
  bool noiseGaussian = true;
  float gaussianStdDev = 0.1f;
  bool noiseSaltAndPepper = true;
  bool noiseSaltAndPepperChannelWise = true;
  float saltAndPepperAmount = 0.01f;
  bool grayscale = true;
  bool clearListOnExport = false;
  int anglesRepeat = 1;  // not stored in format 1
  int anglesCount = 1;
  int angleMode = 0;
  float angleDeviation = 0.0f;
  double angleOffset = 0.0;
  bool moreInformativeFileNames = true;
  int fileIndexMode = 0;
  int labelType = 4;
  int reservedInt = 2;
  int imageFormat = 0;
  bool addPrefixToFileNames = true;
  char outputPrefix[32] = {};
  char secondPrefix[32] = {};
  std::filesystem::path currentInputDirectory;
  std::filesystem::path currentOutputDirectory;
  bool enterOutputDirAfterExport = true;
  bool csvAngle = true;
  bool csvSelectionRect = true;
  bool csvMarginRect = true;
  bool csvCutRect = true;
  bool csvRotationCenter = true;
  bool csvNoiseType = true;
  bool csvNoiseParams = true;
  bool csvOutputFileName = true;
  bool csvPointsBeforeRotation = true;
  bool csvPointsAfterRotation = true;
  bool csvInputFileName = true;
  bool csvInputImageSize = true;
  bool csvDistancePoints = true;
  bool csvDistanceLengths = true;
  bool reservedFlag1 = true;
  bool reservedFlag2 = true;
  bool copyInputImages = true;
  bool exportFragmentsBeforeResize = true;
  bool createYoloAnnotations = true;
  int yoloRectSource = 1;
};

// Copies every common member; both repeat counts become 1; secondPrefix is dropped.
ExportConfig& convertExportConfigV1(ExportConfig& target, const ExportConfigV1& source);

// The prefix text: the bytes before the first NUL, at most 32 (a prefix that
// fills all 32 bytes is used whole).
std::string prefixText(const ExportConfig& cfg);

// Makes the prefix one plain file-name component ("/" and "\\" become "_",
// "." and ".." underscores), since it names the export directory and begins
// every output file name. Returns what was changed, or an empty text.
std::string repairOutputPrefix(ExportConfig& cfg);

// Keeps each rectangle colour component in [0, 1]: one out of range takes
// the nearer end, one that is not a number the default. Returns what was
// changed, one description each.
std::vector<std::string> repairRectangleColor(ExportConfig& cfg);

// The values outside their bounds, one "name=value" each (empty when every
// value is sound). The bounds are generous, against damage rather than taste:
// no real project reaches them, and within them no value can overflow the
// export's arithmetic. An export job with any of them is refused, and with a
// JPEG output side libjpeg cannot write. The prefix and the colour are
// repaired instead, never refused.
std::vector<std::string> exportConfigProblems(const ExportConfig& cfg);

// Repairs what a project file may have broken: the prefix and the colour as
// above, each other value outside its bounds back to its default. Returns one
// description per change.
std::vector<std::string> sanitizeExportConfig(ExportConfig& cfg);

// Bounds of the sizes and counts (lower bounds: sizes 1, counts 0).
inline constexpr int kMaxOutputSize = 65535;    // outputResolution, rectangleMaxSize
inline constexpr int kMaxJpegSide = 65500;      // outputResolution of a JPEG export
inline constexpr int kMaxCount = 10000;         // repeats, angles, rectangles
inline constexpr float kMaxFraction = 1000.0f;  // margins, deviation, noise amounts
inline constexpr double kMaxAngleOffset = 1.0e6;
// Margins lie above this: the two margins of an axis then leave the cut some size.
inline constexpr float kMarginAbove = -0.5f;

struct ProgramSettings {
  int cacheRadius = 2;
  bool banlist = true;
  std::atomic<bool> banlistAtomic{true};
  int threads = 1;  // the owner stores the hardware thread count
  std::atomic<int> threadsAtomic{0};
};

// std::thread::hardware_concurrency(), with 0 counted as 1.
int hardwareThreads();
