# The fuzz targets: fuzz/<name>_fuzzer.cc each, with their seed and
# regression inputs in fuzz/regressions/<name>/. Read by fuzz/CMakeLists.txt
# (libFuzzer builds) and by tests/CMakeLists.txt (replay under ctest).
set(TAVRIX_FUZZ_TARGETS open probe extract merge page_range settings)

# The security writer (SecureImage in both modes with a fixed key, and
# UnlockDocument on its output). It follows src/security/secure_image.h and
# unlock.h, which are still changing: drop this line if they break it.
list(APPEND TAVRIX_FUZZ_TARGETS secure)
