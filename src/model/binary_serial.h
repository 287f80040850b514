#pragma once
// The project-file encoding: BF::save writes one value to a std::ostream,
// BF::load reads one back. Integers and every count are big-endian, float and
// double their little-endian IEEE bytes, containers and tuples carry a leading
// 8-byte count. Records made of standard containers, tuples, strings, paths and
// glm::vec2 encode by composition.
//
// The codecs are written once against a small writer/reader interface so the
// project file can run them over an in-memory buffer (fast, and the bytes
// left are known exactly) while BF::save/BF::load work on any stream.
#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "model/log.h"
#include "model/text.h"

namespace BF {

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, wchar_t> &&
                  !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t> &&
                  (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

template <Integer T>
constexpr T byteSwap(T value) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(value);
  if constexpr (sizeof(T) == 2) {
    u = __builtin_bswap16(u);
  } else if constexpr (sizeof(T) == 4) {
    u = __builtin_bswap32(u);
  } else if constexpr (sizeof(T) == 8) {
    u = __builtin_bswap64(u);
  }
  return static_cast<T>(u);
}

namespace detail {

template <Integer T>
constexpr T toBigEndian(T v) {
  if constexpr (std::endian::native == std::endian::little) return byteSwap(v);
  return v;
}

// ---------------------------------------------------------------- writers

class StreamWriter {
 public:
  explicit StreamWriter(std::ostream& out) : out_(out) {}
  void write(const void* p, std::size_t n) {
    out_.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
  }
  bool good() const { return out_.good(); }

 private:
  std::ostream& out_;
};

class BufferWriter {
 public:
  explicit BufferWriter(std::string& buffer) : buf_(buffer) {}
  void write(const void* p, std::size_t n) { buf_.append(static_cast<const char*>(p), n); }
  bool good() const { return true; }

 private:
  std::string& buf_;
};

// ---------------------------------------------------------------- readers
//
// A reader delivers bytes until it fails; after that every read delivers
// nothing. kStrict readers treat a record whose stored count does not match,
// a point with a count other than 2 and a count larger than the bytes left as
// a failure of the whole read; the stream reader keeps the stream's own rules
// (those only show in the log and in what the target receives).

class StreamReader {
 public:
  static constexpr bool kStrict = false;
  explicit StreamReader(std::istream& in) : in_(in) {}
  bool good() const { return in_.good(); }
  // Returns the bytes delivered; fewer than n fails the stream.
  std::size_t read(void* dst, std::size_t n) {
    in_.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in_.gcount());
  }
  // Unknown for a stream: containers then grow only by what arrives.
  std::uint64_t remaining() const { return std::numeric_limits<std::uint64_t>::max(); }
  std::uint64_t offset() const { return 0; }
  void reject(const std::string&) { in_.setstate(std::ios::failbit); }

 private:
  std::istream& in_;
};

class MemReader {
 public:
  static constexpr bool kStrict = true;
  // `start`: where the data begins in its file, so problems name file offsets.
  MemReader(const char* data, std::size_t size, std::uint64_t start = 0)
      : begin_(data), pos_(data), end_(data + size), start_(start) {}
  bool good() const { return !failed_; }
  std::size_t read(void* dst, std::size_t n) {
    if (!failed_ && static_cast<std::size_t>(end_ - pos_) >= n) [[likely]] {
      std::memcpy(dst, pos_, n);
      pos_ += n;
      return n;
    }
    return readShort(dst, n);
  }
  std::uint64_t remaining() const { return failed_ ? 0 : static_cast<std::uint64_t>(end_ - pos_); }
  std::uint64_t offset() const { return start_ + static_cast<std::uint64_t>(pos_ - begin_); }
  // Keeps the first problem, with the byte offset where it was found.
  void reject(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    problem_ = why + " (at byte " + std::to_string(offset()) + ")";
  }
  const std::string& problem() const { return problem_; }

 private:
  [[gnu::noinline]] std::size_t readShort(void* dst, std::size_t n) {
    if (failed_) return 0;
    const auto have = static_cast<std::size_t>(end_ - pos_);
    std::memcpy(dst, pos_, have);
    reject("the data ends inside a value of " + std::to_string(n) + " bytes");
    pos_ = end_;
    return have;
  }

  const char* begin_;
  const char* pos_;
  const char* end_;
  std::uint64_t start_;
  bool failed_ = false;
  std::string problem_;
};

// ------------------------------------------- shortest successful encoding
// Used to refuse a count that the bytes left cannot hold before anything is
// allocated for it.

template <typename T>
struct Tag {};

template <Integer T>
constexpr std::uint64_t minSize(Tag<T>) {
  return sizeof(T);
}
constexpr std::uint64_t minSize(Tag<bool>) { return 1; }
constexpr std::uint64_t minSize(Tag<float>) { return 4; }
constexpr std::uint64_t minSize(Tag<double>) { return 8; }
constexpr std::uint64_t minSize(Tag<std::string>) { return 8; }
constexpr std::uint64_t minSize(Tag<std::wstring>) { return 8; }
constexpr std::uint64_t minSize(Tag<std::filesystem::path>) { return 8; }
constexpr std::uint64_t minSize(Tag<glm::vec2>) { return 16; }
template <typename T, typename A>
constexpr std::uint64_t minSize(Tag<std::vector<T, A>>) {
  return 8;
}
template <typename T, typename A>
constexpr std::uint64_t minSize(Tag<std::list<T, A>>) {
  return 8;
}
template <typename T, typename C, typename A>
constexpr std::uint64_t minSize(Tag<std::set<T, C, A>>) {
  return 8;
}
template <typename K, typename V, typename C, typename A>
constexpr std::uint64_t minSize(Tag<std::map<K, V, C, A>>) {
  return 8;
}
template <typename K, typename V, typename H, typename E, typename A>
constexpr std::uint64_t minSize(Tag<std::unordered_map<K, V, H, E, A>>) {
  return 8;
}
template <typename T, std::size_t N>
constexpr std::uint64_t minSize(Tag<std::array<T, N>>) {
  return 8;
}
template <typename A, typename B>
constexpr std::uint64_t minSize(Tag<std::pair<A, B>>) {
  return minSize(Tag<A>{}) + minSize(Tag<B>{});
}
template <typename... Ts>
constexpr std::uint64_t minSize(Tag<std::tuple<Ts...>>) {
  return (std::uint64_t{8} + ... + minSize(Tag<Ts>{}));
}

template <typename T>
constexpr std::uint64_t minEncodedSize() {
  return minSize(Tag<T>{});
}

// Reads a count and refuses one larger than the bytes left can hold.
// Returns 0 when there is nothing (more) to read.
template <typename Elem, typename R>
std::uint64_t readCount(R& r);

// ------------------------------------------------------------- scalars

template <typename W, Integer T>
void encode(W& w, const T& v) {
  const T big = toBigEndian(v);
  w.write(&big, sizeof big);
}

template <typename R, Integer T>
void decode(R& r, T& v) {
  T big{};
  if (r.read(&big, sizeof big) == sizeof big) v = toBigEndian(big);
}

template <typename W>
void encode(W& w, const bool& v) {
  const unsigned char b = v ? 1 : 0;
  w.write(&b, 1);
}

// Any byte other than 0 reads as true: a bool object never holds another value.
template <typename R>
void decode(R& r, bool& v) {
  unsigned char b = 0;
  if (r.read(&b, 1) == 1) v = b != 0;
}

template <typename T>
concept Floating = std::same_as<T, float> || std::same_as<T, double>;

template <typename W, Floating T>
void encode(W& w, const T& v) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
  w.write(bytes, sizeof(T));
}

// Stored only when every byte arrived, like the integers.
template <typename R, Floating T>
void decode(R& r, T& v) {
  unsigned char bytes[sizeof(T)];
  if (r.read(bytes, sizeof(T)) != sizeof(T)) return;
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
  std::memcpy(&v, bytes, sizeof(T));
}

// --------------------------------------------------------------- texts

template <typename W>
void encode(W& w, const std::string& s) {
  encode(w, static_cast<std::uint64_t>(s.size()));
  if (!s.empty()) w.write(s.data(), s.size());
}

// A stream that ends inside the text still gives a text of the stored length
// with a zero tail, but only for lengths up to this cap: a damaged length
// never makes a large allocation.
inline constexpr std::uint64_t kTextPadCap = std::uint64_t{1} << 20;
inline constexpr std::size_t kTextChunk = std::size_t{1} << 20;

// The text is read in bounded chunks, so memory grows only by what arrives.
// Returns false when the target must stay untouched.
template <typename R>
bool decodeText(R& r, std::string& out) {
  std::uint64_t size = 0;
  decode(r, size);
  if (size == 0 || !r.good()) return false;
  if constexpr (R::kStrict) {
    if (size > r.remaining()) {
      r.reject("a text of " + std::to_string(size) + " bytes is longer than the " +
               std::to_string(r.remaining()) + " bytes left");
      return false;
    }
    out.resize(static_cast<std::size_t>(size));
    r.read(out.data(), out.size());
    return true;
  } else {
    std::string buffer;
    while (buffer.size() < size) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kTextChunk, size - buffer.size()));
      const std::size_t old = buffer.size();
      buffer.resize(old + want);
      const std::size_t got = r.read(buffer.data() + old, want);
      if (got < want) {
        buffer.resize(old + got);
        if (size > kTextPadCap) return false;
        buffer.resize(static_cast<std::size_t>(size), '\0');
        break;
      }
    }
    out = std::move(buffer);
    return true;
  }
}

template <typename R>
void decode(R& r, std::string& s) {
  std::string text;
  if (decodeText(r, text)) s = std::move(text);
}

template <typename W>
void encode(W& w, const std::wstring& s) {
  encode(w, toUtf8(s));
}

// A text that is not UTF-8 fails the read and leaves the target untouched.
template <typename R>
void decode(R& r, std::wstring& s) {
  std::string text;
  if (!decodeText(r, text)) return;
  try {
    s = fromUtf8(std::move(text));
  } catch (const std::range_error&) {
    r.reject("a text is not valid UTF-8");
  }
}

// Paths are stored as their UTF-8 text. Native narrow paths already hold
// UTF-8 bytes and are written and read back verbatim, so a name that is not
// valid UTF-8 survives the round trip.
template <typename W>
void encode(W& w, const std::filesystem::path& p) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    encode(w, p.native());
  } else {
    encode(w, toUtf8(p.wstring()));
  }
}

template <typename R>
void decode(R& r, std::filesystem::path& p) {
  std::string text;
  if (!decodeText(r, text)) return;
  // A zero byte would cut the name short when the file is opened.
  if (text.find('\0') != std::string::npos) {
    r.reject("a path holds a zero byte");
    return;
  }
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    p = std::filesystem::path(std::move(text));
  } else {
    try {
      p = std::filesystem::path(fromUtf8(std::move(text)));
    } catch (const std::range_error&) {
      r.reject("a path is not valid UTF-8");
    }
  }
}

// --------------------------------------------------------------- points

template <typename W>
void encode(W& w, const glm::vec2& v) {
  encode(w, std::uint64_t{2});
  encode(w, v.x);
  encode(w, v.y);
}

// Another count skips the point (its values are then read by whatever comes
// next); a strict reader fails instead.
template <typename R>
void decode(R& r, glm::vec2& v) {
  std::uint64_t n = 0;
  decode(r, n);
  if (n == 2) {
    decode(r, v.x);
    decode(r, v.y);
  } else if constexpr (R::kStrict) {
    if (r.good()) r.reject("a point holds " + std::to_string(n) + " values");
  }
}

// --------------------------------------------------------------- tuples

template <typename W, typename A, typename B>
void encode(W& w, const std::pair<A, B>& p) {
  encode(w, p.first);
  encode(w, p.second);
}

template <typename R, typename A, typename B>
void decode(R& r, std::pair<A, B>& p) {
  decode(r, p.first);
  decode(r, p.second);
}

template <std::size_t I, typename W, typename... Ts>
void encodeTupleElements(W& w, const std::tuple<Ts...>& t) {
  if constexpr (I < sizeof...(Ts)) {
    encode(w, std::get<I>(t));
    encodeTupleElements<I + 1>(w, t);
  }
}

template <std::size_t I, typename R, typename... Ts>
void decodeTupleElements(R& r, std::tuple<Ts...>& t) {
  if constexpr (I < sizeof...(Ts)) {
    decode(r, std::get<I>(t));
    decodeTupleElements<I + 1>(r, t);
  }
}

template <typename W, typename... Ts>
void encode(W& w, const std::tuple<Ts...>& t) {
  encode(w, static_cast<std::uint64_t>(sizeof...(Ts)));
  encodeTupleElements<0>(w, t);
}

// A count that does not match writes the line and reads nothing more of the
// tuple. The stream keeps its state (the next read continues right after the
// count); a strict reader stops there, and after its first failure it reads
// silently nothing, so a damaged file logs the line once, not once per record.
template <typename R, typename... Ts>
void decode(R& r, std::tuple<Ts...>& t) {
  if constexpr (R::kStrict) {
    if (!r.good()) return;
  }
  std::uint64_t n = 0;
  decode(r, n);
  if (n == sizeof...(Ts)) {
    decodeTupleElements<0>(r, t);
    return;
  }
  if constexpr (R::kStrict) {
    if (!r.good()) return;  // the count itself was cut short
  }
  logOut() << "error loading, tuple size does not match";
  if constexpr (R::kStrict) {
    r.reject("a record holds " + std::to_string(n) + " elements where " +
             std::to_string(sizeof...(Ts)) + " were expected");
  }
}

// ----------------------------------------------------------- containers

template <typename W, typename Range>
void encodeRange(W& w, const Range& range) {
  encode(w, static_cast<std::uint64_t>(range.size()));
  for (const auto& item : range) {
    encode(w, item);
    if (!w.good()) return;
  }
}

template <typename Elem, typename R>
std::uint64_t readCount(R& r) {
  std::uint64_t n = 0;
  decode(r, n);
  if (n == 0 || !r.good()) return 0;
  if constexpr (R::kStrict) {
    constexpr std::uint64_t each = minEncodedSize<Elem>();
    if (n > r.remaining() / each) {
      r.reject("a count of " + std::to_string(n) + " is larger than the " +
               std::to_string(r.remaining()) + " bytes left can hold");
      return 0;
    }
  }
  return n;
}

template <typename W, typename T, typename A>
void encode(W& w, const std::vector<T, A>& v) {
  encodeRange(w, v);
}
template <typename W, typename T, typename A>
void encode(W& w, const std::list<T, A>& v) {
  encodeRange(w, v);
}
template <typename W, typename T, typename C, typename A>
void encode(W& w, const std::set<T, C, A>& v) {
  encodeRange(w, v);
}

// Reading appends to what the target holds; each element is read into a fresh
// value and appended even when its read failed, and the loop ends before the
// next one.
template <typename R, typename T, typename A>
void decode(R& r, std::vector<T, A>& v) {
  const std::uint64_t n = readCount<T>(r);
  // Only a strict reader has bounded n by the bytes left.
  if constexpr (R::kStrict) v.reserve(v.size() + static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n && r.good(); ++i) {
    T item{};
    decode(r, item);
    v.push_back(std::move(item));
  }
}

template <typename R, typename T, typename A>
void decode(R& r, std::list<T, A>& v) {
  const std::uint64_t n = readCount<T>(r);
  for (std::uint64_t i = 0; i < n && r.good(); ++i) {
    T item{};
    decode(r, item);
    v.push_back(std::move(item));
  }
}

template <typename R, typename T, typename C, typename A>
void decode(R& r, std::set<T, C, A>& v) {
  const std::uint64_t n = readCount<T>(r);
  for (std::uint64_t i = 0; i < n && r.good(); ++i) {
    T item{};
    decode(r, item);
    v.insert(std::move(item));
  }
}

template <typename W, typename Map>
void encodeMap(W& w, const Map& m) {
  encode(w, static_cast<std::uint64_t>(m.size()));
  for (const auto& [key, value] : m) {
    encode(w, key);
    encode(w, value);
    if (!w.good()) return;
  }
}

// Of a key stored twice, the last value wins.
template <typename R, typename Map>
void decodeMap(R& r, Map& m) {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  const std::uint64_t n = readCount<std::pair<K, V>>(r);
  for (std::uint64_t i = 0; i < n && r.good(); ++i) {
    K key{};
    V value{};
    decode(r, key);
    decode(r, value);
    m.insert_or_assign(std::move(key), std::move(value));
  }
}

template <typename W, typename K, typename V, typename C, typename A>
void encode(W& w, const std::map<K, V, C, A>& m) {
  encodeMap(w, m);
}
template <typename W, typename K, typename V, typename H, typename E, typename A>
void encode(W& w, const std::unordered_map<K, V, H, E, A>& m) {
  encodeMap(w, m);
}
template <typename R, typename K, typename V, typename C, typename A>
void decode(R& r, std::map<K, V, C, A>& m) {
  decodeMap(r, m);
}
template <typename R, typename K, typename V, typename H, typename E, typename A>
void decode(R& r, std::unordered_map<K, V, H, E, A>& m) {
  decodeMap(r, m);
}

template <typename W, typename T, std::size_t N>
void encode(W& w, const std::array<T, N>& a) {
  encode(w, static_cast<std::uint64_t>(N));
  for (const auto& item : a) encode(w, item);
}

// Never writes past the N elements: a larger count fails the read after them.
template <typename R, typename T, std::size_t N>
void decode(R& r, std::array<T, N>& a) {
  std::uint64_t n = 0;
  decode(r, n);
  if constexpr (R::kStrict) {
    if (!r.good()) return;
    if (n != N) {
      r.reject("an array holds " + std::to_string(n) + " elements where " + std::to_string(N) +
               " were expected");
      return;
    }
  }
  const std::uint64_t count = std::min<std::uint64_t>(n, N);
  for (std::uint64_t i = 0; i < count && r.good(); ++i) decode(r, a[static_cast<std::size_t>(i)]);
  if (n > N) r.reject("an array holds more elements than it can");
}

}  // namespace detail

// ------------------------------------------------------------ public API

template <typename T>
std::ostream& save(std::ostream& out, const T& value) {
  using detail::encode;
  detail::StreamWriter w(out);
  encode(w, value);
  return out;
}

template <typename T>
std::istream& load(std::istream& in, T& value) {
  using detail::decode;
  detail::StreamReader r(in);
  decode(r, value);
  return in;
}

}  // namespace BF
