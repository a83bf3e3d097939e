# add_dsp_test(NAME SOURCES <files...> CORE <dsp library>)
# One test program of a DSP core: GoogleTest and the core alone, no host and no module library,
# so that it builds in every tree, the x86-64 one included. The straightforward routines of
# bench/reference/ and the signals of tests/support/ (header-only) are on its include path. CTest
# lists each case; in a cross-compiling tree the cases are listed under the emulator (wine) when
# the tests run, so that building never has to start it.
include(GoogleTest)
set(DSP_TEST_INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../bench)

function(add_dsp_test name)
  cmake_parse_arguments(ARG "" "CORE" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(TARGET GTest::gtest_main)
    set(test_main GTest::gtest_main)
  else()
    set(test_main gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_CORE} ${test_main})
  target_include_directories(${name} PRIVATE ${DSP_TEST_INCLUDES})
  if(CMAKE_CROSSCOMPILING)
    set(discovery PRE_TEST)
  else()
    set(discovery POST_BUILD)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." NO_PRETTY_VALUES DISCOVERY_MODE ${discovery} DISCOVERY_TIMEOUT 120)
endfunction()
