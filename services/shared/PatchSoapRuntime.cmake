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
# - UTF-8 in a reply is decoded by gps_soap_utf8_rest (SoapUtf8.h): the
#   runtime took the bytes after a lead as its continuation unchecked, so a
#   text ending in a cut character swallowed the '<' of its end tag and lost
#   the whole reply. WITH_REPLACE_ILLEGAL_UTF8 would check them too, but it
#   also changes how texts are written (control characters as U+FFFD) and
#   lets surrogates through.
# - a numeric character reference is read whole up to its ';' (the runtime
#   stopped after 7 characters, so a valid one past U+FFFF left its end in the
#   text) and gives its character only when it is one (gps_soap_char_ref): a
#   negative or huge value came back as the runtime's markup codes or its end
#   of input and lost the whole reply.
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
replace_exactly("#else
  soap_wchar c, c1, c2, c3, c4;
#endif"
                "#else
  soap_wchar c;
#endif" 1)
replace_exactly("#else
  c1 = (soap_wchar)soap_get1(soap);
  if (c < 0xC0 || (c1 & 0xC0) != 0x80)
  {
    soap_revget1(soap);
    /* doesn't look like this is UTF-8, try continue as if ISO-8859-1 */
    return c;
  }
  c1 &= 0x3F;
  if (c < 0xE0)
    return ((soap_wchar)(c & 0x1F) << 6) | c1;
  c2 = (soap_wchar)soap_get1(soap) & 0x3F;
  if (c < 0xF0)
    return ((soap_wchar)(c & 0x0F) << 12) | (c1 << 6) | c2;
  c3 = (soap_wchar)soap_get1(soap) & 0x3F;
  if (c < 0xF8)
    return ((soap_wchar)(c & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
  c4 = (soap_wchar)soap_get1(soap) & 0x3F;
  if (c < 0xFC)
    return ((soap_wchar)(c & 0x03) << 24) | (c1 << 18) | (c2 << 12) | (c3 << 6) | c4;
  return ((soap_wchar)(c & 0x01) << 30) | (c1 << 24) | (c2 << 18) | (c3 << 12) | (c4 << 6) | (soap_wchar)(soap_get1(soap) & 0x3F);
#endif"
                "#else
  return (soap_wchar)gps_soap_utf8_rest(soap, (int)c);
#endif" 1)
replace_exactly("  char tmp[8];
  int i;
  soap_wchar c;
  char *s = tmp;"
                "  char tmp[16];
  int i;
  soap_wchar c;
  char *s = tmp;" 1)
replace_exactly("  if (*tmp == '#')
  {
    if (tmp[1] == 'x' || tmp[1] == 'X')
      return (soap_wchar)soap_strtol(tmp + 2, NULL, 16);
    return (soap_wchar)soap_strtol(tmp + 1, NULL, 10);
  }"
                "  if (*tmp == '#')
    return (soap_wchar)gps_soap_char_ref(tmp + 1);" 1)
file(WRITE ${OUT} "#include \"SoapCodePage.h\"\n#include \"SoapUtf8.h\"\n${text}")
