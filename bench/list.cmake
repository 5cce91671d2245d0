# Drawn list: filling, sorting and repainting a page of a 50,000-row list against a memset of its pixels.
if(TARGET Pallidor)
  gps_add_bench(bench_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_bench.cpp LIBS Pallidor)
endif()
