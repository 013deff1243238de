# The codec's tests.
add_executable(lzhuf_tests
  lzhuf_tree_test.cpp
  lzhuf_decoder_test.cpp
  lzhuf_encoder_test.cpp
  lzhuf_lha_test.cpp
  lzhuf_parallel_test.cpp
)
find_package(Threads REQUIRED)
target_link_libraries(lzhuf_tests PRIVATE payload_core lzhuf_yardsticks Threads::Threads GTest::gtest_main)
gtest_discover_tests(lzhuf_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
