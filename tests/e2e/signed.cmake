# A signed setup: packed, signed with a throwaway certificate, checked by
# osslsigncode and `cepack verify`, then run to its end under Wine beside the
# unsigned build of the same package. The runs register the application
# manager stand-in under App Paths, so they get a prefix of their own (made
# once per test run by the signed_prefix fixture) and run one at a time
# among themselves. The signature checks need no Wine and no prefix.
set(signed_work ${CMAKE_BINARY_DIR}/e2e-signed)
cesetup_add_prefix(NAME e2e_signed_prefix FIXTURE signed_prefix WORK ${signed_work})
cesetup_add_scenarios(SCRIPT signed_scenarios.py CLASS SignedSetupScenarios GROUP e2e_signed
                      WORK ${signed_work} TIMEOUT 120)
cesetup_add_scenarios(SCRIPT signed_scenarios.py CLASS SignedSetupRuns GROUP e2e_signed
                      FIXTURE signed_prefix WORK ${signed_work} TIMEOUT 180)
