# Mod collection over large mods: time against member count, memory and time
# for one huge member (bench_collection.sh).
add_bench(collection_bench ${CMAKE_CURRENT_SOURCE_DIR}/collection_main.cc)
