# Fault injection under Wine: full and read-only folders, a failing device,
# no RAPI library, a missing application manager, damaged setups. The runs
# use the prefix of run.cmake (fixture wine_prefix) and take its lock. The
# size-limited folders are tmpfs mounts, so those tests need root; elsewhere
# they skip. The limit is five times and more the longest usual test, the
# ten flipped-byte runs of about a minute on a busy machine.
cesetup_add_scenarios(SCRIPT fault_scenarios.py GROUP e2e_fault FIXTURE wine_prefix WORK ${CESETUP_E2E_WORK}
                      TIMEOUT 400)
