# The 7z reader's decoding alone, sequential and by parts on several
# threads, against 7zz t (bench_sevenz.sh).
add_bench(bench_sevenz_decode ${CMAKE_CURRENT_SOURCE_DIR}/bench_sevenz_decode.cc ${CMAKE_CURRENT_SOURCE_DIR}/mixed_data.cc)
