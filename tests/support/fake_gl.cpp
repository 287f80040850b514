/*
 * Fakes the GL texture calls by keeping books: names handed out from 1 upward and never reused,
 * the set still live, per-name delete counts, and a log of every upload with the unpack state in
 * force and the bytes of its first and last pixel. Scripted errors are released by the next upload
 * and read back in order.
 */
#include "support/fake_gl.h"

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
  if (pname == GL_UNPACK_ROW_LENGTH) unpackRowLength = value;
}

void FakeGlApi::texImage2D(GLenum, GLint, GLint internalFormat, GLsizei width, GLsizei height, GLint, GLenum format,
                           GLenum, const void* pixels) {
  Upload u{bound, internalFormat, width, height, format, unpackAlignment, unpackRowLength, {}, {}};
  // Where GL would read the first and the last pixel (3 or 4 bytes a pixel).
  const std::size_t bpp = (format == GL_RGBA || format == GL_BGRA) ? 4 : 3;
  if (pixels != nullptr && width > 0 && height > 0) {
    // Worked case: width 5, RGB, alignment 4, row length 0: a row is 15 bytes padded to 16, and
    // with height 2 the last pixel starts at 16 + 4 * 3 = 28.
    const std::size_t rowPixels = unpackRowLength > 0 ? static_cast<std::size_t>(unpackRowLength)
                                                       : static_cast<std::size_t>(width);
    std::size_t rowBytes = rowPixels * bpp;
    const std::size_t align = static_cast<std::size_t>(unpackAlignment);
    if (align > 1) rowBytes = (rowBytes + align - 1) / align * align;
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    const std::size_t last = (static_cast<std::size_t>(height) - 1) * rowBytes + (static_cast<std::size_t>(width) - 1) * bpp;
    u.firstPixel.assign(bytes, bytes + bpp);
    u.lastPixel.assign(bytes + last, bytes + last + bpp);
  }
  uploadLog.push_back(std::move(u));
  for (GLenum e : errorsOnNextUpload) pendingErrors.push_back(e);
  errorsOnNextUpload.clear();
}

void FakeGlApi::deleteTextures(GLsizei n, const GLuint* names) {
  ++deleteCallCount;
  for (GLsizei i = 0; i < n; ++i) {
    ++deletes[names[i]];
    // A name not in the live set was never generated or was already deleted.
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
