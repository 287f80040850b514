/*
 * Picks a name from the process id, a counter shared by all instances and a random number, and
 * retries until the directory is created.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <random>

#include <unistd.h>

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    dir = std::filesystem::temp_directory_path() /
          ("velmora-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd() % 100000));
    // False when the name already exists, so another is tried.
    if (std::filesystem::create_directory(dir)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
