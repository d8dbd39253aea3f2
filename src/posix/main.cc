/*
 * Registers a function-local static file service by address, so it outlives the `run` call.
 */
#include "posix/main.h"

#include "posix/file_service.h"

namespace tavrix::posix {

int PosixMain(int argc, char** argv, int (*run)(int argc, char** argv)) {
  static PosixFileService files;
  SetFileService(&files);
  return run(argc, argv);
}

}  // namespace tavrix::posix
