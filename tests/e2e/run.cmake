# The setup's run under Wine, from start to the welcome dialog. The tests use
# the cross-built programs in ${CESETUP_OUT_DIR}/win32 (`make test` builds
# them first) and one Wine prefix under the build folder, made once per test
# run by the e2e_prefix fixture. They share the prefix, so they run one at a
# time (RESOURCE_LOCK).
cesetup_add_prefix(NAME e2e_prefix FIXTURE wine_prefix WORK ${CESETUP_E2E_WORK})
cesetup_add_scenarios(SCRIPT run_scenarios.py GROUP e2e_run FIXTURE wine_prefix WORK ${CESETUP_E2E_WORK}
                      TIMEOUT 120)
