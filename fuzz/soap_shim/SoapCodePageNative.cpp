// Native stand-in for the services' Win32 code-page conversion, so the
// runtime copy and the generated readers build with clang: the C locale's
// single-byte conversion (every byte above 0x7F is refused as a character).
#include "SoapCodePage.h"

extern "C" int gps_soap_mbtowc(wchar_t* wc, const char* s)
{
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == 0)
    {
        *wc = 0;
        return 0;
    }
    if (c >= 0x80)
        return -1;
    *wc = c;
    return 1;
}

extern "C" int gps_soap_wctomb(char* buf, size_t size, unsigned long c)
{
    if (c == 0 || c >= 0x80 || size < 1)
        return -1;
    buf[0] = static_cast<char>(c);
    return 1;
}
