# Installs the build into a scratch prefix and imports the package from there:
# the extension must find the prefix's libraries and modules, not the build tree's.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR} COMMAND_ERROR_IS_FATAL ANY
  OUTPUT_QUIET)
set(ENV{PYTHONPATH} ${WORK_DIR}/${PYTHON_DIR})
set(ENV{BREVANE_PLUGIN_PATH} "")
execute_process(COMMAND ${PYTHON} -c [=[
import os, corvane
template = [p for p in corvane.plugins() if p.name == "template"][0]
print(corvane.__file__, os.path.realpath(template.library), corvane.open("template:")[100].picture.shape)
]=] RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "import from the prefix failed: ${status}")
endif()
