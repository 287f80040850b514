#pragma once
// Expected bytes of the big-endian binary formats, spelled out in tests.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// "0F AD E0 07" -> the four bytes.
inline std::string hex(const char* text) {
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

// An 8-byte big-endian count, as written before every text and container.
inline std::string count(std::uint64_t n) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i, n >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(n & 0xFF);
  return out;
}

// A text as written: its byte count, then its bytes.
inline std::string text(const std::string& s) { return count(s.size()) + s; }

// v in `bytes` bytes, the most significant first.
inline std::string be(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// v in `bytes` bytes, the least significant first.
inline std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
