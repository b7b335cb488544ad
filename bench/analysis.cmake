# Change analysis over many player-variables copies, against merely reading them.
add_bench(bench_analysis ${CMAKE_CURRENT_SOURCE_DIR}/analysis_bench.cc)
