# The setup's own texts as cepack packs them: the shipped sets, a package's
# Texts.ini and Languages, their checks in build and verify, the resources.
add_executable(cepack_texts_tests texts_test.cpp)
target_include_directories(cepack_texts_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/payload)
target_compile_definitions(cepack_texts_tests PRIVATE
  CEPACK_PATH="$<TARGET_FILE:cepack>"
  CESETUP_WIN32_DIR="${CESETUP_OUT_DIR}/win32")
target_link_libraries(cepack_texts_tests PRIVATE cepack_lib GTest::gtest_main)
add_dependencies(cepack_texts_tests cepack)
gtest_discover_tests(cepack_texts_tests PROPERTIES LABELS unit)
