# Runs one fuzz target for a few seconds: its seed corpus first, then
# mutations. New inputs go to a scratch folder, never into the tree.
# -DFUZZER=<binary> -DCORPUS=<seed folder> -DSCRATCH=<folder> -DSECONDS=<n>
# [-DTIMEOUT=<seconds one input may take; 10 unless given>]
# [-DSEEDS=<a second seed folder, made at test time>] [-DMAX_LEN=<longest input; libFuzzer's own unless given>]
if(NOT TIMEOUT)
  set(TIMEOUT 10)
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/new)
set(dirs ${SCRATCH}/new)
foreach(seed_dir IN ITEMS ${CORPUS} ${SEEDS})
  if(IS_DIRECTORY ${seed_dir})
    list(APPEND dirs ${seed_dir})
  endif()
endforeach()
set(options)
if(MAX_LEN)
  list(APPEND options -max_len=${MAX_LEN})
endif()
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=${TIMEOUT} -rss_limit_mb=2048 ${options}
                        -artifact_prefix=${SCRATCH}/ ${dirs}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}); the input is in ${SCRATCH}")
endif()
