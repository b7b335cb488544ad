# Writing data3.pak from large working copies, against zlib's pieces, `pigz -6` and `zip -6`.
add_bench(bench_container ${CMAKE_CURRENT_SOURCE_DIR}/bench_container.cc ${CMAKE_CURRENT_SOURCE_DIR}/mixed_data.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/zlib_blocks.cc)
