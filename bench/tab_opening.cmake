# How long the main window waits for its repaint while the video tab opens,
# probed from outside: the real program, the home page opening the tab again
# after each close by its cross. Real clicks and the screen: a desktop of its own.
if(TARGET VantrelApp)
  gps_add_bench(bench_tab_opening SOURCES ${CMAKE_CURRENT_LIST_DIR}/tab_opening_bench.cpp
                ${CMAKE_SOURCE_DIR}/shell/app/tests/VantrelTestSupport.cpp LIBS VantrelApp gps_testsupport
                SHORT_TIMEOUT 900)
  target_include_directories(bench_tab_opening PRIVATE ${CMAKE_SOURCE_DIR}/shell/app/tests)
  target_compile_definitions(bench_tab_opening PRIVATE VANTREL_RES_DIR="${CMAKE_SOURCE_DIR}/shell/res"
                             VANTREL_PROGRAM_DIR="${CMAKE_BINARY_DIR}/install")
  add_dependencies(bench_tab_opening Vantrel VantrelProgram)
  set_tests_properties(bench_tab_opening_short PROPERTIES COST 600 RESOURCE_LOCK gps_vantrel_bench
                       RESOURCE_GROUPS solo:1)
endif()
