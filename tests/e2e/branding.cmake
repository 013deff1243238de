# The publisher's branded setup under Wine: the welcome dialog's texts, the
# icon and version information as independent readers see them, and
# cepack.exe's bytes. The runs share the main prefix (e2e_prefix fixture).
cesetup_add_scenarios(SCRIPT branding_scenarios.py GROUP e2e_branding FIXTURE wine_prefix
                      WORK ${CESETUP_E2E_WORK} TIMEOUT 180)
