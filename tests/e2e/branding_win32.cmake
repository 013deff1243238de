# Cross build only: the probe the branding scenarios read a setup's version
# information and icon with, as Explorer reads them.
add_executable(branding_probe ${CMAKE_SOURCE_DIR}/tests/e2e/branding_probe_win32.cpp)
target_link_libraries(branding_probe PRIVATE version shell32 user32 gdi32)
