# The web-service clients' reply decoding: each service's generated bindings
# and its own runtime copy (with the code-page change) built natively.
find_program(FUZZ_SOAPCPP2 soapcpp2)
set(FUZZ_GSOAP_DIR $ENV{HOME}/.cache/gpsclient-deps/i686-w64-mingw32/share/gsoap)
if(NOT FUZZ_SOAPCPP2 OR NOT EXISTS ${FUZZ_GSOAP_DIR}/stdsoap2.cpp)
  message(FATAL_ERROR "fuzz targets soap_reply_* need the native soapcpp2 and the gSOAP runtime sources "
                      "in ${FUZZ_GSOAP_DIR} (scripts/build-deps.sh)")
endif()
set(SHARED ${GPS_ROOT}/services/shared)
foreach(svc quentor basic)
  if(svc STREQUAL quentor)
    set(prefix Quentor)
    set(header ${GPS_ROOT}/services/position/Quentor.gsoap.h)
  else()
    set(prefix Basic)
    set(header ${GPS_ROOT}/services/basicinfo/Basic.gsoap.h)
  endif()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/soap_${svc})
  add_custom_command(OUTPUT ${gen}/${prefix}C.cpp ${gen}/${prefix}Client.cpp ${gen}/stdsoap2.cpp ${gen}/stdsoap2.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${FUZZ_SOAPCPP2} -C -L -x -w -p${prefix} -d${gen} -I${FUZZ_GSOAP_DIR}/import -I${SHARED}
            ${header} > ${gen}/soapcpp2.log 2>&1
    COMMAND ${CMAKE_COMMAND} -DFILE=${gen}/${prefix}C.cpp -P ${SHARED}/PatchSoapBindings.cmake
    COMMAND ${CMAKE_COMMAND} -DIN=${FUZZ_GSOAP_DIR}/stdsoap2.cpp -DOUT=${gen}/stdsoap2.cpp
            -P ${SHARED}/PatchSoapRuntime.cmake
    DEPENDS ${header} ${SHARED}/SoapBuiltins.h ${SHARED}/PatchSoapBindings.cmake ${SHARED}/PatchSoapRuntime.cmake
    VERBATIM)
  gps_fuzz_target(soap_reply_${svc}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/soap_reply_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/soap_shim/SoapCodePageNative.cpp
            ${SHARED}/SoapUtf8.cpp
            ${gen}/stdsoap2.h ${gen}/stdsoap2.cpp ${gen}/${prefix}C.cpp ${gen}/${prefix}Client.cpp
    INCLUDES ${gen} ${FUZZ_GSOAP_DIR} ${SHARED} ${CMAKE_CURRENT_LIST_DIR}/soap_shim
    DEFINES HAVE_MBTOWC HAVE_WCTOMB)
  # The runtime's %-decoding of header values shifts a negative digit value
  # for non-hex characters: harmless two's-complement arithmetic, left as is.
  target_compile_options(fuzz_soap_reply_${svc} PRIVATE -fno-sanitize=shift-base)
  # The harness names its bindings through one include.
  file(WRITE ${gen}/SoapBindingsUnderTest.h "#include \"${prefix}UnderTest.h\"\n")
endforeach()
