# The setup against damage and half-done work: setups damaged in transit
# (seeded, several copies side by side), a device failing at each call of
# the copy over a good earlier copy, a CAB value naming another run's
# folder, unusable temporary folders and values too long for their fields.
# The runs use the prefix of run.cmake (fixture wine_prefix) and take its
# lock; the read-only and full temporary folders are tmpfs mounts (root).
cesetup_add_scenarios(SCRIPT integrity_scenarios.py GROUP e2e_integrity FIXTURE wine_prefix
                      WORK ${CESETUP_E2E_WORK} TIMEOUT 600)
