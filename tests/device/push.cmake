# The push's chunk loop and progress rule over in-memory seams.
add_executable(push_test data_push_test.cpp safe_push_test.cpp)
target_link_libraries(push_test PRIVATE device_core GTest::gtest_main)
gtest_discover_tests(push_test PROPERTIES LABELS unit)
