# The XML class's parser and writer over untrusted text (vendor record lists, files).
gps_fuzz_target(markup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/markup_fuzz.cpp ${GPS_ROOT}/platform/markup/Markup.cpp
  INCLUDES ${GPS_ROOT}/platform/markup)
