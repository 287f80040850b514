#pragma once
// Union of two annotation maps without duplicates: no mark of the destination
// is removed, reordered or changed; every mark of the source that is not
// already present (by exact equality) is appended. An image's file identity
// comes from the source when the source knows one (a load has just found the
// file by it).
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "model/annotations.h"

template <typename T>
class Merger;

namespace merge_detail {
template <typename T>
bool mergeValue(T& destination, const T& source) {
  return Merger<T>(destination, source).merge();
}
}  // namespace merge_detail

// Leaves: the destination is kept. Strings and points are dispatched here
// explicitly so they are never merged as containers.
template <typename T>
class Merger {
 public:
  Merger(T& destination, const T& source) : destination(&destination), source(&source) {}
  bool merge() { return false; }

  T* destination;
  const T* source;
};

template <typename... E>
class Merger<std::tuple<E...>> {
 public:
  using T = std::tuple<E...>;
  Merger(T& destination, const T& source) : destination(&destination), source(&source) {}
  bool merge() {
    mergeElements(std::index_sequence_for<E...>{});
    return true;
  }

  T* destination;
  const T* source;

 private:
  template <std::size_t... I>
  void mergeElements(std::index_sequence<I...>) {
    (merge_detail::mergeValue(std::get<I>(*destination), std::get<I>(*source)), ...);
  }
};

template <typename E>
class Merger<std::vector<E>> {
 public:
  using T = std::vector<E>;
  Merger(T& destination, const T& source) : destination(&destination), source(&source) {}
  bool merge() {
    if (*destination == *source) return true;
    for (const E& item : *source) {
      bool found = false;
      // The whole current destination, items appended in this merge included.
      for (E& existing : *destination) {
        if (existing == item) {
          merge_detail::mergeValue(existing, item);
          found = true;
          break;
        }
      }
      if (!found) destination->push_back(item);
    }
    return true;
  }

  T* destination;
  const T* source;
};

template <>
class Merger<AnnotatedImage> {
 public:
  Merger(AnnotatedImage& destination, const AnnotatedImage& source) : destination(&destination), source(&source) {}
  bool merge() {
    Merger<ImageAnnotations>(*destination, *source).merge();
    if (source->identity.known()) destination->identity = source->identity;
    return true;
  }

  AnnotatedImage* destination;
  const AnnotatedImage* source;
};

template <>
class Merger<ETMap> {
 public:
  Merger(ETMap& destination, const ETMap& source) : destination(&destination), source(&source) {}
  bool merge() {
    for (const auto& [path, annotations] : *source) {
      auto it = destination->find(path);
      if (it != destination->end())
        merge_detail::mergeValue(it->second, annotations);
      else
        destination->emplace(path, annotations);
    }
    return true;
  }
  bool mergeAnnotatedFiles() { return merge(); }

  ETMap* destination;
  const ETMap* source;
};

inline bool mergeAnnotatedFiles(ETMap& destination, const ETMap& source) {
  return Merger<ETMap>(destination, source).merge();
}
