# The example package of examples/ keeps verifying: it is assembled afresh
# (scripts/demo.py --assemble, with gcab making its cabinets), packed with
# `cepack build` and checked with `cepack verify`, which must find nothing at
# all, not even a warning. pefile (python3-pefile, under Debian's own
# python3) then checks the PE checksum that the build writes over the whole
# file, the payload included.
#
# Included from the CMake tree, this file registers the test; run with
# `cmake -P`, it is the test.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  find_program(CESETUP_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  add_test(NAME cepack_example_package_verifies
           COMMAND ${CMAKE_COMMAND}
                   -DPYTHON=${Python3_EXECUTABLE}
                   -DDEBIAN_PYTHON=${CESETUP_DEBIAN_PYTHON}
                   -DCEPACK=$<TARGET_FILE:cepack>
                   -DSTUB=${CESETUP_OUT_DIR}/win32/setup.exe
                   -DREPO=${CMAKE_SOURCE_DIR}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/example-package
                   -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(cepack_example_package_verifies PROPERTIES
    SKIP_REGULAR_EXPRESSION "skipped: " TIMEOUT 120 LABELS unit)
  return()
endif()

find_program(GCAB gcab)
if(NOT GCAB)
  message("skipped: gcab is not installed")
  return()
endif()
# The setup program itself only pads the front of the archive; without the
# cross build there is nothing the user could run.
if(NOT EXISTS "${STUB}")
  message("skipped: no cross-built setup program at ${STUB}")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${what} failed (exit ${code})")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step("assembling the example package"
         ${CMAKE_COMMAND} -E env PYTHONPATH=${REPO}/python
         ${PYTHON} -B ${REPO}/scripts/demo.py --assemble ${WORK}/package)
run_step("cepack build" ${CEPACK} build ${WORK}/package -o ${WORK}/setup.exe --stub ${STUB})
if(step_output MATCHES "warning")
  message(FATAL_ERROR "cepack build warned about the example package")
endif()
run_step("cepack verify" ${CEPACK} verify ${WORK}/setup.exe)
if(NOT step_output MATCHES "result: 0 problems, 0 warnings")
  message(FATAL_ERROR "cepack verify has findings on the example package")
endif()
run_step("pefile's checksum"
         ${DEBIAN_PYTHON} -c "import pefile, sys; sys.exit(0 if pefile.PE(sys.argv[1]).verify_checksum() else 1)"
         ${WORK}/setup.exe)
