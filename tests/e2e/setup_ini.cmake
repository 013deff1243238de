# Setup.ini read by cepack verify and by the setup's profile calls under Wine,
# side by side, and a UTF-8 package through the real setup. The runs share the
# main prefix (e2e_prefix fixture).
find_package(Python3 COMPONENTS Interpreter REQUIRED)

foreach(scenario
    profile_rules_agree the_old_disagreements_now_agree_with_the_setup utf8_package_shows_its_umlauts)
  add_test(NAME e2e_setup_ini_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/setup_ini_scenarios.py
                   SetupIniScenarios.test_${scenario})
  set_tests_properties(e2e_setup_ini_${scenario} PROPERTIES
    FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${e2e_env}"
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 300)
endforeach()
