# Layout files: the reader's rules (records, numbering, numbers, texts cut to
# their fields, name search) and the writer, over a small element tree.
gps_fuzz_target(layout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_fuzz.cpp ${GPS_ROOT}/controls/layout/LayoutCore.cpp
  INCLUDES ${GPS_ROOT}/controls)
