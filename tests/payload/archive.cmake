# The archive's reader and writer, over the stdio file layer.
add_executable(archive_tests
  archive_reader_test.cpp
  archive_writer_test.cpp
  archive_batch_test.cpp
  payload_digest_test.cpp
)
target_link_libraries(archive_tests PRIVATE payload_core payload_file_stdio GTest::gtest_main)
gtest_discover_tests(archive_tests PROPERTIES LABELS unit)
