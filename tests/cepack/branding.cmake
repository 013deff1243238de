# The publisher's branding: the build-only inputs of a package folder, their
# checks, and the resources cepack writes into the setup program.
add_executable(cepack_branding_tests branding_test.cpp)
target_include_directories(cepack_branding_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/payload)
target_compile_definitions(cepack_branding_tests PRIVATE
  CEPACK_PATH="$<TARGET_FILE:cepack>"
  CESETUP_WIN32_DIR="${CESETUP_OUT_DIR}/win32")
target_link_libraries(cepack_branding_tests PRIVATE cepack_lib GTest::gtest_main)
add_dependencies(cepack_branding_tests cepack)
gtest_discover_tests(cepack_branding_tests PROPERTIES LABELS unit)
