# Peak memory of reading an LZMA member that claims a 4 GiB dictionary
# (bench_lzma_memory.sh).
add_bench(bench_lzma_memory ${CMAKE_CURRENT_SOURCE_DIR}/bench_lzma_memory.cc)
