# Department and vehicle download from the login server on loopback: wall time
# from the accepted login to all data loaded, the client's peak memory, and the
# same records through the dispatch without a network as the baseline.
gps_add_bench(bench_login_download SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_download_bench.cpp
  LIBS Corbisk gps_testsupport psapi)
target_include_directories(bench_login_download PRIVATE ${CMAKE_SOURCE_DIR}/comm)
