// What ThreadSanitizer reports inside libraries not built with it, for the
// whole test binary.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return
      // OpenCV's codecs pull in GDAL, whose own mutexes are taken in both
      // orders during codec set-up.
      "deadlock:libgdal.so\n"
      // TBB, OpenCV's thread pool, synchronises its own threads through
      // atomics the sanitizer cannot see; several threads calling OpenCV at
      // once (the export's workers) make it report them.
      "race:libtbb.so\n";
}
#endif
