# Installs the build into a scratch prefix, checks that the README shows the
# app of tests/install/app as it is, then builds that app against the prefix
# with CMake and with pkg-config and runs both on a sound file sox made.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} COMMAND_ERROR_IS_FATAL ANY
  OUTPUT_QUIET)

foreach(installed share/man/man1/corvane.1 share/bash-completion/completions/corvane bin/corvane)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install lacks ${installed}")
  endif()
endforeach()

# Only public headers: the framework's registry, module index and library
# image stay inside, and every header installed finds what it includes among
# the installed ones, so an application can include each of them.
foreach(internal brevane/registry.hpp brevane/module_index.hpp brevane/library_image.hpp brevane/module.hpp)
  if(EXISTS ${prefix}/include/${internal})
    message(FATAL_ERROR "the install holds the internal header ${internal}")
  endif()
endforeach()
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/*.hpp)
set(all_headers "")
foreach(header ${installed_headers})
  file(STRINGS ${prefix}/include/${header} includes REGEX "^#include [<\"](brevane|tessane|corvane)/")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include [<\"]([^>\"]+)[>\"].*" "\\1" included "${line}")
    if(NOT EXISTS ${prefix}/include/${included})
      message(FATAL_ERROR "the installed ${header} includes ${included}, which is not installed")
    endif()
  endforeach()
  string(APPEND all_headers "#include <${header}>\n")
endforeach()
file(WRITE ${WORK_DIR}/all_headers.cpp "${all_headers}")
execute_process(COMMAND c++ -std=c++17 -fsyntax-only -I${prefix}/include ${WORK_DIR}/all_headers.cpp
  COMMAND_ERROR_IS_FATAL ANY)

file(READ ${README} readme)
foreach(file app.cpp CMakeLists.txt)
  file(READ ${APP_DIR}/${file} text)
  string(FIND "${readme}" "${text}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "README.md does not show tests/install/app/${file} as it is")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${APP_DIR} -B ${WORK_DIR}/cmake-build -DCMAKE_PREFIX_PATH=${prefix}
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)

# pkg-config, as a Makefile would use it; the prefix is no system one, so the
# app carries its own RPATH.
file(GLOB_RECURSE pc_file ${prefix}/*/corvane.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND pkg-config --cflags --libs corvane OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND pkg-config --variable=libdir corvane OUTPUT_VARIABLE libdir
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND c++ -std=c++17 ${APP_DIR}/app.cpp -o ${WORK_DIR}/app-pkg-config ${flags}
  -Wl,-rpath,${libdir} COMMAND_ERROR_IS_FATAL ANY)

# Both apps find the installed modules with no environment variable set.
set(ENV{BREVANE_PLUGIN_PATH} "")
execute_process(COMMAND sox -r 8000 -n -r 8000 -c 1 -b 16 ${WORK_DIR}/in.wav synth 0.3 sine 440 vol 0.5
  COMMAND_ERROR_IS_FATAL ANY)
foreach(app cmake-build/app app-pkg-config)
  execute_process(COMMAND ${WORK_DIR}/${app} ${WORK_DIR}/in.wav ${WORK_DIR}/out.flac
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  execute_process(COMMAND soxi -s ${WORK_DIR}/out.flac OUTPUT_VARIABLE samples OUTPUT_STRIP_TRAILING_WHITESPACE)
  message("${app}: ${output}${errors}out.flac has ${samples} samples")
  if(NOT status EQUAL 0 OR NOT samples EQUAL 2400)
    message(FATAL_ERROR "${app} failed: ${status}")
  endif()
  file(REMOVE ${WORK_DIR}/out.flac)
  # The null check: a URI no plug-in serves gives the library's reason.
  execute_process(COMMAND ${WORK_DIR}/${app} nosuch: ${WORK_DIR}/out.flac RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 1 OR NOT errors MATCHES "^app: no module accepts 'nosuch:' for input\n$")
    message(FATAL_ERROR "${app} on nosuch: answered ${status}: ${errors}")
  endif()
endforeach()
