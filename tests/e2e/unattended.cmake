# The setup's switches under Wine: /quiet, /passive, /log, the usage, bad
# command lines and the exit code of every cause. These scenarios rewrite the
# App Paths entry of the prefix, so they get a prefix of their own (the
# unattended_prefix fixture) and run one at a time among themselves; they can
# run beside the other Wine tests.
set(unattended_work ${CMAKE_BINARY_DIR}/e2e-unattended)
cesetup_add_prefix(NAME e2e_unattended_prefix FIXTURE unattended_prefix WORK ${unattended_work})
cesetup_add_scenarios(SCRIPT unattended_scenarios.py GROUP e2e_unattended FIXTURE unattended_prefix
                      WORK ${unattended_work} TIMEOUT 900)
