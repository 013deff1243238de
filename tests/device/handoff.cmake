# The hand-off's staging paths, CAB entry names and command line.
add_executable(handoff_test app_manager_test.cpp)
target_link_libraries(handoff_test PRIVATE device_core GTest::gtest_main)
target_include_directories(handoff_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
gtest_discover_tests(handoff_test PROPERTIES LABELS unit)
