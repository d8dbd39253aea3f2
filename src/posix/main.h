// The start of the POSIX tavrix, which its main hands over to.
#pragma once

namespace tavrix::posix {

// Installs the POSIX file service and runs `run`; returns its status.
int PosixMain(int argc, char** argv, int (*run)(int argc, char** argv));

}  // namespace tavrix::posix
