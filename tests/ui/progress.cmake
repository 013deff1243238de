# The progress window's placement and bar arithmetic.
add_executable(progress_layout_test progress_layout_test.cpp)
target_link_libraries(progress_layout_test PRIVATE ui_core GTest::gtest_main)
gtest_discover_tests(progress_layout_test PROPERTIES LABELS unit)

# The tests below use the cross-built programs, so only a tree that
# registers the Wine scenarios runs them.
if(CESETUP_E2E)
# The real window under Wine: template, placement, drawing into the well.
cesetup_add_wine_program(NAME e2e_progress_window PROGRAM progress_probe.exe
                         FIXTURE wine_prefix WORK ${CESETUP_E2E_WORK} TIMEOUT 120)

# The IDD_PROGRESS template as compiled into setup.exe.
add_test(NAME progress_template
         COMMAND ${CESETUP_PYTHON} -B ${CMAKE_CURRENT_SOURCE_DIR}/progress_template.py
                 ${CESETUP_OUT_DIR}/win32/setup.exe)
set_tests_properties(progress_template PROPERTIES LABELS unit)
endif()
