/*
 * Each LogLine is written as it is destroyed. write() does one of three things: it stores the line
 * in the thread's active Hold vector, passes it to the sink, or writes it to stdout or stderr
 * under one mutex.
 */
#include "model/log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
Log::Sink& logSink() {
  static Log::Sink s;
  return s;
}
// The innermost Hold's vector for this thread; null means lines are written at once.
thread_local std::vector<Log::HeldLine>* heldLines = nullptr;
}  // namespace

LogLine::~LogLine() { Log::write(stream, text.view()); }

namespace Log {
void write(LogStream stream, std::string_view line) {
  if (heldLines != nullptr) {
    heldLines->push_back({stream, std::string(line)});
    return;
  }
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  std::lock_guard<std::mutex> lock(logMutex());
  if (logSink()) {
    // The sink gets the line without the appended break.
    logSink()(stream, line);
    return;
  }
  std::FILE* f = stream == LogStream::Out ? stdout : stderr;
  std::fwrite(whole.data(), 1, whole.size(), f);
  std::fflush(f);
}

// Keeping the previous target lets Holds nest; each destructor restores the one outside it.
Hold::Hold(std::vector<HeldLine>& into) : previous(heldLines) { heldLines = &into; }

Hold::~Hold() { heldLines = previous; }

void replay(const std::vector<HeldLine>& lines) {
  for (const auto& l : lines) write(l.stream, l.text);
}

void setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(logMutex());
  logSink() = std::move(sink);
}
}  // namespace Log
