# The logo's layout rules and the welcome dialog's texts.
add_executable(welcome_test
  setup_bitmap_test.cpp
  setup_bitmap_masks_test.cpp
  welcome_text_test.cpp
)
target_link_libraries(welcome_test PRIVATE ui_core GTest::gtest_main)
target_include_directories(welcome_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
gtest_discover_tests(welcome_test PROPERTIES LABELS unit)
