#pragma once
// Noise variants of an export fragment. Each returns a new continuous CV_8UC3
// image and leaves its input untouched. Without a seed each seeds its own
// engine from the system, so the noise differs from call to call; the export
// draws the seeds itself, in the order of its outputs, and passes them in,
// with a stop that ends a long call early with an empty result.
#include <cstdint>

#include <glm/vec2.hpp>
#include <opencv2/core.hpp>

#include "export/export_types.h"

// tries = pixels * amount; share of them set white, the rest black.
cv::Mat addSaltAndPepper(cv::Mat img, double amount, double share);
// The same over single channel values.
cv::Mat addSaltAndPepperColorWise(cv::Mat img, double amount, double share);
// new = (old + |g * 255|) / 2 per value, g ~ N(mean, sigma), saturated at 255.
cv::Mat addGaussianNoise(cv::Mat img, double mean, double sigma);
// count filled rectangles of up to maxSize; colour is overwritten per
// rectangle when randomColour.
cv::Mat addColorRectangles(cv::Mat img, cv::Vec3b& colour, int count, glm::vec2 maxSize, bool randomColour,
                           bool randomSize);

// The same with the engine seeded by `seed`.
cv::Mat addSaltAndPepper(cv::Mat img, double amount, double share, std::uint32_t seed, const StopCheck& stop = {});
cv::Mat addSaltAndPepperColorWise(cv::Mat img, double amount, double share, std::uint32_t seed,
                                  const StopCheck& stop = {});
cv::Mat addGaussianNoise(cv::Mat img, double mean, double sigma, std::uint32_t seed, const StopCheck& stop = {});
cv::Mat addColorRectangles(cv::Mat img, cv::Vec3b& colour, int count, glm::vec2 maxSize, bool randomColour,
                           bool randomSize, std::uint32_t seed, const StopCheck& stop = {});
