# SPDX-License-Identifier: MIT
# Install-time script: copies into the package the DLLs its executables and plugins import,
# directly or through one another, that are found in DLL_DIR (Qt's DLLs and the MinGW runtime).
# Windows' own DLLs are not there and stay out. DLL names are matched without regard to case, as
# Windows does (CMake's own resolver compares them case-sensitively on a Linux host).
#   -DOBJDUMP=... -DDLL_DIR=... -DPACKAGE=<the package folder>
cmake_minimum_required(VERSION 3.22)
file(GLOB candidates "${DLL_DIR}/*.dll")
foreach(candidate IN LISTS candidates)
  get_filename_component(name "${candidate}" NAME)
  string(TOLOWER "${name}" key)
  set("available_${key}" "${candidate}")
endforeach()

file(GLOB_RECURSE queue "${PACKAGE}/*.exe" "${PACKAGE}/*.dll")
set(bundled "")
while(queue)
  list(POP_FRONT queue binary)
  execute_process(COMMAND "${OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" name "${import}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(DEFINED "available_${key}" AND NOT key IN_LIST bundled)
      list(APPEND bundled "${key}")
      set(source "${available_${key}}")
      file(INSTALL "${source}" DESTINATION "${PACKAGE}")
      get_filename_component(file_name "${source}" NAME)
      list(APPEND queue "${PACKAGE}/${file_name}")
    endif()
  endforeach()
endwhile()
