# The layers of src/ and what each may use, below it: the one statement of
# the direction of dependencies. Each folder's library links what its line
# names, and sees only the headers of those folders and its own: every folder
# is reached through an include root of its own under the build folder
# (layers/FOLDER/FOLDER -> src/FOLDER), which the folder's library passes on
# to what links it. tests/include_direction.cmake holds every #include of
# src/ to the same lines.
set(TAVRIX_LAYERS base pdfread security pdfcopy pdfwrite app posix win32 cli)
set(TAVRIX_USES_base "")
set(TAVRIX_USES_pdfread base)
set(TAVRIX_USES_security pdfread base)
set(TAVRIX_USES_pdfcopy pdfread base)
set(TAVRIX_USES_pdfwrite pdfcopy security pdfread base)
set(TAVRIX_USES_app pdfwrite pdfcopy security pdfread base)
set(TAVRIX_USES_posix app base)
set(TAVRIX_USES_win32 app base)
# The command line reaches the core through app; its start is the
# platform's (posix or win32).
set(TAVRIX_USES_cli app posix win32 base)

# The include root that shows `folder` alone.
function(tavrix_layer_root folder out)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Makes `target` the library of layer `folder`: its own headers for itself
# and what links it, and the libraries of the layers it may use.
function(tavrix_layer target folder)
  tavrix_layer_root(${folder} root)
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
  foreach(used IN LISTS TAVRIX_USES_${folder})
    if(TARGET ${used})
      target_link_libraries(${target} ${scope} ${used})
    endif()
  endforeach()
endfunction()
