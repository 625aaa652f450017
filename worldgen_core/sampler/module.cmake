# The sampler's folders are layers: column at the bottom, the service above
# it, the outputs on top. A lower layer including a higher one fails here.
if(BUILD_TESTING)
  add_test(NAME sampler_layers
    COMMAND ${CMAKE_COMMAND} -DSAMPLER_DIR=${dir} -P ${dir}/check_layers.cmake)
  set_tests_properties(sampler_layers PROPERTIES LABELS unit TIMEOUT ${VRL_TEST_TIMEOUT_SECONDS})
endif()
