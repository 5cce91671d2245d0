# cmake -DIN=<stdsoap2.cpp> -DOUT=<copy> -P PatchSoapRuntime.cmake
# (also writes the patched stdsoap2.h beside OUT: every file built with the
# copy must include that one, not the original)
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
# - a reference ('&' ...) is read by gps_soap_ref (SoapUtf8.h): the runtime
#   read up to the next ';' whatever stood between, so a bare '&' took the end
#   tag after it and lost the whole reply. A reference now ends at the first
#   character that cannot belong to it; a '&' that begins none stays a '&',
#   and what was read after it is read again as text (the context keeps it,
#   hence the patched header beside the copy).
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
# The runtime's own reference reader is left in the copy but compiled out.
replace_exactly("static soap_wchar
soap_char(struct soap *soap)
{
  char tmp[8];"
                "static soap_wchar
soap_char(struct soap *soap)
{
  return (soap_wchar)gps_soap_ref(soap);
}
#if 0
{
  char tmp[8];" 1)
replace_exactly("  return SOAP_UNKNOWN_CHAR; /* use this to represent unknown code */
#endif
}"
                "  return SOAP_UNKNOWN_CHAR; /* use this to represent unknown code */
#endif
}
#endif" 1)
# What a broken reference took is read again before the input.
replace_exactly("  else
  {
    c = soap_get1(soap);
  }
  while ((int)c != EOF)
  {
    if (soap->cdata)"
                "  else if (soap->gps_ref_pos < soap->gps_ref_len)
  {
    return (soap_wchar)gps_soap_ref_next(soap);
  }
  else
  {
    c = soap_get1(soap);
  }
  while ((int)c != EOF)
  {
    if (soap->cdata)" 1)
replace_exactly("  soap->peeked = 0;
  soap->ahead = 0;
  soap->idnum = 0;"
                "  soap->peeked = 0;
  soap->ahead = 0;
  soap->gps_ref_len = soap->gps_ref_pos = 0;
  soap->idnum = 0;" 1)
replace_exactly("  soap->peeked = 0;
  soap->ahead = 0;
  soap->level = 0;
  soap->encodingStyle = SOAP_STR_EOS;"
                "  soap->peeked = 0;
  soap->ahead = 0;
  soap->gps_ref_len = soap->gps_ref_pos = 0;
  soap->level = 0;
  soap->encodingStyle = SOAP_STR_EOS;" 1)
replace_exactly("  soap->shaky = 0;
  soap->ahead = 0;"
                "  soap->shaky = 0;
  soap->ahead = 0;
  soap->gps_ref_len = soap->gps_ref_pos = 0;" 1)
file(WRITE ${OUT} "#include \"SoapCodePage.h\"\n#include \"SoapUtf8.h\"\n${text}")

# The header beside the copy: the context holds what a broken reference took,
# and the character reader hands it out before the input.
get_filename_component(in_dir ${IN} DIRECTORY)
get_filename_component(out_dir ${OUT} DIRECTORY)
file(READ ${in_dir}/stdsoap2.h text)
replace_exactly("  soap_wchar ahead;     /* parser lookahead */"
                "  soap_wchar ahead;     /* parser lookahead */
  char gps_ref_back[32];  /* a broken reference's characters, read again as text */
  size_t gps_ref_len, gps_ref_pos, gps_ref_zeros, gps_ref_zero_at;  /* its length and leading zeros counted */" 1)
replace_exactly("# define soap_getchar(soap) ((soap)->ahead ? soap_getahead((soap)) : soap_get1((soap)))"
                "# define soap_getchar(soap) ((soap)->ahead ? soap_getahead((soap)) : (soap)->gps_ref_pos < (soap)->gps_ref_len ? (soap_wchar)gps_soap_ref_next((soap)) : soap_get1((soap)))
#ifdef __cplusplus
extern \"C\"
#endif
int gps_soap_ref_next(struct soap *);" 1)
file(WRITE ${out_dir}/stdsoap2.h "${text}")
