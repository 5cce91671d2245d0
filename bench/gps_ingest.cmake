# GPS ingest: command 6 frames for 50,000 vehicles from received bytes to the
# updated vehicle and its callback, against the raw decode of the same packs.
if(TARGET Corbisk)
  gps_add_bench(bench_gps_ingest SOURCES ${CMAKE_CURRENT_LIST_DIR}/gps_ingest_bench.cpp LIBS Corbisk)
  target_include_directories(bench_gps_ingest PRIVATE ${CMAKE_SOURCE_DIR}/comm ${GPS_LOGWRITER_INCLUDE})
endif()
