# The shipped stub itself: size, image kind, imports, time stamp, checksum.
if(CESETUP_E2E)
  add_test(NAME setup_stub_image
           COMMAND ${CESETUP_PYTHON} -B ${CMAKE_CURRENT_SOURCE_DIR}/stub_image.py
                   ${CESETUP_OUT_DIR}/win32/setup.exe ${CESETUP_SOURCE_DATE})
  set_tests_properties(setup_stub_image PROPERTIES LABELS unit)
endif()
