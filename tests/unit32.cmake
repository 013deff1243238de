# The core's unit tests once more as a 32-bit program (-m32, see
# cmake/linux-i686.cmake), in a tree of their own inside this one: the setup
# is a 32-bit program, and the codec has branches for 32-bit words that a
# 64-bit build never runs. Each test program runs whole, as one test.
set(unit32_tree ${CMAKE_BINARY_DIR}/unit32)
set(unit32_tests
  lzhuf_tests lzma_tests archive_tests setup_core_test welcome_test progress_layout_test push_test handoff_test
  setup_texts_test)
if(CMAKE_GENERATOR MATCHES "Make")
  # Through the outer make, so that the inner build shares its jobs.
  set(unit32_build $(MAKE) ${unit32_tests})
else()
  set(unit32_build ${CMAKE_COMMAND} --build . --parallel --target ${unit32_tests})
endif()

include(ExternalProject)
ExternalProject_Add(unit32
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${unit32_tree}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/linux-i686.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCESETUP_E2E=OFF -DCESETUP_UNIT_32BIT=OFF -DCESETUP_TOOLS=OFF -DCESETUP_OUT_DIR=${unit32_tree}/out
  BUILD_COMMAND ${unit32_build}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

foreach(test ${unit32_tests})
  add_test(NAME ${test}_32bit COMMAND ${unit32_tree}/out/bin/${test})
  set_tests_properties(${test}_32bit PROPERTIES LABELS unit)
endforeach()
