# A short run of every fuzz target over its seed corpus, as part of ctest:
# regressions, not discovery. With a GCC build of the console the targets
# are built separately with clang (a test that the runs depend on); without
# clang the runs are left out.
set(FUZZ_SMOKE_SECONDS 3 CACHE STRING "Seconds each fuzz target runs in ctest")
file(GLOB smoke_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(smoke_fixture "")
else()
  find_program(KESTREL_CLANG clang)
  find_program(KESTREL_CLANGXX clang++)
  if(NOT KESTREL_CLANG OR NOT KESTREL_CLANGXX)
    message(STATUS "fuzz smoke run skipped: no clang")
    return()
  endif()
  # clang without its libFuzzer runtime (libclang-rt-14-dev) cannot link them.
  set(probe ${CMAKE_BINARY_DIR}/fuzz-probe.cpp)
  file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
  execute_process(COMMAND ${KESTREL_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe} -o ${CMAKE_BINARY_DIR}/fuzz-probe
                  RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT probe_rc EQUAL 0)
    message(STATUS "fuzz smoke run skipped: clang cannot link a libFuzzer target")
    return()
  endif()
  set(smoke_build ${CMAKE_BINARY_DIR}/fuzz-clang)
  set(smoke_args -DSOURCE=${CMAKE_SOURCE_DIR}/fuzz -DBINARY=${smoke_build} -DGENERATOR=${CMAKE_GENERATOR}
      -DCC=${KESTREL_CLANG} -DCXX=${KESTREL_CLANGXX})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND smoke_args -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  add_test(NAME fuzz_build COMMAND ${CMAKE_COMMAND} ${smoke_args} -P ${CMAKE_SOURCE_DIR}/fuzz/smoke_build.cmake)
  set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_clang LABELS fuzz TIMEOUT 1500 PROCESSORS 4)
  set(smoke_fixture fuzz_clang)
endif()

# The targets that decode JPEG: any picture the decode budget lets through
# takes them at most a few seconds under the sanitizers, one over it (an 8K
# picture of hundreds of scans) 8-12 s, so a hole in the budget fails the run.
# The stream target reads several pictures per input.
set(JPEG_DECODING_FUZZERS jpeg_decode_fuzz exif_orientation_fuzz display_planes_fuzz)

foreach(src IN LISTS smoke_sources)
  get_filename_component(name ${src} NAME_WE)
  set(timeout 10)
  if(name IN_LIST JPEG_DECODING_FUZZERS)
    set(timeout 6)
  elseif(name STREQUAL stream_decode_fuzz)
    set(timeout 8)
  endif()
  if(smoke_fixture)
    set(binary ${smoke_build}/${name})
  else()
    set(binary $<TARGET_FILE:${name}>)
  endif()
  add_test(NAME fuzz_smoke_${name} COMMAND ${CMAKE_COMMAND} -DFUZZER=${binary}
           -DCORPUS=${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} -DSCRATCH=${CMAKE_BINARY_DIR}/fuzz-smoke/${name}
           -DSECONDS=${FUZZ_SMOKE_SECONDS} -DTIMEOUT=${timeout} -P ${CMAKE_SOURCE_DIR}/fuzz/smoke_run.cmake)
  set_tests_properties(fuzz_smoke_${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  if(smoke_fixture)
    set_tests_properties(fuzz_smoke_${name} PROPERTIES FIXTURES_REQUIRED ${smoke_fixture})
  endif()
endforeach()
