# SPDX-License-Identifier: MIT
# Sourced by the scripts that configure a CMake build (not run on its own). HALVORN_CMAKE_ARGS
# holds more arguments for CMake, split as a shell splits words: at blanks, and an argument that
# holds a blank is quoted, e.g.
#   HALVORN_CMAKE_ARGS="-DCMAKE_COMPILE_WARNING_AS_ERROR=ON '-DCMAKE_CXX_FLAGS=-O1 -g'"
# xargs splits them (single and double quotes and backslashes as the shell reads them; nothing is
# expanded or run). Afterwards the array cmake_args holds them:
#   . scripts/cmake-args.sh
#   cmake -S . -B build "${cmake_args[@]}"
cmake_args=()
if [ -n "${HALVORN_CMAKE_ARGS:-}" ]; then
  mapfile -d '' -t cmake_args < <(xargs printf '%s\0' <<<"$HALVORN_CMAKE_ARGS")
  wait $! || {
    echo "HALVORN_CMAKE_ARGS could not be split into arguments (a quote not closed?): $HALVORN_CMAKE_ARGS" >&2
    exit 2
  }
fi
