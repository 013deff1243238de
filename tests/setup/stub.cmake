# The shipped stub itself: size, image kind and imports.
if(CESETUP_E2E)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME setup_stub_image
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/stub_image.py
                   ${CESETUP_OUT_DIR}/win32/setup.exe)
  set_tests_properties(setup_stub_image PROPERTIES LABELS unit)
endif()
