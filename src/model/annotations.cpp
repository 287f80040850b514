/*
 * Gathers pointers to the map's entries, sorted by their paths' native text; each stays valid
 * until its entry is erased.
 */
#include "model/annotations.h"

#include <algorithm>

std::vector<const ETMap::value_type*> sortedEntries(const ETMap& map) {
  std::vector<const ETMap::value_type*> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(&entry);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) {
    return a->first.native() < b->first.native();
  });
  return out;
}
