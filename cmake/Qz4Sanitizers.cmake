if(QZ4_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QZ4_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage and memory errors; only the fuzz targets
  # link libFuzzer's main.
  set(QZ4_ASAN OFF)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QZ4_ASAN AND QZ4_TSAN)
  message(FATAL_ERROR "QZ4_ASAN and QZ4_TSAN cannot be combined")
endif()
if(QZ4_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QZ4_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Builds a target without sanitizer instrumentation (build tools that would only run
# slower under it, and what they link).
function(qz4_without_sanitizers target)
  foreach(_prop COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(_opts ${target} ${_prop})
    if(_opts)
      list(FILTER _opts EXCLUDE REGEX "^-fsanitize=")
      set_property(TARGET ${target} PROPERTY ${_prop} ${_opts})
    endif()
  endforeach()
endfunction()
