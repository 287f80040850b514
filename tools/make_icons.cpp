// Draws the program's icons (the seven selector tools and the window icon)
// as 64x64 RGBA PNG files. Run from the repository root:
//   build/make_icons icons
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image_write.h>

namespace {

// Every icon is kSize by kSize pixels; the loops in shape, the indexing in blend and the PNG size
// in save all use it.
constexpr int kSize = 64;

// Channels run from 0 to 1; opacity is not stored here but passed to blend as coverage.
struct Color {
  float r, g, b;
};

// Pixels are kept as unpremultiplied float RGBA, row by row, four values each, and start fully
// transparent.
struct Canvas {
  std::vector<float> rgba = std::vector<float>(kSize * kSize * 4, 0.0f);

  // Blends colour c with coverage a over pixel (x, y).
  void blend(int x, int y, Color c, float a) {
    // Pixels off the canvas and zero coverage are skipped, so shapes may reach past the edges.
    if (x < 0 || y < 0 || x >= kSize || y >= kSize || a <= 0.0f) return;
    float* p = &rgba[(y * kSize + x) * 4];
    // Source-over compositing: coverage 0.5 over a pixel of alpha 0.5 gives 0.5 + 0.5 * 0.5 =
    // 0.75.
    const float outA = a + p[3] * (1.0f - a);
    if (outA <= 0.0f) return;
    // The colour sum is weighted by each layer's alpha and then divided by outA, because the
    // stored colour is not premultiplied.
    p[0] = (c.r * a + p[0] * p[3] * (1.0f - a)) / outA;
    p[1] = (c.g * a + p[1] * p[3] * (1.0f - a)) / outA;
    p[2] = (c.b * a + p[2] * p[3] * (1.0f - a)) / outA;
    p[3] = outA;
  }

  // Anti-aliased shape given by a signed distance (negative inside).
  template <typename Dist>
  void shape(Color c, Dist dist) {
    // Each pixel is sampled at its centre, and coverage 0.5 - d ramps across one pixel: d = -0.5
    // gives full coverage, d = 0 gives 0.5 and d = 0.5 gives none.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const float d = dist(x + 0.5f, y + 0.5f);
        blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
      }
  }

  void line(float x0, float y0, float x1, float y1, float width, Color c) {
    shape(c, [=](float px, float py) {
      const float dx = x1 - x0, dy = y1 - y0;
      // t projects the pixel onto the segment and is clamped to 0..1, so the stroke's ends are
      // round caps.
      const float t = std::clamp(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
      // Distance to the segment minus half the width, so the stroke is width pixels wide.
      return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)) - width / 2.0f;
    });
  }

  void dot(float x, float y, float radius, Color c) {
    shape(c, [=](float px, float py) { return std::hypot(px - x, py - y) - radius; });
  }

  // Four separate strokes; each corner is blended twice, once by each side meeting there.
  void rect(float x0, float y0, float x1, float y1, float width, Color c) {
    line(x0, y0, x1, y0, width, c);
    line(x1, y0, x1, y1, width, c);
    line(x1, y1, x0, y1, width, c);
    line(x0, y1, x0, y0, width, c);
  }

  void fillRect(float x0, float y0, float x1, float y1, Color c) {
    shape(c, [=](float px, float py) {
      // The largest signed distance to the four edges is negative only inside the box.
      return std::max(std::max(x0 - px, px - x1), std::max(y0 - py, py - y1));
    });
  }

  bool save(const std::filesystem::path& path) const {
    // Each channel is clamped to 0..1 and rounded to a byte; 0.5 becomes 128.
    std::vector<std::uint8_t> bytes(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f));
    // The row stride is kSize * 4 bytes; a zero return from stbi_write_png means the file was not
    // written.
    return stbi_write_png(path.c_str(), kSize, kSize, 4, bytes.data(), kSize * 4) != 0;
  }
};

const Color kInk{0.93f, 0.93f, 0.93f};  // light strokes for the dark style
const Color kAccent{0.95f, 0.55f, 0.15f};
const Color kBlue{0.30f, 0.60f, 0.95f};

}  // namespace

int main(int argc, char** argv) {
  // The folder defaults to "icons" and is created with any missing parents.
  const std::filesystem::path dir = argc > 1 ? argv[1] : "icons";
  std::filesystem::create_directories(dir);
  int failures = 0;
  // A failed write is counted rather than stopping, so every icon is attempted and the exit status
  // is 1 if any failed.
  const auto write = [&](const Canvas& c, const char* name) {
    if (!c.save(dir / name)) ++failures;
  };

  {  // rectangle from two opposite corners
    Canvas c;
    c.rect(12, 16, 52, 48, 3, kInk);
    c.dot(12, 16, 5, kAccent);
    c.dot(52, 48, 5, kAccent);
    write(c, "rect-2p-v001-ink.svg.png");
  }
  {  // rectangle from one point on each side
    Canvas c;
    c.rect(12, 16, 52, 48, 3, kInk);
    c.dot(30, 16, 5, kAccent);
    c.dot(52, 28, 5, kAccent);
    c.dot(38, 48, 5, kAccent);
    c.dot(12, 36, 5, kAccent);
    write(c, "rect-4s-v001-ink.svg.png");
  }
  {  // two distances
    Canvas c;
    c.line(10, 20, 54, 20, 3, kInk);
    c.line(10, 44, 38, 44, 3, kBlue);
    for (float x : {10.0f, 54.0f}) c.dot(x, 20, 4, kAccent);
    for (float x : {10.0f, 38.0f}) c.dot(x, 44, 4, kAccent);
    write(c, "ratio-2v-v001-ink.svg.png");
  }
  {  // three distances
    Canvas c;
    c.line(10, 14, 54, 14, 3, kInk);
    c.line(10, 32, 40, 32, 3, kBlue);
    c.line(10, 50, 28, 50, 3, kAccent);
    for (auto [x, y] : {std::pair{10, 14}, {54, 14}, {10, 32}, {40, 32}, {10, 50}, {28, 50}})
      c.dot(static_cast<float>(x), static_cast<float>(y), 4, kInk);
    write(c, "ratio-3v-v001-ink.svg.png");
  }
  {  // one point
    Canvas c;
    c.line(32, 10, 32, 24, 3, kInk);
    c.line(32, 40, 32, 54, 3, kInk);
    c.line(10, 32, 24, 32, 3, kInk);
    c.line(40, 32, 54, 32, 3, kInk);
    c.dot(32, 32, 6, kAccent);
    write(c, "point-v001-ink.svg.png");
  }
  {  // a vector: shaft and head
    Canvas c;
    c.line(12, 52, 50, 14, 3.5f, kInk);
    c.line(50, 14, 34, 16, 3.5f, kInk);
    c.line(50, 14, 48, 30, 3.5f, kInk);
    c.dot(12, 52, 5, kAccent);
    write(c, "vector-v001-ink.svg.png");
  }
  {  // a polygon of any number of points
    Canvas c;
    const float px[] = {32, 54, 46, 18, 10};
    const float py[] = {8, 26, 54, 54, 26};
    // (i + 1) % 5 joins the last vertex back to the first, closing the outline.
    for (int i = 0; i < 5; ++i) c.line(px[i], py[i], px[(i + 1) % 5], py[(i + 1) % 5], 3, kInk);
    for (int i = 0; i < 5; ++i) c.dot(px[i], py[i], 4.5f, kAccent);
    write(c, "poly-ns-v001-ink.svg.png");
  }
  {  // window icon: a framed picture with a marked rectangle
    Canvas c;
    c.fillRect(4, 8, 60, 56, Color{0.16f, 0.22f, 0.30f});
    // Negative below the curve y = 44 - 8 sin(x / 9), so the whole canvas width under it is
    // filled, outside the frame too.
    c.shape(Color{0.35f, 0.62f, 0.45f}, [](float x, float y) {  // hills
      return y - (44.0f - 8.0f * std::sin(x / 9.0f));
    });
    // The black band covers the hills below the frame; its rows from 58 down lose their alpha in
    // the loop below, leaving rows 56 and 57 black.
    c.fillRect(0, 56, 64, 64, Color{0, 0, 0});
    c.rect(4, 8, 60, 56, 3, kInk);
    c.dot(46, 20, 5, Color{0.98f, 0.85f, 0.35f});
    c.rect(16, 22, 38, 46, 3, kAccent);
    // Keep the frame's outside transparent.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (y >= 58 || y < 6) c.rgba[(y * kSize + x) * 4 + 3] = 0.0f;
    write(c, "orv.png");
  }
  return failures == 0 ? 0 : 1;
}
