# The Windows resources of the program's executables, the window's and the console flasher's alike:
# the icon, the version information that Explorer and the file's properties show, and the
# application manifest that Windows reads before it starts the executable.
#   halvorn_windows_resources(TARGET ASSEMBLY-NAME DESCRIPTION)
include_guard(GLOBAL)
function(halvorn_windows_resources target assembly description)
  set(HALVORN_EXE_NAME ${target})
  set(HALVORN_EXE_ASSEMBLY ${assembly})
  set(HALVORN_EXE_DESCRIPTION ${description})
  set(HALVORN_ICON ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/halvorn.ico)
  set(HALVORN_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/halvorn.manifest.in ${HALVORN_MANIFEST} @ONLY)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/halvorn.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${HALVORN_MANIFEST})
endfunction()
