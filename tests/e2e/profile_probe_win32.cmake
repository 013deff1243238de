# Cross build only: the probe that reads Setup.ini files with the setup's own
# profile calls, for the scenarios that compare cepack verify's reading.
add_executable(profile_probe ${CMAKE_SOURCE_DIR}/tests/e2e/profile_probe_win32.cpp)
target_link_libraries(profile_probe PRIVATE setup_core)
