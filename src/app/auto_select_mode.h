#pragma once
// Where the random rectangles of automatic selection go: given one image's
// size, a mode returns one rectangle (top-left corner, size) in pixels of
// that image. Core owns one object per mode; the "Auto select" window sets
// its parameters and queues a job with a copy of them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include <glm/vec2.hpp>

class AutoSelectMode {
 public:
  AutoSelectMode();
  virtual ~AutoSelectMode() = default;
  AutoSelectMode(const AutoSelectMode&) = delete;
  AutoSelectMode& operator=(const AutoSelectMode&) = delete;

  // The file is not used by any mode.
  virtual std::tuple<glm::vec2, glm::vec2> getRect(glm::vec2 imageSize, const std::filesystem::path& file) = 0;
  virtual std::string getDescription() { return description; }
  virtual std::string getName() { return name; }

  // What one job carries: the parameters as they are now, so later setter
  // calls reach neither a queued nor a running job. The copy draws from this
  // mode's engine, so successive jobs continue one sequence; only the worker
  // that runs the jobs draws from it.
  virtual std::unique_ptr<AutoSelectMode> copyForJob() = 0;

  // Restarts the engine from a known value (tests).
  void seed(std::mt19937::result_type value) { engine.seed(value); }

 protected:
  // A job's copy: name and description of the original, draws from its engine.
  explicit AutoSelectMode(AutoSelectMode* original);

  std::mt19937& draws() { return *drawEngine; }

  std::random_device randomDevice;
  std::mt19937 engine;
  std::string name = "unknown mode";
  std::string description = "Mode of AutoSelect.";

 private:
  std::mt19937* drawEngine = &engine;
};

// Sizes in pixels, uniform; the rectangle always lies inside the image.
class AutoSelectModeUniformRandomAbsolute : public AutoSelectMode {
 public:
  AutoSelectModeUniformRandomAbsolute();
  std::tuple<glm::vec2, glm::vec2> getRect(glm::vec2 imageSize, const std::filesystem::path& file) override;
  std::unique_ptr<AutoSelectMode> copyForJob() override;
  void setMinMaxWH(glm::vec2 minimum, glm::vec2 maximum);

 private:
  explicit AutoSelectModeUniformRandomAbsolute(AutoSelectModeUniformRandomAbsolute* original);
  glm::vec2 minWH{0.0f};
  glm::vec2 maxWH{0.0f};
};

// Sizes as fractions of the image size, uniform; inside the image.
class AutoSelectModeUniformRandomPercent : public AutoSelectMode {
 public:
  AutoSelectModeUniformRandomPercent();
  std::tuple<glm::vec2, glm::vec2> getRect(glm::vec2 imageSize, const std::filesystem::path& file) override;
  std::unique_ptr<AutoSelectMode> copyForJob() override;
  void setMinMaxWH(glm::vec2 minimum, glm::vec2 maximum);

 private:
  explicit AutoSelectModeUniformRandomPercent(AutoSelectModeUniformRandomPercent* original);
  glm::vec2 minWH{0.0f};
  glm::vec2 maxWH{0.0f};
};

// Sizes as fractions, normal around a mean; centres normal around the image
// centre. Nothing keeps the rectangle inside the image.
class AutoSelectModeNormalRandomPercent : public AutoSelectMode {
 public:
  AutoSelectModeNormalRandomPercent();
  std::tuple<glm::vec2, glm::vec2> getRect(glm::vec2 imageSize, const std::filesystem::path& file) override;
  std::unique_ptr<AutoSelectMode> copyForJob() override;
  void setMeanWH(glm::vec2 mean);

 private:
  explicit AutoSelectModeNormalRandomPercent(AutoSelectModeNormalRandomPercent* original);
  glm::vec2 meanWH{0.0f};
};
