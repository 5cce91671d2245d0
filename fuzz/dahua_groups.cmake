# The Dahua platform's device-group XML, read in one pass by the driver's core,
# each start tag by TinyXML (its sources from the dependency cache, built
# natively with the target).
set(FUZZ_TINYXML_DIR $ENV{HOME}/.cache/gpsclient-deps/src/tinyxml-2.6.2-6+deb12u1)
if(NOT EXISTS ${FUZZ_TINYXML_DIR}/tinyxml.cpp)
  message(FATAL_ERROR "fuzz target dahua_groups needs the TinyXML sources in ${FUZZ_TINYXML_DIR} (scripts/build-deps.sh)")
endif()
gps_fuzz_target(dahua_groups
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dahua_groups_fuzz.cpp ${GPS_ROOT}/video/devices/DahuaGroupCore.cpp
          ${FUZZ_TINYXML_DIR}/tinyxml.cpp ${FUZZ_TINYXML_DIR}/tinyxmlparser.cpp
          ${FUZZ_TINYXML_DIR}/tinyxmlerror.cpp ${FUZZ_TINYXML_DIR}/tinystr.cpp
  INCLUDES ${GPS_ROOT}/video/devices ${FUZZ_TINYXML_DIR}
  DEFINES TIXML_USE_STL)
