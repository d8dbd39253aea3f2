# Fails when a file of src/ includes a header of a folder its layer may not
# use (cmake/layers.cmake): the direction of dependencies, checked on every
# #include "FOLDER/..." line, whatever the platform builds.
#   cmake -DSOURCE_DIR=... -P include_direction.cmake
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/layers.cmake)
set(failures "")
set(count 0)
foreach(folder IN LISTS TAVRIX_LAYERS)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cc
       ${SOURCE_DIR}/src/${folder}/*.in)
  foreach(path IN LISTS files)
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS lines)
      math(EXPR count "${count} + 1")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" used "${line}")
      if(NOT used STREQUAL folder AND NOT used IN_LIST TAVRIX_USES_${folder})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${path})
        list(APPEND failures "  ${name}: ${line} (${folder} may use: ${TAVRIX_USES_${folder}})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes against the direction of the layers:\n${text}")
endif()
message(STATUS "${count} includes of src/ follow the layers")
