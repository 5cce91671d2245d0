# The standard-client platform's record list XML (UTF-8), read with CMarkup.
gps_fuzz_target(hik_record_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hik_record_list_fuzz.cpp ${GPS_ROOT}/video/devices/Hik8590ListCore.cpp
          ${GPS_ROOT}/platform/markup/Markup.cpp
  INCLUDES ${GPS_ROOT}/video/devices ${GPS_ROOT}/platform/markup)
