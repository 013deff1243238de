# Fault injection under Wine: full and read-only folders, a failing device,
# no RAPI library, a missing application manager, damaged setups. The runs
# use the prefix of run.cmake (fixture wine_prefix) and take its lock. The
# size-limited folders are tmpfs mounts, so those tests need root; elsewhere
# they skip.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

if(NOT DEFINED CESETUP_E2E_WORK)
  set(CESETUP_E2E_WORK ${CMAKE_BINARY_DIR}/e2e CACHE PATH "Scratch folder and Wine prefix of the Wine tests")
endif()
set(faults_env "CESETUP_OUT_DIR=${CESETUP_OUT_DIR}" "CESETUP_E2E_WORK=${CESETUP_E2E_WORK}")

foreach(scenario
    temp_full_during_extraction temp_full_during_handoff device_full_during_push
    read_only_staging device_rejects_or_breaks_off_the_copy rapi_library_absent
    app_manager_path_names_missing_program truncated_setup flipped_payload_bytes)
  add_test(NAME e2e_fault_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/fault_scenarios.py
                   FaultScenarios.test_${scenario})
  set_tests_properties(e2e_fault_${scenario} PROPERTIES
    FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${faults_env}"
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 240)
endforeach()
