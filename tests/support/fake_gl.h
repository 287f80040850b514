#pragma once
// A GL stand-in with no context: hands out texture names and remembers what
// became of each. Used where the texture cache runs without a window (tests,
// the pipeline benchmark).
#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "images/gl_facade.h"

class FakeGlApi final : public GlApi {
 public:
  struct Upload {
    GLuint name;
    GLint internalFormat;
    GLsizei width;
    GLsizei height;
    GLenum format;
    GLint unpackAlignment;
    GLint unpackRowLength;
    // The bytes of the first and last pixel read, as the row length says.
    std::vector<unsigned char> firstPixel;
    std::vector<unsigned char> lastPixel;
  };

  void genTextures(GLsizei n, GLuint* names) override;
  void bindTexture(GLenum target, GLuint name) override;
  void texParameteri(GLenum target, GLenum pname, GLint value) override;
  void pixelStorei(GLenum pname, GLint value) override;
  void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) override;
  void deleteTextures(GLsizei n, const GLuint* names) override;
  void getIntegerv(GLenum pname, GLint* out) override;
  GLenum getError() override;

  // What GL_MAX_TEXTURE_SIZE reports.
  GLint maxTextureSize = 16384;
  // Errors the next texImage2D raises (read back one per getError call).
  std::vector<GLenum> errorsOnNextUpload;

  // Names generated and not deleted yet.
  const std::set<GLuint>& liveNames() const { return live; }
  std::size_t createdCount() const { return created; }
  // Deletions of a name that was never generated or was already deleted.
  std::size_t badDeletes() const { return bad; }
  std::size_t deleteCalls() const { return deleteCallCount; }
  // How often each name was deleted.
  const std::map<GLuint, int>& deleteCounts() const { return deletes; }
  const std::vector<Upload>& uploads() const { return uploadLog; }
  GLuint boundTexture() const { return bound; }
  GLint currentUnpackRowLength() const { return unpackRowLength; }

 private:
  GLuint nextName = 1;
  std::set<GLuint> live;
  std::map<GLuint, int> deletes;
  std::size_t created = 0;
  std::size_t bad = 0;
  std::size_t deleteCallCount = 0;
  GLuint bound = 0;
  GLint unpackAlignment = 4;
  GLint unpackRowLength = 0;
  std::deque<GLenum> pendingErrors;
  std::vector<Upload> uploadLog;
};
