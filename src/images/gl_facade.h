#pragma once
// Every OpenGL call of the image textures goes through one small interface,
// so the texture cache can run (and be tested) without a GL context. The
// default implementation calls libGL directly: all entry points used here are
// GL 1.1/1.2 and exported by libGL, no loader is needed.
#include <cstdint>

#include <GL/gl.h>

class GlApi {
 public:
  virtual ~GlApi();
  virtual void genTextures(GLsizei n, GLuint* names) = 0;
  virtual void bindTexture(GLenum target, GLuint name) = 0;
  virtual void texParameteri(GLenum target, GLenum pname, GLint value) = 0;
  virtual void pixelStorei(GLenum pname, GLint value) = 0;
  virtual void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                          GLint border, GLenum format, GLenum type, const void* pixels) = 0;
  virtual void deleteTextures(GLsizei n, const GLuint* names) = 0;
  virtual void getIntegerv(GLenum pname, GLint* out) = 0;
  virtual GLenum getError() = 0;
};

// The implementation that calls libGL.
class RealGlApi final : public GlApi {
 public:
  void genTextures(GLsizei n, GLuint* names) override;
  void bindTexture(GLenum target, GLuint name) override;
  void texParameteri(GLenum target, GLenum pname, GLint value) override;
  void pixelStorei(GLenum pname, GLint value) override;
  void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) override;
  void deleteTextures(GLsizei n, const GLuint* names) override;
  void getIntegerv(GLenum pname, GLint* out) override;
  GLenum getError() override;
};

// The facade in use (the libGL one unless another was installed). GUI thread only.
GlApi& glApi();
// Installs another implementation; null restores the libGL one. The caller
// keeps ownership and must restore before destroying it.
void setGlApi(GlApi* api);

// Installs an implementation for the lifetime of the guard.
class ScopedGlApi {
 public:
  explicit ScopedGlApi(GlApi* api);
  ~ScopedGlApi();
  ScopedGlApi(const ScopedGlApi&) = delete;
  ScopedGlApi& operator=(const ScopedGlApi&) = delete;

 private:
  GlApi* previous;
};

// How many texture images libGL has been given so far: a picture showing
// textures is out of date once this changed. GUI thread only.
std::uint64_t textureUploadCount();

// GL_MAX_TEXTURE_SIZE through the facade; 0 when there is no context (the
// out-value is left alone by a call without a current context).
int queryMaxTextureSize();
