# Vehicle objects of the page's GPS texts (JsonCpp-escaped against plain formatting) and the tree build.
gps_add_bench(bench_page_gps SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_gps_bench.cpp LIBS VantrelCore)
