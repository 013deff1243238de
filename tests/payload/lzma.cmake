# The raw LZMA decoder's tests, against streams that Debian's liblzma
# encodes.
find_package(LibLZMA REQUIRED)
add_executable(lzma_tests lzma_decoder_test.cpp)
target_link_libraries(lzma_tests PRIVATE payload_lzma LibLZMA::LibLZMA GTest::gtest_main)
gtest_discover_tests(lzma_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
