# The setup against packages and machines that would make it harm the device
# or the PC (damaged or missing data files, paths and device names in
# Setup.ini, two setups at once, large Setup.ini files, no device, a folder
# the ANSI code page cannot spell, an archive after a certificate table). The
# runs use the prefix of run.cmake (fixture wine_prefix) and take its lock.
cesetup_add_scenarios(SCRIPT safety_scenarios.py GROUP e2e_safety FIXTURE wine_prefix WORK ${CESETUP_E2E_WORK}
                      TIMEOUT 400)

# The device emulator keeps every device path below its device folder.
cesetup_add_wine_program(NAME e2e_safety_emulator_keeps_device_paths_inside PROGRAM rapi_emulator_test.exe
                         FIXTURE wine_prefix WORK ${CESETUP_E2E_WORK} TIMEOUT 180)
