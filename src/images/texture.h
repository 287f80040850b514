#pragma once
// One OpenGL 2D texture: an icon read from a file, or one decoded image tile.
// A Texture never deletes its GL name; copies share it. The tile textures are
// deleted by ArrayOfTextures, the icons live until the process ends.
#include <filesystem>

#include <GL/gl.h>

namespace cv {
class Mat;
}

class Texture {
 public:
  // Icon: the file decoded to 8-bit RGBA. A file that cannot be read leaves
  // id 0 and size 0 x 0.
  explicit Texture(std::filesystem::path path);
  // Tile: an 8-bit BGR image (continuous, or a view with a stride) uploaded as
  // RGB. The Mat is only read; the caller keeps it. A null or empty Mat, or a
  // failed upload, leaves id 0.
  Texture(std::filesystem::path path, cv::Mat* mat);

  GLuint getId() const { return id; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  const std::filesystem::path& getPath() const { return path; }

  static bool loadRgbaFile(const char* filename, GLuint* outTexture, int* outWidth, int* outHeight);
  static bool LoadOpenGLTextureViaOpenCVMat(GLuint* outTexture, int* outWidth, int* outHeight, cv::Mat* mat);

 private:
  GLuint id = 0;
  std::filesystem::path path;
  int width = 0;
  int height = 0;
};
