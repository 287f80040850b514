#pragma once
// One image on the GUI side: a grid of tile textures with its layout, three
// load-error flags and the rectangle of every tile. GUI thread only; the GL
// calls go through the facade of gl_facade.h.
#include <cstddef>
#include <filesystem>
#include <tuple>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "images/array_of_mats.h"

namespace cv {
class Mat;
}
class Texture;

// Tile rectangles of one layout, in image pixels (origRects) and mapped by the
// latest canvas transform (rects); tile (x, y) at x + y * tileCols.
class TileRectGrid {
 public:
  using Rect = std::tuple<glm::vec2, glm::vec2>;  // top-left, bottom-right

  void setArrayData(ArrayData data);
  void computeTileRects();
  // Grows origRects to the index when it is shorter; it never shrinks.
  void setTileRect(int x, int y, Rect rect);
  void transformRects(glm::mat3 m);
  // Null outside rects (no line).
  Rect* getTileRect(int x, int y);

 private:
  std::vector<Rect> origRects;
  std::vector<Rect> rects;
  ArrayData arrayData;
};

class ArrayOfTextures {
 public:
  // Asks GL_MAX_TEXTURE_SIZE (through the facade).
  ArrayOfTextures();
  ~ArrayOfTextures();
  ArrayOfTextures(const ArrayOfTextures&) = delete;
  ArrayOfTextures& operator=(const ArrayOfTextures&) = delete;

  // At least one slot and no empty slot: a zero grid is never complete.
  bool allTexturesLoaded() const;
  // Applies a layout; textures of an earlier layout are released first.
  void setFromArrayData(ArrayData* data);
  // Always takes the tile: uploads it into the slot, or deletes it when the
  // index is outside the grid. A texture already in the slot is released. A
  // failed upload leaves the slot empty and marks the image too large.
  void loadPartialImageFromMat(int index, cv::Mat* tile);
  // Deletes every texture (one GL call) and zeroes the grid; path and edge stay.
  void unloadTexturesAndRemoveTextureObjects();
  // Frees the Texture objects without any GL call, for when the context is
  // gone: the GL names die with the context. Nothing is logged.
  void abandonTextures();

  Texture* getTextureAddr(int x, int y);
  TileRectGrid::Rect* getTileRect(int x, int y) { return tileRects.getTileRect(x, y); }
  void transformTileRects(glm::mat3 m) { tileRects.transformRects(m); }

  ArrayData getArrayData() const { return grid; }
  int getTileCols() const { return grid.tileCols; }
  int getTileRows() const { return grid.tileRows; }
  int getWidth() const { return grid.width; }
  int getHeight() const { return grid.height; }
  std::filesystem::path getPath() const { return grid.path; }
  int getMaxTextureSize() const { return grid.maxTextureSize; }
  // Slot count and the GL names held, in slot order (0 for an empty slot).
  std::size_t slotCount() const { return textures.size(); }
  std::vector<unsigned> textureNames() const;

  bool getImageUnreadable() const { return imageUnreadable; }
  // Also true after a tile's upload failed (the GPU had no room for it).
  bool getImageTooLarge() const { return imageTooLarge || uploadFailed; }
  // A tile of the current layout could not become a texture: the image will
  // never be complete, but nothing more is coming for it either.
  bool hasFailedUpload() const { return uploadFailed; }
  bool getOtherOpenCvError() const { return otherOpenCvError; }
  void setImageUnreadable(bool v) { imageUnreadable = v; }
  void setImageTooLarge(bool v) { imageTooLarge = v; }
  void setOtherOpenCvError(bool v) { otherOpenCvError = v; }

 private:
  ArrayData grid;
  std::vector<Texture*> textures;
  bool imageUnreadable = false;
  bool imageTooLarge = false;
  bool otherOpenCvError = false;
  bool uploadFailed = false;  // kept until the next layout, whatever later tiles carry
  TileRectGrid tileRects;
  bool abandoned = false;
};
