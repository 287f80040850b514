#pragma once
// Captures the log lines written while a capture is alive, from any thread.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/log.h"

// The queries (lines, contains, countPrefix, has, matching) look at the
// standard-output lines; errLines() and allLines() give the rest. Every
// accessor returns a copy taken under the lock, so a test may read while
// workers still log.
//
// The mutex is one for all captures: a mutex on the stack would share its
// address with mutexes of other tests, which ThreadSanitizer cannot tell apart.
class LogCapture {
 public:
  using LineCallback = std::function<void(std::string_view)>;

  LogCapture() {
    Log::setSink([this](LogStream stream, std::string_view line) { record(stream, line); });
  }
  ~LogCapture() { Log::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The standard-output lines, in order.
  std::vector<std::string> lines() const { return linesOf(LogStream::Out); }
  // The error lines, in order.
  std::vector<std::string> errLines() const { return linesOf(LogStream::Err); }
  // The lines of both streams, in the order they were written.
  std::vector<std::string> allLines() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> result;
    for (const auto& e : entries) result.push_back(e.text);
    return result;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
  }

  // Whether a standard-output line holds `part` anywhere.
  bool contains(std::string_view part) const {
    return any([&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  // How many standard-output lines start with `prefix`.
  std::size_t countPrefix(std::string_view prefix) const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const Entry& e) {
      return e.stream == LogStream::Out && startsWith(e.text, prefix);
    }));
  }
  // Whether a standard-output line is exactly `line`.
  bool has(std::string_view line) const {
    return any([&](const std::string& l) { return l == line; });
  }
  // The standard-output lines that start with one of the prefixes, in order.
  std::vector<std::string> matching(const std::vector<std::string>& prefixes) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> result;
    for (const auto& e : entries) {
      if (e.stream != LogStream::Out) continue;
      for (const auto& p : prefixes) {
        if (startsWith(e.text, p)) {
          result.push_back(e.text);
          break;
        }
      }
    }
    return result;
  }

  // Calls `callback` with every line captured from now on, of either stream,
  // on the logging thread. It runs outside the capture's lock, so it may query
  // the capture.
  void onLine(LineCallback callback) {
    std::lock_guard<std::mutex> lock(mutex);
    lineCallback = std::move(callback);
  }

 private:
  struct Entry {
    LogStream stream;
    std::string text;
  };

  static bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
  }

  void record(LogStream stream, std::string_view line) {
    LineCallback callback;
    {
      std::lock_guard<std::mutex> lock(mutex);
      entries.push_back({stream, std::string(line)});
      callback = lineCallback;
    }
    if (callback) callback(line);
  }

  std::vector<std::string> linesOf(LogStream stream) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> result;
    for (const auto& e : entries)
      if (e.stream == stream) result.push_back(e.text);
    return result;
  }

  template <typename Pred>
  bool any(Pred pred) const {
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.stream == LogStream::Out && pred(e.text); });
  }

  static inline std::mutex mutex;
  std::vector<Entry> entries;
  LineCallback lineCallback;
};
