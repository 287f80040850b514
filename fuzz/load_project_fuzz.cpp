// Any bytes given to the project loader end in a clean success or a clean
// failure: no crash, leak, undefined behaviour, hang or huge allocation. A
// failure leaves the caller's project exactly as it was. A project that loaded
// saves to bytes that load again to the same settings and save to the same
// bytes once more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_fixture.h"
#include "model/binary_format.h"
#include "model/log.h"

namespace {

bool loadBytes(const std::string& bytes, Document& doc) {
  std::istringstream in(bytes);
  return BinaryFormat::loadFromStream(in, doc, fuzz::baseDirectory());
}

std::string saveBytes(const Document& doc) {
  std::ostringstream out;
  if (!BinaryFormat::saveToStream(out, doc)) {
    std::fputs("save of a loaded project failed\n", stderr);
    std::abort();
  }
  return out.str();
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every line is still built; only the console is spared.
  Log::setSink([](LogStream, std::string_view) {});
  fuzz::baseDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const Document held = fuzz::heldDocument();

  Document doc = held;
  if (!loadBytes(bytes, doc)) {
    check(doc == held, "a failed load changed the project");
    return 0;
  }

  Document first;
  check(loadBytes(bytes, first), "the same bytes loaded once and failed once");
  const std::string saved = saveBytes(first);
  Document second;
  check(loadBytes(saved, second), "a saved project does not load");
  check(std::get<1>(second) == std::get<1>(first), "settings changed through save and load");
  check(std::get<0>(second).size() == std::get<0>(first).size(), "images lost through save and load");
  check(saveBytes(second) == saved, "a reloaded project saves to other bytes");
  return 0;
}
