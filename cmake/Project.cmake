# Shared build settings and helpers for every deliverable and test.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)

set(GPS_DEPS_CACHE "$ENV{GPS_DEPS_CACHE}")
if(NOT GPS_DEPS_CACHE)
  set(GPS_DEPS_CACHE "$ENV{HOME}/.cache/gpsclient-deps")
endif()
set(GPS_DEPS_PREFIX "${GPS_DEPS_CACHE}/i686-w64-mingw32" CACHE PATH "cross-built dependencies")
list(APPEND CMAKE_FIND_ROOT_PATH ${GPS_DEPS_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${GPS_DEPS_PREFIX})

# The compile cache serves every clone: paths below the source root are hashed
# relative to it and the working folder is left out of the hash.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  file(WRITE ${CMAKE_BINARY_DIR}/ccache-launch.tmp
    "#!/bin/sh\nCCACHE_BASEDIR='${CMAKE_SOURCE_DIR}' CCACHE_NOHASHDIR=1 exec '${CCACHE_PROGRAM}' \"$@\"\n")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/ccache-launch.tmp ${CMAKE_BINARY_DIR}/ccache-launch ONLY_IF_DIFFERENT)
  file(CHMOD ${CMAKE_BINARY_DIR}/ccache-launch PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_BINARY_DIR}/ccache-launch)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_BINARY_DIR}/ccache-launch)
else()
  message(WARNING "ccache not found: every build compiles from scratch")
endif()

# Every EXE and DLL lands in one folder, beside the runtime DLLs they share.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "lib")

add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
add_compile_options(-Wall -Wno-unknown-pragmas -Wno-multichar $<$<COMPILE_LANGUAGE:CXX>:-Wno-class-memaccess>)
# One C++ runtime for the process: std::string and exceptions cross DLL boundaries.
add_link_options(-shared-libgcc -Wl,--enable-stdcall-fixup)

# The compiler says where its runtime DLLs are; a missing one is a configure error.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll zlib1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "runtime DLL ${dll} not found by ${CMAKE_CXX_COMPILER} (run scripts/setup.sh)")
  endif()
  file(COPY ${path} DESTINATION ${CMAKE_BINARY_DIR}/bin)
endforeach()

# Tests run under Wine through the build's wrapper (prefix, Xvfb, persistent wineserver).
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-stop.in ${CMAKE_BINARY_DIR}/wine-stop @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

enable_testing()
# The desktops of their own (wine-run's GPS_WINE_DESKTOP) as CTest resources:
# a test asking for one kind (RESOURCE_GROUPS solo:1 or programs:1) gets one
# of that kind's two to itself, whichever is free.
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/desktops.json)
file(WRITE ${CTEST_RESOURCE_SPEC_FILE} [=[
{"version": {"major": 1, "minor": 0},
 "local": [{"solo": [{"id": "1", "slots": 1}, {"id": "2", "slots": 1}],
            "programs": [{"id": "1", "slots": 1}, {"id": "2", "slots": 1}]}]}
]=])
# The wrapper itself: a failed setup or a lock kept by a leftover process must
# not hold later runs. Native, with a private copy and its own Xvfb.
add_test(NAME WineRun.AFailedSetupOrAKeptLockHoldsNoLaterRun
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/tests/wine_run_lock_test.py)
# A run ended while it made the prefix (Ctrl+C, a killed job) fails no later
# run. Four prefix starts under emulation: started first.
add_test(NAME WineRun.ARunEndedWhileMakingThePrefixFailsNoLaterRun
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/tests/wine_run_interrupted_test.py)
set_tests_properties(WineRun.ARunEndedWhileMakingThePrefixFailsNoLaterRun PROPERTIES TIMEOUT 2400 COST 10000)
# A run ended while a desktop of its own copies the shared prefix, or while
# its Xvfb starts, costs the next run nothing. Native, with Wine stood in for.
add_test(NAME WineRun.ARunEndedWhileCopyingThePrefixOrStartingXvfbCostsTheNextNothing
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/tests/wine_run_ended_copy_test.py)
# scripts/run.sh ends its own programs, simulator and the desktop it brought
# up, never another program of the build. Native, with Wine stood in for.
add_test(NAME RunScript.EndsOnlyWhatItStarted
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/tests/run_ends_own_test.py)
# The other site's server that the frame tests and the benchmark strike with:
# a strike that is over does not run on beside the next one. Native.
add_test(NAME OtherSiteServer.AStrikeThatIsOverRunsNotBesideTheNext
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/tests/other_site_server_test.py)
# The tests' window-state keeper against Wine's order of requests: a window
# maximised or full-screen at its show never reports its normal size, a
# restore keeps it. Native, with its own Xvfb.
add_test(NAME WmState.AMaximisedWindowKeepsTheScreenUntilItIsRestored
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/tests/wm_state_test.py)
find_package(GTest CONFIG)
if(NOT GTest_FOUND)
  message(FATAL_ERROR "GoogleTest not found in ${GPS_DEPS_PREFIX} (run scripts/setup.sh)")
endif()
find_package(ZLIB QUIET)
include(GoogleTest)

# Dependencies cross-built by scripts/build-deps.sh, as imported targets.
function(gps_import_static name lib incdir)
  if(NOT TARGET deps::${name} AND EXISTS ${GPS_DEPS_PREFIX}/lib/${lib})
    add_library(deps::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(deps::${name} PROPERTIES
      IMPORTED_LOCATION ${GPS_DEPS_PREFIX}/lib/${lib}
      INTERFACE_INCLUDE_DIRECTORIES ${incdir})
  endif()
endfunction()
gps_import_static(png libpng16.a ${GPS_DEPS_PREFIX}/include)
if(TARGET deps::png)
  set_property(TARGET deps::png PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()
gps_import_static(agg libagg.a ${GPS_DEPS_PREFIX}/include/agg)
gps_import_static(jsoncpp libjsoncpp.a ${GPS_DEPS_PREFIX}/include)
gps_import_static(tinyxml libtinyxml.a ${GPS_DEPS_PREFIX}/include)
if(TARGET deps::tinyxml)
  set_property(TARGET deps::tinyxml PROPERTY INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
endif()
gps_import_static(sqlite3 libsqlite3.a ${GPS_DEPS_PREFIX}/include)
gps_import_static(duktape libduktape-timeout.a ${GPS_DEPS_PREFIX}/include/duktape-timeout)
set(GPS_GSOAP_DIR ${GPS_DEPS_PREFIX}/share/gsoap)

# gps_add_test(<name> SOURCES ... [LIBS ...] [WORKING_DIRECTORY dir]
#              [SEPARATE suite...] [SERIAL suite...] [OWN_DESKTOP suite...]
#              [PROGRAM_DESKTOP suite...] [SPLIT suite... [SPLIT_CASES n]]
#              [BATCH cases [SOLO suite...]])
# One GoogleTest executable per deliverable. Each suite becomes one CTest test
# (one Wine start per suite); suites named in SEPARATE get one test per case,
# suites in SERIAL run with nothing beside them, suites in OWN_DESKTOP one at a
# time on each of two more Wine desktops beside the rest, suites in PROGRAM_DESKTOP
# (whole-program runs that need no screen to themselves, only one program to a
# desktop, away from the shared desktop's tests) in turn on two more, one at a
# time on each. Suites in SPLIT become several tests of up to SPLIT_CASES cases (8
# unless given), run side by side. With BATCH, the other suites except those
# in SOLO share processes, up to that many cases a test.
# Listed at test time: CTest first lists every changed program, several at a
# time (gps_listing.cmake), then each program's include file reads its list
# (and lists it itself when that failed, registering a failing test if it
# fails again).
function(gps_add_test name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY;BATCH;SPLIT_CASES"
    "SOURCES;LIBS;SEPARATE;SERIAL;OWN_DESKTOP;PROGRAM_DESKTOP;SPLIT;SOLO" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main gps_testsupport ${T_LIBS})
  add_dependencies(${name} DesktopHolder)
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  string(REPLACE ";" "\\;" separate "${T_SEPARATE}")
  string(REPLACE ";" "\\;" serial "${T_SERIAL}")
  string(REPLACE ";" "\\;" own_desktop "${T_OWN_DESKTOP}")
  string(REPLACE ";" "\\;" solo "${T_SOLO}")
  string(REPLACE ";" "\\;" program_desktop "${T_PROGRAM_DESKTOP}")
  string(REPLACE ";" "\\;" split "${T_SPLIT}")
  if(NOT T_BATCH)
    set(T_BATCH 0)
  endif()
  if(NOT T_SPLIT_CASES)
    set(T_SPLIT_CASES 8)
  endif()
  file(GENERATE OUTPUT "${base}_list.cmake" CONTENT
"set(EXE [==[$<TARGET_FILE:${name}>]==])
set(EMULATOR [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(WORKDIR [==[${T_WORKING_DIRECTORY}]==])
set(OUT [==[${base}_suites.cmake]==])
set(TIMEOUT 900)
set(SEPARATE [==[${separate}]==])
set(SERIAL [==[${serial}]==])
set(OWN_DESKTOP [==[${own_desktop}]==])
set(SOLO [==[${solo}]==])
set(PROGRAM_DESKTOP [==[${program_desktop}]==])
set(SPLIT [==[${split}]==])
set(SPLIT_CASES ${T_SPLIT_CASES})
set(BATCH ${T_BATCH})
include([==[${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set(stale "NOT EXISTS [==[${base}_suites.cmake]==] OR
   [==[$<TARGET_FILE:${name}>]==] IS_NEWER_THAN [==[${base}_suites.cmake]==] OR
   [==[${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake]==] IS_NEWER_THAN [==[${base}_suites.cmake]==]")
  set_property(GLOBAL APPEND_STRING PROPERTY GPS_TEST_LISTINGS
"if(${stale})
  string(APPEND scripts [==[${base}_list.cmake]==] \"\\n\")
endif()
")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(${stale})
  execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -P [==[${base}_list.cmake]==] RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE [==[${base}_suites.cmake]==])
    add_test([==[${name}_LISTING_FAILED]==] [==[${CMAKE_COMMAND}]==] -E false)
  endif()
endif()
if(EXISTS [==[${base}_suites.cmake]==])
  include([==[${base}_suites.cmake]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Listing a program is a Wine process start: CTest reads the top folder's
# include file before any other, and this one lists all changed programs in
# parallel (one per core, or CTEST_PARALLEL_LEVEL), which the per-program
# include files then find up to date. A failure here is left to them.
function(gps_write_listing_runner)
  get_property(checks GLOBAL PROPERTY GPS_TEST_LISTINGS)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/gps_listing.cmake" CONTENT
"set(scripts \"\")
${checks}if(scripts)
  set(jobs \"\$ENV{CTEST_PARALLEL_LEVEL}\")
  if(NOT jobs MATCHES \"^[1-9][0-9]*$\")
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  file(WRITE [==[${CMAKE_BINARY_DIR}/gps_listing.txt]==] \"\${scripts}\")
  execute_process(COMMAND xargs -d \"\\\\n\" -P \${jobs} -n 1 [==[${CMAKE_COMMAND}]==] -P
    INPUT_FILE [==[${CMAKE_BINARY_DIR}/gps_listing.txt]==] OUTPUT_QUIET ERROR_QUIET)
endif()
")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/gps_listing.cmake")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL gps_write_listing_runner)

# The module log writer's source, compiled into each deliverable that logs.
set(GPS_LOGWRITER_SOURCES ${CMAKE_SOURCE_DIR}/log/LogWriter.cpp)
# Its lock guard comes from the compat headers, which not every such target links;
# its code-page conversion from the common folder's header.
set(GPS_LOGWRITER_INCLUDE ${CMAKE_SOURCE_DIR}/log ${CMAKE_SOURCE_DIR}/platform/compat/include ${CMAKE_SOURCE_DIR}/common)

# The code-page text rule (common/CodePageText.h), header-only: every deliverable
# converts through it without linking the common library.
add_library(CodePageText INTERFACE)
target_include_directories(CodePageText INTERFACE ${CMAKE_SOURCE_DIR}/common)

# Linux-side peers (the native gSOAP servers in tools/basic_server and
# tools/quentor_server) are built with the host compiler by their own .cmake
# files' custom commands; tests find them here.
set(GPS_NATIVE_TOOLS_DIR ${CMAKE_BINARY_DIR}/native-tools CACHE PATH "")
