# Fails when a C++ file of the tree is not as clang-format makes it with the
# tree's .clang-format.
#   cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... [-DREQUIRED=1] -P check.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CLANG_FORMAT)
  if(REQUIRED)
    message(FATAL_ERROR "clang-format is not installed")
  endif()
  message(STATUS "SKIPPED: clang-format is not installed")
  return()
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.cc ${SOURCE_DIR}/src/*.h
     ${SOURCE_DIR}/tests/*.cc ${SOURCE_DIR}/tests/*.h
     ${SOURCE_DIR}/fuzz/*.cc ${SOURCE_DIR}/fuzz/*.h
     ${SOURCE_DIR}/resources/*.cc ${SOURCE_DIR}/resources/*.h)
set(failures "")
foreach(file IN LISTS files)
  execute_process(COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${file}
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    list(APPEND failures "  ${file}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Not formatted (clang-format -i FILE):\n${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files as clang-format makes them")
