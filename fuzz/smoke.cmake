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

# The targets that decode JPEG read whole pictures up to the stream's 8 MB
# limit (libFuzzer cuts its inputs at 1 MB unless told), seeded besides with
# the hostile pictures as the tests make them. Any picture the decode budget
# lets through takes them well under a second under the sanitizers (the
# codec itself is not instrumented), one over it (an 8K picture of hundreds
# of scans, an arithmetic-coded one) seconds to tens of seconds, so a hole in
# the budget fails the run. The stream target reads several pictures per input.
set(JPEG_DECODING_FUZZERS jpeg_decode_fuzz exif_orientation_fuzz display_planes_fuzz stream_decode_fuzz)
set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds)
add_test(NAME fuzz_seeds COMMAND kestrel_hostile_seeds ${seeds})
set_tests_properties(fuzz_seeds PROPERTIES FIXTURES_SETUP fuzz_seeds LABELS fuzz TIMEOUT 300)

foreach(src IN LISTS smoke_sources)
  get_filename_component(name ${src} NAME_WE)
  set(timeout 10)
  set(max_len 0)
  set(fixtures ${smoke_fixture})
  if(name IN_LIST JPEG_DECODING_FUZZERS)
    set(timeout 3)
    set(max_len 8400000)
    list(APPEND fixtures fuzz_seeds)
    if(name STREQUAL stream_decode_fuzz)
      set(timeout 4)
    endif()
  elseif(name STREQUAL mjpeg_reassembler_fuzz)
    # Besides its corpus, the hostile streams as the tests make them.
    list(APPEND fixtures fuzz_seeds)
  endif()
  if(smoke_fixture)
    set(binary ${smoke_build}/${name})
  else()
    set(binary $<TARGET_FILE:${name}>)
  endif()
  add_test(NAME fuzz_smoke_${name} COMMAND ${CMAKE_COMMAND} -DFUZZER=${binary}
           -DCORPUS=${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} -DSEEDS=${seeds}/${name}
           -DSCRATCH=${CMAKE_BINARY_DIR}/fuzz-smoke/${name} -DSECONDS=${FUZZ_SMOKE_SECONDS} -DTIMEOUT=${timeout}
           -DMAX_LEN=${max_len} -P ${CMAKE_SOURCE_DIR}/fuzz/smoke_run.cmake)
  set_tests_properties(fuzz_smoke_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  if(name IN_LIST JPEG_DECODING_FUZZERS)
    # Their time limit is per picture: a large picture the budget passes
    # takes about half of it alone, more than all of it beside a full ctest.
    set_tests_properties(fuzz_smoke_${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(fixtures)
    set_tests_properties(fuzz_smoke_${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
endforeach()
