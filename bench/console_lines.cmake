# A page that logs console lines for a long time: the render process's private
# bytes after each batch of lines, through the real bridge as in the program.
if(TARGET Saffrel AND TARGET Integration)
  gps_add_bench(bench_console_lines SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_lines_bench.cpp
                LIBS Integration gps_testsupport psapi)
  target_include_directories(bench_console_lines PRIVATE ${CMAKE_SOURCE_DIR}/common)
  target_compile_definitions(bench_console_lines PRIVATE GPS_BENCH_PAGES="${CMAKE_CURRENT_LIST_DIR}/pages")
  add_dependencies(bench_console_lines Saffrel)
endif()
