# Writing data3.pak from large working copies, against `zip -6`.
add_bench(bench_container ${CMAKE_CURRENT_SOURCE_DIR}/bench_container.cc ${CMAKE_CURRENT_SOURCE_DIR}/mixed_data.cc)
