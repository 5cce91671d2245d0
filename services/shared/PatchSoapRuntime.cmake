# cmake -DIN=<stdsoap2.cpp> -DOUT=<copy> -P PatchSoapRuntime.cmake
# The changes every service DLL makes to its copy of the gSOAP runtime:
# - multibyte texts are converted with the user's default code page through
#   the Win32 conversion calls instead of the C library's locale-bound
#   mbtowc/wctomb, which would need the process locale switched for every call;
# - a connection attempt also waits on the socket's error set: Windows reports
#   a failed non-blocking connect there and never in the write set the runtime
#   waits on, so a refused connection (the service down) used to hold the call
#   for the whole connect limit before failing. The runtime reads the
#   socket's error right after the wait, so a refusal now fails the call at once;
# - the body of a reply read as text (a fault's HTTP status) is allocated at
#   the length its header declares only within the call's reply bound, as the
#   runtime already bounds a chunk: a declared length past it (a lying server,
#   a negative length read as a huge one) fails the call before any allocation.
file(READ ${IN} text)

macro(replace_exactly from to want)
  set(rest "${text}")
  set(count 0)
  string(LENGTH "${from}" flen)
  string(FIND "${rest}" "${from}" pos)
  while(NOT pos EQUAL -1)
    math(EXPR count "${count}+1")
    math(EXPR next "${pos}+${flen}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    string(FIND "${rest}" "${from}" pos)
  endwhile()
  if(NOT count EQUAL ${want})
    message(FATAL_ERROR "runtime patch: '${from}' found ${count} times, expected ${want}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
endmacro()

replace_exactly("int m = mbtowc(&wc, t - 1, MB_CUR_MAX)"
                "int m = gps_soap_mbtowc(&wc, t - 1)" 1)
replace_exactly("m = wctomb(buf, (wchar_t)(c & 0x7FFFFFFF))"
                "m = gps_soap_wctomb(buf, sizeof(buf), (unsigned long)(c & 0x7FFFFFFF))" 2)
replace_exactly("if (m >= 1 && m <= (int)MB_CUR_MAX)"
                "if (m >= 1 && m <= (int)sizeof(buf))" 2)
replace_exactly("r = tcp_select(soap, sk, SOAP_TCP_SELECT_SND, soap->connect_timeout);"
                "r = tcp_select(soap, sk, SOAP_TCP_SELECT_SND | SOAP_TCP_SELECT_ERR, soap->connect_timeout);" 1)
replace_exactly("if ((SOAP_MAXALLOCSIZE != 0 && n + k > SOAP_MAXALLOCSIZE) || n + k > (ULONG64)((size_t)-2))"
                "if ((SOAP_MAXALLOCSIZE != 0 && n + k > SOAP_MAXALLOCSIZE) || n + k > (ULONG64)((size_t)-2) || (soap->recv_maxlength && k > soap->recv_maxlength))" 1)
file(WRITE ${OUT} "#include \"SoapCodePage.h\"\n${text}")
