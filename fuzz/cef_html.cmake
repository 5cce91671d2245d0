# The browser layer's HTML reader over page bytes (files, resource handlers).
gps_fuzz_target(cef_html
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cef_html_fuzz.cpp ${GPS_ROOT}/platform/cef/src/Html.cpp
  INCLUDES ${GPS_ROOT}/platform/cef/src)
