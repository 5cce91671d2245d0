# Drawing context: a page-sized scene into a 1920 x 1080 DIB against a plain fill.
if(TARGET Pallidor)
  gps_add_bench(bench_xdc SOURCES ${CMAKE_CURRENT_LIST_DIR}/xdc_bench.cpp LIBS Pallidor)
endif()
