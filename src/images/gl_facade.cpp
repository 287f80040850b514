/*
 * Routes the image code's GL calls through whichever GlApi is installed. The libGL-backed instance
 * is used when none is. RealGlApi forwards each call to libGL. glApi picks a test double from the
 * installed pointer if one is set. ScopedGlApi swaps that pointer in and restores the previous
 * one.
 */
#include "images/gl_facade.h"

namespace {
std::uint64_t uploads = 0;
}  // namespace

GlApi::~GlApi() = default;

void RealGlApi::genTextures(GLsizei n, GLuint* names) { glGenTextures(n, names); }
void RealGlApi::bindTexture(GLenum target, GLuint name) { glBindTexture(target, name); }
void RealGlApi::texParameteri(GLenum target, GLenum pname, GLint value) { glTexParameteri(target, pname, value); }
void RealGlApi::pixelStorei(GLenum pname, GLint value) { glPixelStorei(pname, value); }
void RealGlApi::texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                           GLint border, GLenum format, GLenum type, const void* pixels) {
  glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
  // Only the libGL upload counts, so uploads sent to an installed double leave textureUploadCount
  // unchanged.
  ++uploads;
}
void RealGlApi::deleteTextures(GLsizei n, const GLuint* names) { glDeleteTextures(n, names); }
void RealGlApi::getIntegerv(GLenum pname, GLint* out) { glGetIntegerv(pname, out); }
GLenum RealGlApi::getError() { return glGetError(); }

namespace {
RealGlApi& realGl() {
  static RealGlApi api;
  return api;
}
GlApi*& installedGl() {
  static GlApi* api = nullptr;
  return api;
}
}  // namespace

GlApi& glApi() {
  GlApi* api = installedGl();
  return api != nullptr ? *api : realGl();
}

void setGlApi(GlApi* api) { installedGl() = api; }

// Saves the current pointer so nested guards restore in reverse order, even when an inner guard
// installs null.
ScopedGlApi::ScopedGlApi(GlApi* api) : previous(installedGl()) { installedGl() = api; }
ScopedGlApi::~ScopedGlApi() { installedGl() = previous; }

std::uint64_t textureUploadCount() { return uploads; }

int queryMaxTextureSize() {
  // Starts at 0 because a call without a current context leaves it untouched, and 0 is then
  // returned.
  GLint value = 0;
  glApi().getIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  return static_cast<int>(value);
}
