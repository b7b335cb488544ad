add_bench(bench_base_script
  ${CMAKE_CURRENT_SOURCE_DIR}/bench_base_script.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/big_pak.cc)
