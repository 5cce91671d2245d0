# The main process's memory over video tabs opened and closed (a channel
# played or not) and logins again, read from outside through its process
# handle. Two starts of the whole program and real clicks: a screen of its own.
# Under qemu-user the process counters grow with the emulator's cache of
# translated code up to its size (QEMU_TB_SIZE, in MB, bounds it); the rows of
# the walked address space hold only the program's own memory.
if(TARGET VantrelApp)
  gps_add_bench(bench_tab_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tab_memory_bench.cpp
                ${CMAKE_SOURCE_DIR}/shell/app/tests/VantrelTestSupport.cpp LIBS VantrelApp gps_testsupport psapi
                SHORT_TIMEOUT 1800)
  target_include_directories(bench_tab_memory PRIVATE ${CMAKE_SOURCE_DIR}/shell/app/tests)
  target_compile_definitions(bench_tab_memory PRIVATE VANTREL_RES_DIR="${CMAKE_SOURCE_DIR}/shell/res"
                             VANTREL_PROGRAM_DIR="${CMAKE_BINARY_DIR}/install")
  add_dependencies(bench_tab_memory Vantrel VantrelProgram)
  # Vantrel.exe keeps one instance a desktop; the clicks need a screen of their own.
  set_tests_properties(bench_tab_memory_short PROPERTIES COST 1000 RESOURCE_LOCK gps_vantrel_bench
                       RESOURCE_GROUPS solo:1)
endif()
