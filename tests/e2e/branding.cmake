# The publisher's branded setup under Wine: the welcome dialog's texts, the
# icon and version information as independent readers see them, and
# cepack.exe's bytes. The runs share the main prefix (e2e_prefix fixture).
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(branding_script ${CMAKE_CURRENT_SOURCE_DIR}/branding_scenarios.py)
foreach(scenario
    build_and_verify_say_nothing welcome_dialog_shows_the_publishers_texts
    independent_readers_agree_on_icon_and_version cepack_exe_under_wine_writes_the_same_bytes)
  add_test(NAME e2e_branding_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${branding_script} BrandingScenarios.test_${scenario})
  set_tests_properties(e2e_branding_${scenario} PROPERTIES
    FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix ENVIRONMENT "${e2e_env}"
    SKIP_REGULAR_EXPRESSION "skipped" TIMEOUT 180)
endforeach()
