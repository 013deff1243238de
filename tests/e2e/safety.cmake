# The setup against packages and machines that would make it harm the device
# or the PC (damaged or missing data files, paths and device names in
# Setup.ini, two setups at once, large Setup.ini files, no device, a folder
# the ANSI code page cannot spell, an archive after a certificate table). The
# runs use the prefix of run.cmake (fixture wine_prefix) and take its lock.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

if(NOT DEFINED CESETUP_E2E_WORK)
  set(CESETUP_E2E_WORK ${CMAKE_BINARY_DIR}/e2e CACHE PATH "Scratch folder and Wine prefix of the Wine tests")
endif()
set(safety_env "CESETUP_OUT_DIR=${CESETUP_OUT_DIR}" "CESETUP_E2E_WORK=${CESETUP_E2E_WORK}")

foreach(scenario
    damaged_or_missing_data_file_keeps_the_device_copy data_file_values_that_are_not_plain_names
    cab_values_that_are_not_plain_names two_setups_at_once
    large_setup_ini_and_many_records_reach_the_dialog progress_window_while_no_device_answers
    setup_in_a_folder_the_code_page_cannot_spell archive_after_the_certificate_table_is_not_the_payload)
  add_test(NAME e2e_safety_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/safety_scenarios.py
                   SafetyScenarios.test_${scenario})
  set_tests_properties(e2e_safety_${scenario} PROPERTIES
    FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${safety_env}"
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 400)
endforeach()

# The device emulator keeps every device path below its device folder.
add_test(NAME e2e_safety_emulator_keeps_device_paths_inside
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_win32_test.py rapi_emulator_test.exe)
set_tests_properties(e2e_safety_emulator_keeps_device_paths_inside PROPERTIES
  FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${safety_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 180)
