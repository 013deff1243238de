# The setup in the user's language: one package of German, French and Polish
# texts run under Wine in those locales and with /lang. A run in another
# locale rewrites the prefix's international settings, so these scenarios
# get a prefix of their own (texts_prefix) and can run beside the others.
set(texts_work ${CMAKE_BINARY_DIR}/e2e-texts)
cesetup_add_prefix(NAME e2e_texts_prefix FIXTURE texts_prefix WORK ${texts_work})
cesetup_add_scenarios(SCRIPT texts_scenarios.py GROUP e2e_texts FIXTURE texts_prefix
                      WORK ${texts_work} TIMEOUT 240)
