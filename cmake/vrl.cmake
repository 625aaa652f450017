# Helpers shared by every folder of the build.

# vrl_module(<target> DIR <dir>... [DEPS <targets>...])
# A library made of every .cpp in <dir> (not its tests/); header-only when
# the folder has none. Includes are written from the repository root.
function(vrl_module target)
  cmake_parse_arguments(ARG "" "" "DIR;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIR})
    file(GLOB dir_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${dir_sources})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vrl_tests(DIR <dir> DEPS <targets>...)
# One GoogleTest program per <dir>/*_test.cpp. Files named *_oracle_test.cpp
# compare with the reference values and carry the CTest label "oracle".
# Nothing when BUILD_TESTING is off (./run.sh builds only the programs).
function(vrl_tests)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    add_executable(${name} ${test_source})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} vrl_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    set(labels unit)
    if(name MATCHES "_oracle_test$")
      set(labels oracle)
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}"
      ENVIRONMENT "VRL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
