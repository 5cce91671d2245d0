# Menu rights: packs joined from outside bytes (totals, numbers, pieces), the
# joined menu XML parsed into menu records and linked into a tree.
gps_fuzz_target(menu_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_xml_fuzz.cpp ${GPS_ROOT}/comm/menu/MenuData.cpp
          ${GPS_ROOT}/platform/markup/Markup.cpp
  INCLUDES ${CMAKE_CURRENT_LIST_DIR}/rfc_shim ${GPS_ROOT}/comm ${GPS_ROOT}/platform/compat/include ${GPS_ROOT}/platform/markup
  DEFINES CORBISK_API=)
