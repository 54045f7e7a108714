# SPDX-License-Identifier: MIT
# The Windows resources of the program's executables, the window's and the console flasher's alike:
# the icon, the version information that Explorer and the file's properties show, and the
# application manifest that Windows reads before it starts the executable. The executable's PE
# header asks for Windows 10 (subsystem version 10.0), as its manifest does.
#   halvorn_windows_resources(TARGET ASSEMBLY-NAME DESCRIPTION)
include_guard(GLOBAL)
function(halvorn_windows_resources target assembly description)
  set(HALVORN_EXE_NAME ${target})
  set(HALVORN_EXE_ASSEMBLY ${assembly})
  set(HALVORN_EXE_DESCRIPTION ${description})
  # The copyright line of the version information: the one LICENSE gives.
  get_filename_component(license ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../LICENSE ABSOLUTE)
  file(STRINGS ${license} HALVORN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  if(NOT HALVORN_COPYRIGHT)
    message(FATAL_ERROR "${license} holds no copyright line")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license})
  set(HALVORN_ICON ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/halvorn.ico)
  set(HALVORN_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/halvorn.manifest.in ${HALVORN_MANIFEST} @ONLY)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/halvorn.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${HALVORN_MANIFEST})
  target_link_options(${target} PRIVATE -Wl,--major-subsystem-version,10,--minor-subsystem-version,0)
endfunction()
