# The welcome dialog and the hand-off to the application manager under Wine,
# the dialog procedure's own checks (tests/ui/welcome_dialog_test_win32.cpp),
# and a check of the resources compiled into setup.exe. These scenarios
# rewrite the App Paths entry of the prefix, so they get a prefix of their own
# (made once per test run by the handoff_prefix fixture) and run one at a time
# among themselves; they can run beside the other Wine tests.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(handoff_dir ${CMAKE_CURRENT_SOURCE_DIR})
set(handoff_env "CESETUP_OUT_DIR=${CESETUP_OUT_DIR}" "CESETUP_E2E_WORK=${CMAKE_BINARY_DIR}/e2e-handoff")

add_test(NAME e2e_welcome_resources
         COMMAND ${Python3_EXECUTABLE} ${handoff_dir}/setup_resources.py ${CESETUP_OUT_DIR}/win32/setup.exe)

add_test(NAME e2e_handoff_prefix COMMAND ${Python3_EXECUTABLE} ${handoff_dir}/harness.py make-prefix)
set_tests_properties(e2e_handoff_prefix PROPERTIES
  FIXTURES_SETUP handoff_prefix RESOURCE_LOCK handoff_prefix ENVIRONMENT "${handoff_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 300)
add_test(NAME e2e_handoff_prefix_stop COMMAND ${Python3_EXECUTABLE} ${handoff_dir}/harness.py kill-prefix)
set_tests_properties(e2e_handoff_prefix_stop PROPERTIES
  FIXTURES_CLEANUP handoff_prefix RESOURCE_LOCK handoff_prefix ENVIRONMENT "${handoff_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 60)

# The dialog procedure against real windows: a cross-built console program.
add_test(NAME e2e_welcome_dialog_procedure
         COMMAND ${Python3_EXECUTABLE} ${handoff_dir}/run_win32_test.py welcome_dialog_test.exe)
set_tests_properties(e2e_welcome_dialog_procedure PROPERTIES
  FIXTURES_REQUIRED handoff_prefix RESOURCE_LOCK handoff_prefix ENVIRONMENT "${handoff_env}"
  SKIP_RETURN_CODE 77 TIMEOUT 180)

foreach(scenario
    agree_pocket_pc agree_ipaq_stages_arm_alone agree_four_cabs_in_order_under_stored_names
    windows_98_stages_beside_the_manager quoted_app_paths_value_is_not_quoted_again
    windows_98_with_a_quoted_app_paths_value temp_dir_of_240_characters_stages_and_starts
    progress_windows_of_the_hand_off_are_owned_by_the_dialog name_only_package_hands_off
    enter_acts_as_i_agree no_app_paths_key app_paths_key_without_default_value
    package_missing_one_cab start_that_fails app_paths_value_that_gives_no_program_is_refused
    decline_escape_and_close_box_stage_nothing
    dialog_texts_place_and_logo missing_or_damaged_logo_shows_none)
  add_test(NAME e2e_handoff_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${handoff_dir}/handoff_scenarios.py HandOffScenarios.test_${scenario})
  set_tests_properties(e2e_handoff_${scenario} PROPERTIES
    FIXTURES_REQUIRED handoff_prefix RESOURCE_LOCK handoff_prefix ENVIRONMENT "${handoff_env}"
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 180)
endforeach()
