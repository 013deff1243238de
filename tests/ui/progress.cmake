# The progress window's placement and bar arithmetic.
add_executable(progress_layout_test progress_layout_test.cpp)
target_link_libraries(progress_layout_test PRIVATE ui_core GTest::gtest_main)
gtest_discover_tests(progress_layout_test PROPERTIES LABELS unit)

# The tests below use the cross-built programs, so only a tree that
# registers the Wine scenarios runs them.
if(CESETUP_E2E)
# The real window under Wine: template, placement, drawing into the well.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME e2e_progress_window
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/harness.py wine-run
                 ${CESETUP_OUT_DIR}/win32/progress_probe.exe)
set_tests_properties(e2e_progress_window PROPERTIES
  FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix
  ENVIRONMENT "CESETUP_OUT_DIR=${CESETUP_OUT_DIR};CESETUP_E2E_WORK=${CMAKE_BINARY_DIR}/e2e"
  SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS wine)

# The IDD_PROGRESS template as compiled into setup.exe.
add_test(NAME progress_template
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/progress_template.py
                 ${CESETUP_OUT_DIR}/win32/setup.exe)
set_tests_properties(progress_template PROPERTIES LABELS unit)
endif()
