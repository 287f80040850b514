#pragma once
#include <algorithm>
#include <cstring>
#include <string_view>

#include "model/settings.h"

// Sets the fixed-size output prefix; the rest of the field stays zero.
inline void setPrefix(ExportConfig& cfg, std::string_view prefix) {
  std::memset(cfg.outputPrefix, 0, sizeof cfg.outputPrefix);
  std::memcpy(cfg.outputPrefix, prefix.data(), std::min(prefix.size(), sizeof cfg.outputPrefix));
}
