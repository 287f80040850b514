/*
 * GUI-side holder of one image's tile textures. setFromArrayData applies a layout from the load
 * side: it releases earlier textures, sizes the slot vector to tileCols * tileRows and builds the
 * tile rectangles through TileRectGrid, first computing them and then applying the identity
 * transform. loadPartialImageFromMat then fills the slots one by one, taking each tile Mat and
 * turning it into a Texture; allTexturesLoaded turns true once every slot holds one. Teardown
 * either deletes every GL name in one call or, after abandonTextures, only frees the objects, and
 * the destructor then skips GL.
 */
#include "images/array_of_textures.h"

#include <opencv2/core.hpp>

#include "images/gl_facade.h"
#include "images/texture.h"
#include "model/geometry.h"
#include "model/log.h"
#include "model/text.h"

void TileRectGrid::setArrayData(ArrayData data) { arrayData = std::move(data); }

void TileRectGrid::computeTileRects() {
  const int m = arrayData.maxTextureSize;
  const int cols = arrayData.tileCols;
  const int rows = arrayData.tileRows;
  const int lastW = arrayData.lastColWidth;
  const int lastH = arrayData.lastRowHeight;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      // The last column ends at its real width when lastW is non-zero: with m = 1024, cols = 3 and
      // lastW = 500, tile x = 2 spans 2048 to 2548. A zero lastW gives the full edge, (x + 1) * m.
      const int right = (x == cols - 1 && lastW != 0) ? (cols - 1) * m + lastW : (x + 1) * m;
      const int bottom = (y == rows - 1 && lastH != 0) ? (rows - 1) * m + lastH : (y + 1) * m;
      setTileRect(x, y,
                  {glm::vec2(static_cast<float>(x * m), static_cast<float>(y * m)),
                   glm::vec2(static_cast<float>(right), static_cast<float>(bottom))});
    }
  }
}

void TileRectGrid::setTileRect(int x, int y, Rect rect) {
  // Negative indices are dropped; origRects grows to the index but never shrinks.
  const long long index = static_cast<long long>(x) + static_cast<long long>(y) * arrayData.tileCols;
  if (index < 0) return;
  const std::size_t i = static_cast<std::size_t>(index);
  if (origRects.size() <= i) origRects.resize(i + 1);
  origRects[i] = rect;
}

void TileRectGrid::transformRects(glm::mat3 m) {
  // getTileRect reads rects, not origRects, so until this runs after computeTileRects every lookup
  // returns null.
  rects.resize(origRects.size());
  for (std::size_t i = 0; i < origRects.size(); ++i) {
    glm::vec2 a;
    glm::vec2 b;
    transformPoint(m, std::get<0>(origRects[i]), a);
    transformPoint(m, std::get<1>(origRects[i]), b);
    rects[i] = {a, b};
  }
}

TileRectGrid::Rect* TileRectGrid::getTileRect(int x, int y) {
  const long long index = static_cast<long long>(x) + static_cast<long long>(y) * arrayData.tileCols;
  // Bounds are checked against the transformed rects, which match origRects in size after a
  // transform.
  if (index < 0 || static_cast<std::size_t>(index) >= rects.size()) return nullptr;
  return &rects[static_cast<std::size_t>(index)];
}

ArrayOfTextures::ArrayOfTextures() { grid.maxTextureSize = queryMaxTextureSize(); }

ArrayOfTextures::~ArrayOfTextures() {
  if (!abandoned) unloadTexturesAndRemoveTextureObjects();
}

bool ArrayOfTextures::allTexturesLoaded() const {
  if (textures.empty()) return false;
  for (const Texture* t : textures) {
    if (t == nullptr) return false;
  }
  return true;
}

void ArrayOfTextures::setFromArrayData(ArrayData* data) {
  if (data == nullptr) return;
  // A second layout must not strand the textures of the first one.
  bool holdsTextures = false;
  for (const Texture* t : textures) holdsTextures = holdsTextures || t != nullptr;
  if (holdsTextures) unloadTexturesAndRemoveTextureObjects();

  grid = *data;
  // The upload failure belongs to one layout; a new layout clears it.
  uploadFailed = false;
  // The product is taken in long long; a zero grid, as a failure layout carries, gives no slots,
  // so allTexturesLoaded stays false.
  const long long slots = static_cast<long long>(grid.tileCols) * grid.tileRows;
  textures.assign(slots > 0 ? static_cast<std::size_t>(slots) : 0, nullptr);
  tileRects.setArrayData(*data);
  tileRects.computeTileRects();
  tileRects.transformRects(glm::mat3(1.0f));
}

void ArrayOfTextures::loadPartialImageFromMat(int index, cv::Mat* tile) {
  if (tile == nullptr) return;
  if (index < 0 || static_cast<std::size_t>(index) >= textures.size()) {
    delete tile;
    logOut() << "loadPartialImageFromMat(index,mat): index too big";
    return;
  }
  Texture*& slot = textures[static_cast<std::size_t>(index)];
  if (slot != nullptr) {
    // A slot owns one texture: the one it is replaced by takes its place.
    GLuint name = slot->getId();
    // The old texture's GL name is deleted here directly, since the Texture object is freed right
    // after.
    if (name != 0) glApi().deleteTextures(1, &name);
    delete slot;
    slot = nullptr;
  }
  Texture* texture = new Texture({}, tile);
  // The tile is deleted as soon as the Texture is built; an id of 0 counts as a failed upload.
  delete tile;
  if (texture->getId() == 0) {
    // The slot stays empty, so the image never completes: say why, rather
    // than "loading" for ever.
    delete texture;
    uploadFailed = true;
    logOut() << "ArrayOfTextures::loadPartialImageFromMat: tile " << index << " not uploaded "
             << pathToUtf8(grid.path);
    return;
  }
  slot = texture;
}

void ArrayOfTextures::unloadTexturesAndRemoveTextureObjects() {
  const std::string pathText = pathToUtf8(grid.path);
  logOut() << "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects(): deleting texture objects " << pathText;
  std::vector<GLuint> tids;
  std::size_t count = 0;
  for (Texture*& t : textures) {
    if (t == nullptr) continue;
    if (t->getId() == 1) {
      logOut() << "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects !!!!!!!!!!!!!!!!! unloading wrong texture "
                  "!!!!!!!!!!!!!!!!!!!!!";
    }
    logOut() << "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects Texture id to delete: " << t->getId();
    tids.push_back(t->getId());
    delete t;
    t = nullptr;
    ++count;
  }
  // Path and maxTextureSize are kept, so the same holder can take a later layout with the same
  // tile edge.
  grid.tileCols = grid.tileRows = grid.width = grid.height = grid.lastRowHeight = grid.lastColWidth = 0;
  logOut() << "ArrayOfTextures::unloadTexturesAndRemoveTextureObjects(): deleting " << count << " GL textures "
           << pathText;
  // All names go to GL in one call, and the call is skipped when no slot held a texture.
  if (count != 0) glApi().deleteTextures(static_cast<GLsizei>(tids.size()), tids.data());
  textures.clear();
}

void ArrayOfTextures::abandonTextures() {
  for (Texture*& t : textures) {
    delete t;
    t = nullptr;
  }
  textures.clear();
  // Set so that the destructor makes no GL call once the context is gone.
  abandoned = true;
}

Texture* ArrayOfTextures::getTextureAddr(int x, int y) {
  const long long index = static_cast<long long>(x) + static_cast<long long>(y) * grid.tileCols;
  if (index < 0 || static_cast<std::size_t>(index) >= textures.size()) {
    logOut() << "ArrayOfTextures::getTextureAddr() index out of range";
    return nullptr;
  }
  return textures[static_cast<std::size_t>(index)];
}

std::vector<unsigned> ArrayOfTextures::textureNames() const {
  std::vector<unsigned> names;
  names.reserve(textures.size());
  // Empty slots report 0, so the result always has one entry per slot.
  for (const Texture* t : textures) names.push_back(t != nullptr ? t->getId() : 0u);
  return names;
}
