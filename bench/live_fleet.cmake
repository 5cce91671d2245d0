# The live fleet into the running shell: simulator packs/s delivered to a
# plug-in module, socket -> module latency, and the UI thread's answer time.
# Its short run's own bounds (two starts of the shell of up to 180 s each, the
# fleet's first packs 150 s) say when no figure comes; the run's time-out lies
# above them.
gps_add_bench(bench_live_fleet SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_fleet_bench.cpp LIBS gps_testsupport Ternwick
              SHORT_TIMEOUT 600)
target_include_directories(bench_live_fleet PRIVATE ${CMAKE_SOURCE_DIR}/shell/app/tests/treemodule)
target_compile_definitions(bench_live_fleet PRIVATE VANTREL_RES_DIR="${CMAKE_SOURCE_DIR}/shell/res")
add_dependencies(bench_live_fleet Vantrel DepartmentTree Saffrel)
# The longest short run, mostly waiting (two starts, the login's quiet time):
# started early, it overlaps the other tests instead of ending the run.
# Vantrel.exe keeps one instance a desktop: the benches that start it take turns.
set_tests_properties(bench_live_fleet_short PROPERTIES COST 1000 RESOURCE_LOCK gps_vantrel_bench)
