#pragma once
// What the fuzz target and the seed generator share: the base directory the
// loader searches, with two images in it, so seeds can reach the code that
// finds and hashes images.
#include <filesystem>

#include "model/annotations.h"

namespace fuzz {

// <temp>/velmora-fuzz-base holding a.png (1234 zero bytes) and
// InputImages/b.png (100 bytes 0x62); made on first use.
const std::filesystem::path& baseDirectory();

// A project the target holds before every load; a failed load must leave it.
Document heldDocument();

}  // namespace fuzz
