# The hand-off's staging paths, CAB entry names and command line.
add_executable(handoff_test app_manager_test.cpp)
target_link_libraries(handoff_test PRIVATE device_core GTest::gtest_main)
gtest_discover_tests(handoff_test)
