# Locked map: an uncontended Find/Insert against the bare std::map in the same run.
gps_add_bench(bench_fleet_map SOURCES ${CMAKE_CURRENT_LIST_DIR}/fleet_map_bench.cpp LIBS compat)
