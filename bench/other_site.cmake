# The home page beside a frame of another site that strikes, in the real
# program: the rate of the page's position lines and the age of the position
# it shows, against the same run with the frame waiting. The short run's own
# bounds (the start and login, 240 s) say when no figure comes.
gps_add_bench(bench_other_site SOURCES ${CMAKE_CURRENT_LIST_DIR}/other_site_bench.cpp LIBS gps_testsupport Ternwick
              SHORT_TIMEOUT 600)
target_include_directories(bench_other_site PRIVATE ${CMAKE_SOURCE_DIR}/shell/app/tests)
target_compile_definitions(bench_other_site PRIVATE VANTREL_RES_DIR="${CMAKE_SOURCE_DIR}/shell/res")
add_dependencies(bench_other_site Vantrel Saffrel)
# Vantrel.exe keeps one instance a desktop: the benches that start it take turns.
set_tests_properties(bench_other_site_short PROPERTIES COST 900 RESOURCE_LOCK gps_vantrel_bench)
