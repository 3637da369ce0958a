# How a benchmark source is built: shared by bench/ and by the test build's check that compiles one
# benchmark, so that the check sees the benchmarks' own set-up.
function(corvane_bench_setup target name)
  target_link_libraries(${target} PRIVATE corvane benchmark::benchmark)
  if(name MATCHES "^bench_backtest_")
    # Backtest benchmarks time the plugin's internals, so they see its own headers.
    target_link_libraries(${target} PRIVATE Backtest MatchingEngineSimulator)
    target_include_directories(${target} PRIVATE ${BACKTEST_PRIVATE_INCLUDE_DIR})
  endif()
endfunction()
