#include "images/texture.h"

#include <chrono>

#include <opencv2/core.hpp>

#include "images/gl_facade.h"
#include "model/log.h"

// stb_image is compiled into this file only, with internal linkage, so that
// another user of it elsewhere in the program cannot clash with these symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads the GL error flags until none is left, each to stderr. Bounded: a lost
// context may report an error for ever. Returns whether any error was read.
bool drainGlErrors() {
  bool any = false;
  for (int i = 0; i < 32; ++i) {
    const GLenum e = glApi().getError();
    if (e == GL_NO_ERROR) break;
    any = true;
    logErr() << "Texture::LoadOpenGLTextureViaOpenCVMat OpenGL error: " << static_cast<unsigned>(e);
  }
  return any;
}

}  // namespace

Texture::Texture(std::filesystem::path path) : path(std::move(path)) {
  const auto start = Clock::now();
  if (loadRgbaFile(this->path.c_str(), &id, &width, &height)) {
    logOut() << "Texture::Texture texture loaded. Object address: " << static_cast<const void*>(this);
  }
  logOut() << "Texture::Texture loaded in " << millisecondsSince(start) << "ms";
  logOut() << "Texture::Texture max texture size: " << queryMaxTextureSize() << "pixels";
}

Texture::Texture(std::filesystem::path path, cv::Mat* mat) : path(std::move(path)) {
  const auto start = Clock::now();
  if (mat == nullptr) return;
  if (LoadOpenGLTextureViaOpenCVMat(&id, &width, &height, mat)) {
    logOut() << "Texture::Texture texture (" << id << ") Object address: " << static_cast<const void*>(this);
  }
  logOut() << "Texture::Texture, load time: " << millisecondsSince(start) << " ms (memory to GPU memory)";
}

bool Texture::loadRgbaFile(const char* filename, GLuint* outTexture, int* outWidth, int* outHeight) {
  int w = 0;
  int h = 0;
  unsigned char* pixels = stbi_load(filename, &w, &h, nullptr, 4);
  if (pixels == nullptr) return false;

  GlApi& gl = glApi();
  GLuint name = 0;
  gl.genTextures(1, &name);
  gl.bindTexture(GL_TEXTURE_2D, name);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // RGBA rows are always a multiple of 4 bytes, whatever unpack alignment is set.
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  stbi_image_free(pixels);

  *outTexture = name;
  *outWidth = w;
  *outHeight = h;
  return true;
}

bool Texture::LoadOpenGLTextureViaOpenCVMat(GLuint* outTexture, int* outWidth, int* outHeight, cv::Mat* mat) {
  if (mat == nullptr) return false;
  if (mat->empty()) {
    logOut() << "Texture::LoadOpenGLTextureViaOpenCVMat image empty";
    return false;
  }
  // The upload reads 3-byte BGR pixels: any other type would be read out of
  // bounds or in the wrong layout.
  if (mat->type() != CV_8UC3) {
    logOut() << "Texture::LoadOpenGLTextureViaOpenCVMat unsupported image type " << cv::typeToString(mat->type());
    return false;
  }
  logOut() << "Texture::LoadOpenGLTextureViaOpenCVMat is img data continuous: " << (mat->isContinuous() ? 1 : 0);
  // Tiles are views into a larger image: GL skips the rest of each row when
  // told the row length. A stride that is not a whole number of pixels is
  // packed first.
  cv::Mat packed;
  const cv::Mat* source = mat;
  GLint rowLength = 0;
  if (!mat->isContinuous()) {
    if (mat->step[0] % mat->elemSize() == 0) {
      rowLength = static_cast<GLint>(mat->step[0] / mat->elemSize());
    } else {
      packed = mat->clone();
      source = &packed;
    }
  }

  GlApi& gl = glApi();
  GLuint name = 0;
  gl.genTextures(1, &name);
  logOut() << "Texture::LoadOpenGLTextureViaOpenCVMat generated Texture id: " << name;
  drainGlErrors();

  gl.bindTexture(GL_TEXTURE_2D, name);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (rowLength != 0) gl.pixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGB, source->cols, source->rows, 0, GL_BGR, GL_UNSIGNED_BYTE, source->data);
  // Other uploads of the program (the font atlas, icons) expect the default.
  if (rowLength != 0) gl.pixelStorei(GL_UNPACK_ROW_LENGTH, 0);

  // A texture whose upload failed has a name but no storage and would draw
  // black while the image counts as loaded: give the name back instead.
  if (drainGlErrors()) {
    gl.deleteTextures(1, &name);
    logErr() << "Texture::LoadOpenGLTextureViaOpenCVMat upload failed, texture " << name << " deleted";
    return false;
  }

  *outTexture = name;
  *outWidth = source->cols;
  *outHeight = source->rows;
  return true;
}
