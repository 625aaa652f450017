# cmake -DSAMPLER_DIR=<worldgen_core/sampler> -P check_layers.cmake
# Lists every include of a higher sampler layer from a lower one and fails
# if there is any: column includes neither service nor output, and service
# does not include output.
set(crossings)
function(find_crossings layer higher)
  file(GLOB files "${SAMPLER_DIR}/${layer}/*.h" "${SAMPLER_DIR}/${layer}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]worldgen_core/sampler/(${higher})/")
    foreach(line ${includes})
      list(APPEND crossings "${file}: ${line}")
    endforeach()
  endforeach()
  set(crossings "${crossings}" PARENT_SCOPE)
endfunction()
find_crossings(column "service|output")
find_crossings(service "output")
if(crossings)
  list(JOIN crossings "\n" listed)
  message(FATAL_ERROR "A lower sampler layer includes a higher one:\n${listed}")
endif()
