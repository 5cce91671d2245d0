// Text conversion between the user's default code page and Unicode for the
// gSOAP runtime's multibyte-string mode. The runtime copy of each service DLL
// calls these in place of mbtowc/wctomb (see PatchSoapRuntime.cmake), so no
// call ever changes the process locale under other threads.
#pragma once
#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes one character of the zero-terminated text at s. Returns the number
// of bytes it took (1 or 2), 0 at the terminator, -1 when the bytes at s do not
// start a valid character of the code page.
int gps_soap_mbtowc(wchar_t* wc, const char* s);

// Encodes the Unicode character c into buf (size bytes). Returns the number of
// bytes, or -1 when the code page cannot represent it (the caller then stores
// its unknown-character byte). The replacement character U+FFFD is '?'.
int gps_soap_wctomb(char* buf, size_t size, unsigned long c);

#ifdef __cplusplus
}
#endif
