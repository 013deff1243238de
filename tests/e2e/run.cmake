# The setup's run under Wine, from start to the welcome dialog. The tests use
# the cross-built programs in ${CESETUP_OUT_DIR}/win32 (`make test` builds
# them first) and one Wine prefix under the build folder, made once per test
# run by the e2e_prefix fixture. They share the prefix, so they run one at a
# time (RESOURCE_LOCK).
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(CESETUP_E2E_WORK ${CMAKE_BINARY_DIR}/e2e CACHE PATH "Scratch folder and Wine prefix of the Wine tests")
set(e2e_dir ${CMAKE_CURRENT_SOURCE_DIR})
set(e2e_env "CESETUP_OUT_DIR=${CESETUP_OUT_DIR}" "CESETUP_E2E_WORK=${CESETUP_E2E_WORK}")

add_test(NAME e2e_prefix COMMAND ${Python3_EXECUTABLE} ${e2e_dir}/harness.py make-prefix)
set_tests_properties(e2e_prefix PROPERTIES
  FIXTURES_SETUP wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${e2e_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 300)
add_test(NAME e2e_prefix_stop COMMAND ${Python3_EXECUTABLE} ${e2e_dir}/harness.py kill-prefix)
set_tests_properties(e2e_prefix_stop PROPERTIES
  FIXTURES_CLEANUP wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${e2e_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 60)

foreach(scenario
    no_device connection_refused device_connected empty_data_file appinfo_defaults
    long_values_are_cut version_cut_in_welcome_text machine_out_of_range temp_dir_unusable
    device_rejects_file device_fails_mid_copy
    second_run_overwrites long_temp_dir rapi_only_from_system_directory rapi_without_its_exports)
  add_test(NAME e2e_run_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${e2e_dir}/run_scenarios.py RunScenarios.test_${scenario})
  set_tests_properties(e2e_run_${scenario} PROPERTIES
    FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${e2e_env}"
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 120)
endforeach()
