#pragma once
// Line-atomic console log. A line is built in full and written with one call
// under one mutex, then flushed, so lines of several threads never interleave.
//
//   logOut() << "MatPreloader::userTask(): idQueue.size()=" << n;
//
// The line break is added when the temporary is destroyed.
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

enum class LogStream { Out, Err };

class LogLine {
 public:
  explicit LogLine(LogStream stream) : stream(stream) {}
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  ~LogLine();

  template <typename T>
  LogLine& operator<<(const T& value) {
    text << value;
    return *this;
  }

 private:
  LogStream stream;
  std::ostringstream text;
};

inline LogLine logOut() { return LogLine(LogStream::Out); }
inline LogLine logErr() { return LogLine(LogStream::Err); }

namespace Log {
// Writes one whole line (a line break is appended) to the chosen stream.
void write(LogStream stream, std::string_view line);

// Tests replace the console with a sink of their own; an empty function
// restores the console. The sink is called under the log mutex.
using Sink = std::function<void(LogStream, std::string_view)>;
void setSink(Sink sink);
}  // namespace Log
