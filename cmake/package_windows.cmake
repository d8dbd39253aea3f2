# Makes the zip a Windows user downloads: a folder Tavrix-VERSION holding
# Tavrix.exe, both help pages, a read-me with the version, libgcrypt's DLLs,
# the licence, the notices of what the programs contain, the changes, and the
# command line in cli\ (Windows does not tell Tavrix.exe from tavrix.exe, so
# the two cannot share a folder there).
#   cmake -DPROGRAMS=DIR -DSOURCE=DIR -DVERSION=X.Y -DDATE=YYYY-MM-DD -DOUTPUT=FILE.zip
#         [-DSTRIP=TOOL] -P package_windows.cmake
# PROGRAMS is the Windows build's folder (Tavrix.exe, tavrix.exe and the
# help pages), SOURCE the checkout; STRIP drops the programs' symbols, which
# are half their size and of no use to a user.
foreach(variable PROGRAMS SOURCE VERSION DATE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "package_windows.cmake needs -D${variable}=...")
  endif()
endforeach()

get_filename_component(output "${OUTPUT}" ABSOLUTE)
get_filename_component(output_dir "${output}" DIRECTORY)
set(name Tavrix-${VERSION})
set(stage "${output_dir}/${name}.stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/${name}/cli")

file(COPY_FILE "${PROGRAMS}/Tavrix.exe" "${stage}/${name}/Tavrix.exe")
file(COPY_FILE "${PROGRAMS}/tavrix.exe" "${stage}/${name}/cli/tavrix.exe")
# libgcrypt's DLLs beside each program.
foreach(dll libgcrypt-20.dll libgpg-error-0.dll)
  file(COPY_FILE "${PROGRAMS}/${dll}" "${stage}/${name}/${dll}")
  file(COPY_FILE "${PROGRAMS}/${dll}" "${stage}/${name}/cli/${dll}")
endforeach()
if(STRIP)
  foreach(program Tavrix.exe cli/tavrix.exe)
    execute_process(COMMAND ${STRIP} "${stage}/${name}/${program}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot strip ${program}")
    endif()
  endforeach()
endif()
foreach(page Help.htm HelpE.htm)
  file(COPY_FILE "${PROGRAMS}/${page}" "${stage}/${name}/${page}")
endforeach()

# The read-me in UTF-8 with a byte order mark and CR LF line ends, as every
# Windows editor reads it.
set(TAVRIX_VERSION_LABEL "Ver ${VERSION}")
file(READ "${SOURCE}/resources/ReadMe.txt.in" text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${stage}/${name}/ReadMe.txt" "${bom}${text}")
foreach(pair "LICENSE;License.txt" "NOTICES.txt;Notices.txt" "CHANGELOG.md;Changes.txt")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ "${SOURCE}/${from}" text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${stage}/${name}/${to}" "${bom}${text}")
endforeach()

# The version's date on every entry keeps the archive the same for the same
# programs, and tells the user when they were made.
file(REMOVE "${output}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf "${output}" --format=zip "--mtime=${DATE} 12:00:00 UTC" "${name}"
  WORKING_DIRECTORY "${stage}" RESULT_VARIABLE status)
file(REMOVE_RECURSE "${stage}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make ${output}")
endif()
