# Cross build only: the welcome dialog's procedure and the logo loader against
# real windows and GDI, run under Wine by tests/e2e/handoff.cmake. A console
# program, so that its report reaches the test log.
add_executable(welcome_dialog_test
  ${CMAKE_SOURCE_DIR}/tests/ui/welcome_dialog_test_win32.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/setup_bitmap_test_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/ui/welcome_dialog_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/ui/setup_bitmap_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/ui/setup_win32.rc
)
target_link_libraries(welcome_dialog_test PRIVATE ui_core setup_core gdi32 user32)
# setup_win32.rc embeds the publisher's texts made in src/ui.
add_dependencies(welcome_dialog_test setup_texts)
target_include_directories(welcome_dialog_test PRIVATE ${CMAKE_BINARY_DIR}/src/ui/texts)
