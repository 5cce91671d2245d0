# The control library's small XML parser (tokenizer, nesting, sections,
# entities, the depth limit), its lookups and writer, and the second layout
# reader's element reading over the parsed tree.
gps_fuzz_target(small_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/small_xml_fuzz.cpp ${GPS_ROOT}/controls/layout/SmallXml.cpp
          ${GPS_ROOT}/controls/layout/SmallXmlLayout.cpp ${GPS_ROOT}/controls/layout/LayoutCore.cpp
  INCLUDES ${GPS_ROOT}/controls)
