# Reads the #include "..." lines of one library's files (its sources and the
# headers of its folder, without the folders of other libraries and without
# tests/) and fails when one names a header the library may not use. Run by
# the build step that suite_check_includes sets up.
#   ROOT     the project's source folder
#   LIBRARY  the library's name, FOLDER the folder it owns
#   OWNERS   folders of every library, "|"-separated
#   ALLOWED  folders of the libraries it depends on (its own among them)
#   SOURCES  its source files (absolute paths), "|"-separated
#   TESTING  1 for a test-side library, which may use internal headers
#   STAMP    file written when every include is allowed
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" owners "${OWNERS}")
string(REPLACE "|" ";" allowed "${ALLOWED}")
string(REPLACE "|" ";" sources "${SOURCES}")

# The library that owns a path: the longest owner folder that contains it.
function(owner_of path out)
  set(best "")
  foreach(folder ${owners})
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" bestLength)
    if("${path}" MATCHES "^${folder}/" AND length GREATER bestLength)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${FOLDER}/*.h")
foreach(source ${sources})
  file(RELATIVE_PATH source "${ROOT}" "${source}")
  list(APPEND files "${source}")
endforeach()
set(problems 0)
foreach(file ${files})
  owner_of("${file}" fileOwner)
  if(NOT fileOwner STREQUAL FOLDER OR file MATCHES "(^|/)tests/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "/")
      continue()  # a header beside the file
    endif()
    owner_of("${included}" includedOwner)
    if(includedOwner STREQUAL "")
      message(SEND_ERROR "${file}: includes ${included}, which belongs to no library")
      math(EXPR problems "${problems} + 1")
    elseif(includedOwner STREQUAL FOLDER)
      continue()
    elseif(NOT includedOwner IN_LIST allowed)
      message(SEND_ERROR "${file}: includes ${included}, but ${LIBRARY} does not depend on the library of ${includedOwner}/")
      math(EXPR problems "${problems} + 1")
    elseif(included MATCHES "(^|/)internal/" AND NOT TESTING)
      message(SEND_ERROR "${file}: includes ${included}, an internal header of the library of ${includedOwner}/")
      math(EXPR problems "${problems} + 1")
    endif()
  endforeach()
endforeach()
if(problems GREATER 0)
  message(FATAL_ERROR "${LIBRARY}: ${problems} include(s) outside what it may use")
endif()
file(WRITE "${STAMP}" "")
