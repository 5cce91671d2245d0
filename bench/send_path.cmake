# Sustained send bursts through the server link's send path to a fast and a
# slow reader on loopback, beside a raw blocking send() loop of the same bytes.
gps_add_bench(bench_send_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_path_bench.cpp
  LIBS Corbisk gps_testsupport ws2_32)
target_include_directories(bench_send_path PRIVATE ${CMAKE_SOURCE_DIR}/comm)
