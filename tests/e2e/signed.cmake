# A signed setup: packed, signed with a throwaway certificate, checked by
# osslsigncode and `cepack verify`, then run to its end under Wine beside the
# unsigned build of the same package. The runs register the application
# manager stand-in under App Paths, so they get a prefix of their own (made
# once per test run by the signed_prefix fixture) and run one at a time among
# themselves. The signature checks need no Wine and no prefix.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(signed_script ${CMAKE_CURRENT_SOURCE_DIR}/signed_scenarios.py)
set(signed_env "CESETUP_OUT_DIR=${CESETUP_OUT_DIR}" "CESETUP_E2E_WORK=${CMAKE_BINARY_DIR}/e2e-signed")

add_test(NAME e2e_signed_prefix COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/harness.py make-prefix)
set_tests_properties(e2e_signed_prefix PROPERTIES
  FIXTURES_SETUP signed_prefix RESOURCE_LOCK signed_prefix ENVIRONMENT "${signed_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 300)
add_test(NAME e2e_signed_prefix_stop COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/harness.py kill-prefix)
set_tests_properties(e2e_signed_prefix_stop PROPERTIES
  FIXTURES_CLEANUP signed_prefix RESOURCE_LOCK signed_prefix ENVIRONMENT "${signed_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 60)

foreach(scenario
    signature_is_accepted_and_leaves_the_archive_in_place
    signed_and_unsigned_builds_extract_the_same_bytes)
  add_test(NAME e2e_signed_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${signed_script} SignedSetupScenarios.test_${scenario})
  set_tests_properties(e2e_signed_${scenario} PROPERTIES
    ENVIRONMENT "${signed_env}" SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 120)
endforeach()

foreach(scenario signed_setup_runs_its_whole_course unsigned_build_runs_the_same_course)
  add_test(NAME e2e_signed_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${signed_script} SignedSetupScenarios.test_${scenario})
  set_tests_properties(e2e_signed_${scenario} PROPERTIES
    FIXTURES_REQUIRED signed_prefix RESOURCE_LOCK signed_prefix ENVIRONMENT "${signed_env}"
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 180)
endforeach()
