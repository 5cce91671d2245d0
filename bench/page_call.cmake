# Synchronous page calls: a page's ExcuteFunction answered by the host's
# callback through Saffrel (block, cross-process message, result file), against
# the result file's write, read and deletion alone.
if(TARGET Saffrel AND TARGET Integration)
  gps_add_bench(bench_page_call SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_call_bench.cpp
                ${CMAKE_SOURCE_DIR}/bridge/SyncCallTransport.cpp LIBS Integration gps_testsupport advapi32)
  target_include_directories(bench_page_call PRIVATE ${CMAKE_SOURCE_DIR}/bridge ${CMAKE_SOURCE_DIR}/common)
  target_compile_definitions(bench_page_call PRIVATE GPS_BENCH_PAGES="${CMAKE_CURRENT_LIST_DIR}/pages")
  add_dependencies(bench_page_call Saffrel)
endif()
