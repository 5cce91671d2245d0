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

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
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

set(GPS_RUNTIME_DLLS
  /usr/lib/gcc/i686-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/lib/gcc/i686-w64-mingw32/12-posix/libgcc_s_dw2-1.dll
  /usr/i686-w64-mingw32/lib/libwinpthread-1.dll
  /usr/i686-w64-mingw32/lib/zlib1.dll)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
foreach(dll ${GPS_RUNTIME_DLLS})
  if(EXISTS ${dll})
    file(COPY ${dll} DESTINATION ${CMAKE_BINARY_DIR}/bin)
  endif()
endforeach()

# Tests run under Wine through the build's wrapper (prefix, Xvfb, persistent wineserver).
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_SOURCE_DIR}/tools/wine-stop.in ${CMAKE_BINARY_DIR}/wine-stop @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

enable_testing()
find_package(GTest CONFIG QUIET)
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
gps_import_static(duktape libduktape.a ${GPS_DEPS_PREFIX}/include)
set(GPS_GSOAP_DIR ${GPS_DEPS_PREFIX}/share/gsoap)

# gps_add_test(<name> SOURCES ... [LIBS ...] [WORKING_DIRECTORY dir])
# One GoogleTest executable per deliverable; every test case becomes a CTest test.
function(gps_add_test name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main gps_testsupport ${T_LIBS})
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    DISCOVERY_TIMEOUT 300
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
endfunction()

# The module log writer's source, compiled into each deliverable that logs.
set(GPS_LOGWRITER_SOURCES ${CMAKE_SOURCE_DIR}/shell/log/LogWriter.cpp)
set(GPS_LOGWRITER_INCLUDE ${CMAKE_SOURCE_DIR}/shell/log)

# Linux-side peers (simulators, servers) are built with the host compiler by
# tools/CMakeLists.txt in a separate native build; tests find them here.
set(GPS_NATIVE_TOOLS_DIR ${CMAKE_BINARY_DIR}/native-tools CACHE PATH "")
