/*
 * Stands in for OpenGL by recording calls in memory. Texture names come from an increasing counter
 * and are kept in a live set. Creations, deletions and faulty deletions are counted. Each upload
 * is logged with the bound name, format, size and current unpack alignment. Errors armed for the
 * next upload are queued, and getError hands them out one per call.
 */
#include "images/fake_gl.h"

void FakeGlApi::genTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) {
    names[i] = nextName++;
    live.insert(names[i]);
    ++created;
  }
}

void FakeGlApi::bindTexture(GLenum, GLuint name) { bound = name; }

void FakeGlApi::texParameteri(GLenum, GLenum, GLint) {}

void FakeGlApi::pixelStorei(GLenum pname, GLint value) {
  if (pname == GL_UNPACK_ALIGNMENT) unpackAlignment = value;
}

void FakeGlApi::texImage2D(GLenum, GLint, GLint internalFormat, GLsizei width, GLsizei height, GLint, GLenum format,
                           GLenum, const void*) {
  uploadLog.push_back({bound, internalFormat, width, height, format, unpackAlignment});
  // Armed errors apply to a single upload only; the list is emptied so the next upload is
  // error-free unless re-armed.
  for (GLenum e : errorsOnNextUpload) pendingErrors.push_back(e);
  errorsOnNextUpload.clear();
}

void FakeGlApi::deleteTextures(GLsizei n, const GLuint* names) {
  ++deleteCallCount;
  for (GLsizei i = 0; i < n; ++i) {
    ++deletes[names[i]];
    // A name that was never generated or was already deleted is not in live, so erase returns 0
    // and bad counts it.
    if (live.erase(names[i]) == 0) ++bad;
  }
}

void FakeGlApi::getIntegerv(GLenum pname, GLint* out) {
  if (pname == GL_MAX_TEXTURE_SIZE) *out = maxTextureSize;
}

GLenum FakeGlApi::getError() {
  if (pendingErrors.empty()) return GL_NO_ERROR;
  GLenum e = pendingErrors.front();
  pendingErrors.pop_front();
  return e;
}
