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
#include <vector>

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

struct HeldLine {
  LogStream stream;
  std::string text;
};

// While a Hold lives, the lines its thread writes are kept in `into` instead
// of written; replay() writes them later. Work done ahead on a helper thread
// thus logs in the order its results are used, not the order it ran in.
class Hold {
 public:
  explicit Hold(std::vector<HeldLine>& into);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  std::vector<HeldLine>* previous;
};

void replay(const std::vector<HeldLine>& lines);
}  // namespace Log
