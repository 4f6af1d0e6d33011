# brevane_add_module(<name> TYPE <corvane|tessane> ROLES <role>... [ACCEPTS <pattern>...]
#                    [READS <pattern>...] [WRITES <pattern>...] [MAGIC <signature>...]
#                    [MERIT <n>] [PARAMETERS <role.name=TYPE SPEC DEFAULT : help>...]
#                    SOURCES <file>... [LIBRARIES <target>...])
#
# Builds a plug-in module and writes its manifest beside it, in the build tree's
# module directory and in the install tree's. ACCEPTS holds for every role,
# READS for input only and WRITES for output only; MAGIC lists the signatures
# ("0:89504e47") its input recognises files by. PARAMETERS is the module's one
# table of query parameters, each "input.fps=int 1..1000 25 : frames per
# second" (src/brevane/parameters.hpp): the framework checks every URI against
# it, and corvane plugins, corvane help and the manual list it. The
# manifest's abi is the framework's own, read from the header that defines it.

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../src/brevane/module_entry.hpp brevane_abi_line
  REGEX "^#define BREVANE_ABI_VERSION [0-9]+$")
string(REGEX REPLACE "^#define BREVANE_ABI_VERSION ([0-9]+)$" "\\1" BREVANE_ABI_VERSION "${brevane_abi_line}")
if(NOT BREVANE_ABI_VERSION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no '#define BREVANE_ABI_VERSION <n>' line in src/brevane/module_entry.hpp")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/brevane/module_entry.hpp)

function(brevane_add_module name)
  cmake_parse_arguments(MOD "" "TYPE;MERIT" "ROLES;ACCEPTS;READS;WRITES;MAGIC;PARAMETERS;SOURCES;LIBRARIES" ${ARGN})
  if(NOT MOD_MERIT)
    set(MOD_MERIT 100)
  endif()
  add_library(${name} MODULE ${MOD_SOURCES})
  target_link_libraries(${name} PRIVATE ${MOD_LIBRARIES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CORVANE_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN/..")
  # A module must not leave symbols unresolved until it is loaded.
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  list(JOIN MOD_ROLES " " roles)
  set(content "# ${name} module\nlibrary = $<TARGET_FILE_NAME:${name}>\ntype = ${MOD_TYPE}\nroles = ${roles}\n")
  foreach(key accepts reads writes magic)
    string(TOUPPER ${key} list_name)
    if(MOD_${list_name})
      list(JOIN MOD_${list_name} " " values)
      string(APPEND content "${key} = ${values}\n")
    endif()
  endforeach()
  foreach(parameter ${MOD_PARAMETERS})
    string(FIND "${parameter}" "=" equals)
    if(equals LESS 1)
      message(FATAL_ERROR "${name}: a parameter is role.name=TYPE SPEC DEFAULT : help, not '${parameter}'")
    endif()
    string(SUBSTRING "${parameter}" 0 ${equals} key)
    math(EXPR after "${equals} + 1")
    string(SUBSTRING "${parameter}" ${after} -1 value)
    string(APPEND content "${key} = ${value}\n")
  endforeach()
  string(APPEND content "merit = ${MOD_MERIT}\nabi = ${BREVANE_ABI_VERSION}\n")
  # What the image modules read and write, for the media module of pictures.
  if(MOD_TYPE STREQUAL "tessane")
    if("input" IN_LIST MOD_ROLES)
      set_property(GLOBAL APPEND PROPERTY BREVANE_TESSANE_READS ${MOD_ACCEPTS} ${MOD_READS})
      set_property(GLOBAL APPEND PROPERTY BREVANE_TESSANE_MAGIC ${MOD_MAGIC})
    endif()
    if("output" IN_LIST MOD_ROLES)
      set_property(GLOBAL APPEND PROPERTY BREVANE_TESSANE_WRITES ${MOD_ACCEPTS} ${MOD_WRITES})
    endif()
  endif()
  file(GENERATE OUTPUT ${CORVANE_MODULE_DIR}/${name}.brevane CONTENT "${content}")
  install(TARGETS ${name} LIBRARY DESTINATION ${CORVANE_INSTALL_MODULE_DIR})
  install(FILES ${CORVANE_MODULE_DIR}/${name}.brevane DESTINATION ${CORVANE_INSTALL_MODULE_DIR})
endfunction()

# brevane_signatures(<out-var> EXTENSIONS <.ext>... TABLE <.ext=signature>...)
#
# The signatures of the TABLE whose extension is among EXTENSIONS: a module
# declares content signatures only for the formats it reads in this build.
function(brevane_signatures out)
  cmake_parse_arguments(SIG "" "" "EXTENSIONS;TABLE" ${ARGN})
  set(found)
  foreach(entry ${SIG_TABLE})
    string(FIND "${entry}" "=" equals)
    string(SUBSTRING "${entry}" 0 ${equals} extension)
    math(EXPR after "${equals} + 1")
    string(SUBSTRING "${entry}" ${after} -1 signature)
    if(extension IN_LIST SIG_EXTENSIONS)
      list(APPEND found ${signature})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
