# Helpers shared by the two web-service DLLs: bindings generated at build time
# by the native soapcpp2 from our gSOAP header, and one copy of the gSOAP
# runtime per DLL, built with the same options and the code-page change.
set(GPS_SERVICES_SHARED ${CMAKE_CURRENT_LIST_DIR})
find_program(GPS_SOAPCPP2 soapcpp2 REQUIRED)

# gps_soap_core(<target> HEADER <gsoap header> PREFIX <file prefix> SOURCES <client sources>)
# Builds a static library with the runtime copy, the generated bindings and the
# client sources; the DLL and its tests link it.
function(gps_soap_core target)
  cmake_parse_arguments(S "" "HEADER;PREFIX" "SOURCES" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/soapgen)
  set(outputs ${gen}/${S_PREFIX}C.cpp ${gen}/${S_PREFIX}Client.cpp
              ${gen}/${S_PREFIX}H.h ${gen}/${S_PREFIX}Stub.h)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${GPS_SOAPCPP2} -C -L -x -w -p${S_PREFIX} -d${gen}
            -I${GPS_GSOAP_DIR}/import -I${GPS_SERVICES_SHARED} ${S_HEADER} > ${gen}/soapcpp2.log 2>&1
    COMMAND ${CMAKE_COMMAND} -DFILE=${gen}/${S_PREFIX}C.cpp -P ${GPS_SERVICES_SHARED}/PatchSoapBindings.cmake
    DEPENDS ${S_HEADER} ${GPS_SERVICES_SHARED}/SoapBuiltins.h ${GPS_SERVICES_SHARED}/PatchSoapBindings.cmake
    COMMENT "soapcpp2 ${S_PREFIX}"
    VERBATIM)
  add_custom_command(OUTPUT ${gen}/stdsoap2.cpp ${gen}/stdsoap2.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${CMAKE_COMMAND} -DIN=${GPS_GSOAP_DIR}/stdsoap2.cpp -DOUT=${gen}/stdsoap2.cpp
            -P ${GPS_SERVICES_SHARED}/PatchSoapRuntime.cmake
    DEPENDS ${GPS_GSOAP_DIR}/stdsoap2.cpp ${GPS_GSOAP_DIR}/stdsoap2.h ${GPS_SERVICES_SHARED}/PatchSoapRuntime.cmake
    COMMENT "gSOAP runtime copy for ${target}"
    VERBATIM)
  # The patched header comes first on the include path: the bindings, the
  # clients and their tests must all see the context as the copy lays it out.
  add_library(${target} STATIC
    ${gen}/stdsoap2.h ${gen}/stdsoap2.cpp ${gen}/${S_PREFIX}C.cpp ${gen}/${S_PREFIX}Client.cpp
    ${GPS_SERVICES_SHARED}/SoapCodePage.cpp ${GPS_SERVICES_SHARED}/SoapUtf8.cpp ${GPS_SERVICES_SHARED}/SoapCall.cpp
    ${S_SOURCES})
  target_include_directories(${target} PUBLIC ${gen} ${GPS_GSOAP_DIR} ${GPS_SERVICES_SHARED}
    ${CMAKE_CURRENT_SOURCE_DIR})
  # Same runtime options in both DLLs; the multibyte conversions are ours.
  # xsd:dateTime is held in 64-bit seconds: time_t is 64-bit in these DLLs.
  target_compile_definitions(${target} PUBLIC HAVE_MBTOWC HAVE_WCTOMB __MINGW_USE_VC2005_COMPAT)
  target_compile_options(${target} PRIVATE -Wno-unused-variable -Wno-unused-but-set-variable)
  target_link_libraries(${target} PUBLIC ws2_32)
endfunction()
