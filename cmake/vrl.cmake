# Helpers shared by every folder of the build.

# vrl_module(<target> DIR <dir>... [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# A library made of every .cpp in <dir> (not its tests/); header-only when
# the folder has none. Includes are written from the repository root. DEPS
# are what its headers need; PRIVATE_DEPS only its sources (a static library
# still hands them to the linker).
function(vrl_module target)
  cmake_parse_arguments(ARG "" "" "DIR;DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIR})
    file(GLOB dir_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${dir_sources})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# The tests' one guard against a hang, in seconds. A test waits for the event
# it needs (a line, a file, a reply, a state), never for a time; only a wait
# whose event never comes gives up, after this long, and says what it
# awaited. CTest ends a whole test after three of them, so that the wait's
# own message comes first.
set(VRL_TEST_HANG_GUARD_SECONDS 300)
math(EXPR VRL_TEST_TIMEOUT_SECONDS "3 * ${VRL_TEST_HANG_GUARD_SECONDS}")

# vrl_tests(<library> DIR <dir> DEPS <targets>... [DEFINITIONS <defs>...] [PROGRAMS <targets>...])
# Every <dir>/*_test.cpp in one GoogleTest program, <library>_tests; CTest
# lists each case. Files named *_oracle_test.cpp compare with the reference
# values: they make their own program, <library>_oracle_tests, whose cases
# carry the CTest label "oracle" (the others "unit"). DEFINITIONS go to every
# test file; PROGRAMS are built first (the tests start them).
# Nothing when BUILD_TESTING is off (./run.sh builds only the programs).
function(vrl_tests library)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "DEPS;DEFINITIONS;PROGRAMS" ${ARGN})
  file(GLOB unit_sources CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  file(GLOB oracle_sources CONFIGURE_DEPENDS "${ARG_DIR}/*_oracle_test.cpp")
  if(oracle_sources)
    list(REMOVE_ITEM unit_sources ${oracle_sources})
  endif()
  foreach(label unit oracle)
    if(NOT ${label}_sources)
      continue()
    endif()
    if(label STREQUAL "oracle")
      set(name ${library}_oracle_tests)
    else()
      set(name ${library}_tests)
    endif()
    add_executable(${name} ${${label}_sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} vrl_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    if(ARG_PROGRAMS)
      add_dependencies(${name} ${ARG_PROGRAMS})
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT ${VRL_TEST_HANG_GUARD_SECONDS}
      PROPERTIES LABELS "${label}" TIMEOUT ${VRL_TEST_TIMEOUT_SECONDS}
      ENVIRONMENT "VRL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
