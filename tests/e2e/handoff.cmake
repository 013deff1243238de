# The welcome dialog and the hand-off to the application manager under Wine,
# the dialog procedure's own checks (tests/ui/welcome_dialog_test_win32.cpp),
# and a check of the resources compiled into setup.exe. These scenarios
# rewrite the App Paths entry of the prefix, so they get a prefix of their own
# (made once per test run by the handoff_prefix fixture) and run one at a time
# among themselves; they can run beside the other Wine tests.
set(handoff_work ${CMAKE_BINARY_DIR}/e2e-handoff)

add_test(NAME e2e_welcome_resources
         COMMAND ${CESETUP_PYTHON} -B ${CMAKE_CURRENT_SOURCE_DIR}/setup_resources.py
                 ${CESETUP_OUT_DIR}/win32/setup.exe)

cesetup_add_prefix(NAME e2e_handoff_prefix FIXTURE handoff_prefix WORK ${handoff_work})

# The dialog procedure against real windows: a cross-built console program.
cesetup_add_wine_program(NAME e2e_welcome_dialog_procedure PROGRAM welcome_dialog_test.exe
                         FIXTURE handoff_prefix WORK ${handoff_work} TIMEOUT 180)

cesetup_add_scenarios(SCRIPT handoff_scenarios.py GROUP e2e_handoff FIXTURE handoff_prefix
                      WORK ${handoff_work} TIMEOUT 180)
