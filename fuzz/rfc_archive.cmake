# Remote-call decoding: archive reads of every value type and the manager's
# command 32/33 handling (answer join, inflate, decode) over outside bytes.
# Every source of the remote-call layer: the code table's factories reach the
# domain function classes, which are plain C++ over the archive as well.
file(GLOB_RECURSE RFC_SOURCES CONFIGURE_DEPENDS ${GPS_ROOT}/comm/rfc/*.cpp)
# The typed operations and report queries only build requests from the caller's
# values (with Win32 time conversions); nothing of them reads outside bytes.
list(FILTER RFC_SOURCES EXCLUDE REGEX "/(RemoteFuncOps|ReportQueries)\\.cpp$")
gps_fuzz_target(rfc_archive
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rfc_archive_fuzz.cpp ${RFC_SOURCES}
  INCLUDES ${CMAKE_CURRENT_LIST_DIR}/rfc_shim ${GPS_ROOT}/comm ${GPS_ROOT}/platform/compat/include)
# The export macro's __declspec means nothing natively.
target_compile_options(fuzz_rfc_archive PRIVATE -fdeclspec -Wno-ignored-attributes)
find_package(ZLIB)
if(NOT ZLIB_FOUND)
  message(FATAL_ERROR "fuzz target rfc_archive needs the native zlib headers (zlib.h) and library")
endif()
target_link_libraries(fuzz_rfc_archive PRIVATE ZLIB::ZLIB)
