# The Deflate encoders the writer could use, on one CPU.
add_bench(bench_deflate ${CMAKE_CURRENT_SOURCE_DIR}/bench_deflate.cc ${CMAKE_CURRENT_SOURCE_DIR}/mixed_data.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/zlib_blocks.cc)
target_link_libraries(bench_deflate PRIVATE dep_LIBDEFLATE)
