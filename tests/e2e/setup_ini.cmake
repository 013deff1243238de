# Setup.ini read by cepack verify and by the setup's profile calls under Wine,
# side by side, and a UTF-8 package through the real setup. The runs share the
# main prefix (e2e_prefix fixture).
cesetup_add_scenarios(SCRIPT setup_ini_scenarios.py GROUP e2e_setup_ini FIXTURE wine_prefix
                      WORK ${CESETUP_E2E_WORK} TIMEOUT 300)
