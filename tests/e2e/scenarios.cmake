# How the tests that drive Wine (and the checks that read the cross-built
# programs with pefile) are registered. Included by tests/CMakeLists.txt in a
# tree that registers the Wine scenarios.
#
# The scripts run under Debian's interpreter, which has python3-pefile
# (scripts/install-deps.sh installs it); the python3 first on PATH may lack it.
find_program(CESETUP_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(CESETUP_E2E_WORK ${CMAKE_BINARY_DIR}/e2e CACHE PATH "Scratch folder and Wine prefix of the Wine tests")
# The harness is the package python/winharness: every script here finds it
# through PYTHONPATH, and `python3 -m winharness` is its command line.
set(CESETUP_PYTHONPATH PYTHONPATH=${CMAKE_SOURCE_DIR}/python)
set(CESETUP_HARNESS -m winharness)

# cesetup_add_prefix(NAME test FIXTURE fixture WORK dir)
# A Wine prefix under WORK, made by the test NAME (FIXTURES_SETUP FIXTURE) and
# ended by NAME_stop (FIXTURES_CLEANUP FIXTURE); both take the lock FIXTURE.
function(cesetup_add_prefix)
  cmake_parse_arguments(arg "" "NAME;FIXTURE;WORK" "" ${ARGN})
  set(places --out-dir ${CESETUP_OUT_DIR} --work-dir ${arg_WORK})
  add_test(NAME ${arg_NAME} COMMAND ${CESETUP_PYTHON} -B ${CESETUP_HARNESS} ${places} make-prefix)
  add_test(NAME ${arg_NAME}_stop COMMAND ${CESETUP_PYTHON} -B ${CESETUP_HARNESS} ${places} kill-prefix)
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_SETUP ${arg_FIXTURE} TIMEOUT 300)
  set_tests_properties(${arg_NAME}_stop PROPERTIES FIXTURES_CLEANUP ${arg_FIXTURE} TIMEOUT 60)
  set_tests_properties(${arg_NAME} ${arg_NAME}_stop PROPERTIES
    RESOURCE_LOCK ${arg_FIXTURE} SKIP_RETURN_CODE 77 LABELS wine ENVIRONMENT ${CESETUP_PYTHONPATH})
endfunction()

# cesetup_add_wine_program(NAME test PROGRAM exe FIXTURE fixture WORK dir TIMEOUT s)
# A cross-built console program of ours run in the prefix of FIXTURE (under
# WORK) on a display of its own; its exit code is the result.
function(cesetup_add_wine_program)
  cmake_parse_arguments(arg "" "NAME;PROGRAM;FIXTURE;WORK;TIMEOUT" "" ${ARGN})
  add_test(NAME ${arg_NAME}
           COMMAND ${CESETUP_PYTHON} -B ${CESETUP_HARNESS} --out-dir ${CESETUP_OUT_DIR} --work-dir ${arg_WORK}
                   wine-run ${CESETUP_OUT_DIR}/win32/${arg_PROGRAM})
  set_tests_properties(${arg_NAME} PROPERTIES
    FIXTURES_REQUIRED ${arg_FIXTURE} RESOURCE_LOCK ${arg_FIXTURE}
    SKIP_RETURN_CODE 77 TIMEOUT ${arg_TIMEOUT} LABELS wine ENVIRONMENT ${CESETUP_PYTHONPATH})
endfunction()

# cesetup_add_scenarios(SCRIPT file GROUP prefix WORK dir TIMEOUT s [CLASS name]
#                       [FIXTURE fixture] [LOCK lock] [LABELS ...] [ENVIRONMENT ...])
# One test GROUP_<method without test_> for every scenario the script lists
# (`SCRIPT --list`, asked when the tree is configured; a change to the script
# configures it again), or for those of CLASS alone. Each runs the script on
# its one scenario with the build output and WORK as its places, requires
# FIXTURE, takes LOCK (default: FIXTURE) and counts as skipped when it says
# "skipped". LABELS default to wine.
function(cesetup_add_scenarios)
  cmake_parse_arguments(arg "" "SCRIPT;GROUP;WORK;TIMEOUT;CLASS;FIXTURE;LOCK" "LABELS;ENVIRONMENT" ${ARGN})
  get_filename_component(script ${arg_SCRIPT} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${CESETUP_PYTHONPATH} ${CESETUP_PYTHON} -B ${script} --list
                  RESULT_VARIABLE code OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${script} --list failed (${code}):\n${errors}")
  endif()
  if(NOT arg_LABELS)
    set(arg_LABELS wine)
  endif()
  if(NOT arg_LOCK)
    set(arg_LOCK ${arg_FIXTURE})
  endif()
  string(REGEX MATCHALL "[^\n]+" ids "${listed}")
  set(tests)
  foreach(id IN LISTS ids)
    if(NOT id MATCHES "^([A-Za-z0-9_]+)\\.test_([A-Za-z0-9_]+)$")
      message(FATAL_ERROR "${script} --list: not a scenario id: ${id}")
    endif()
    if(arg_CLASS AND NOT CMAKE_MATCH_1 STREQUAL arg_CLASS)
      continue()
    endif()
    set(name ${arg_GROUP}_${CMAKE_MATCH_2})
    add_test(NAME ${name}
             COMMAND ${CESETUP_PYTHON} -B ${script} --out-dir ${CESETUP_OUT_DIR} --work-dir ${arg_WORK} ${id})
    list(APPEND tests ${name})
  endforeach()
  if(NOT tests)
    message(FATAL_ERROR "${script} lists no scenarios of ${arg_CLASS}")
  endif()
  set_tests_properties(${tests} PROPERTIES
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT ${arg_TIMEOUT} LABELS "${arg_LABELS}")
  if(arg_FIXTURE)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED ${arg_FIXTURE})
  endif()
  if(arg_LOCK)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK ${arg_LOCK})
  endif()
  set(env ${CESETUP_PYTHONPATH} ${arg_ENVIRONMENT})
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${env}")
endfunction()
