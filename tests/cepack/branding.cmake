# The publisher's branding: the build-only inputs of a package folder, their
# checks, and the resources cepack writes into the setup program.
set(cepack_dir ${CMAKE_SOURCE_DIR}/tools/cepack)
add_executable(cepack_branding_tests
  branding_test.cpp
  ${cepack_dir}/branding.cpp
  ${cepack_dir}/pe_resources.cpp
  ${cepack_dir}/package_files.cpp
  ${cepack_dir}/text_encoding.cpp
  ${cepack_dir}/code_page_tables.cpp
  ${cepack_dir}/ini_reader.cpp
  ${cepack_dir}/cepack_common.cpp
)
target_include_directories(cepack_branding_tests PRIVATE ${cepack_dir} ${CMAKE_SOURCE_DIR}/tests/payload)
target_compile_definitions(cepack_branding_tests PRIVATE
  CEPACK_PATH="$<TARGET_FILE:cepack>"
  CESETUP_WIN32_DIR="${CESETUP_OUT_DIR}/win32")
target_link_libraries(cepack_branding_tests PRIVATE
  ui_core setup_core payload_core payload_file_stdio GTest::gtest_main)
add_dependencies(cepack_branding_tests cepack)
gtest_discover_tests(cepack_branding_tests PROPERTIES LABELS unit)
