# SPDX-License-Identifier: MIT
# Run by CPack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS):
# names the packages of the shared libraries that the programs and the
# transport module link, as dpkg-shlibdeps finds them, in the package's
# Depends, before the packages named in CPACK_DEBIAN_PACKAGE_DEPENDS.
#
# CPack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS would do the same, but its scan
# of the staged files also takes any shared object one folder below /usr/lib
# for a library in the library path, and then adds ldconfig calls to postinst
# and postrm. The transport module sits in the program's private folder
# /usr/lib/orvalis, where the dynamic linker never looks.

file(GLOB_RECURSE _staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(_elf_files)
foreach(_file IN LISTS _staged)
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    list(APPEND _elf_files "${_file}")
  endif()
endforeach()
if(NOT _elf_files)
  message(FATAL_ERROR "deb-depends: no program found under ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps wants to run in a source package: an empty debian/control
# beside the staged tree is enough.
set(_work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${_work}")
file(WRITE "${_work}/debian/control" "")
execute_process(
  COMMAND dpkg-shlibdeps -O ${_elf_files}
  WORKING_DIRECTORY "${_work}"
  RESULT_VARIABLE _result
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _errors
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${_work}")
if(NOT _result EQUAL 0 OR NOT _output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "deb-depends: dpkg-shlibdeps failed (${_result}):\n${_errors}")
endif()

if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
