#include "SoapCodePage.h"

#include <windows.h>

extern "C" int gps_soap_mbtowc(wchar_t* wc, const char* s)
{
    const unsigned char lead = static_cast<unsigned char>(s[0]);
    if (lead == 0)
    {
        *wc = 0;
        return 0;
    }
    // A lead byte right before the terminator is not a character: the caller
    // then writes that byte on its own.
    const int len = (IsDBCSLeadByteEx(CP_ACP, lead) && s[1] != 0) ? 2 : 1;
    WCHAR out[2];
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s, len, out, 2);
    if (n != 1)
        return -1;
    *wc = out[0];
    return len;
}

extern "C" int gps_soap_wctomb(char* buf, size_t size, unsigned long c)
{
    // U+FFFD marks a character lost on the way (a broken sequence in the
    // reply, or one its sender could not encode): the code-page rule's '?',
    // not the byte that stands for a real character the code page lacks.
    if (c == 0xFFFD)
    {
        if (size < 1)
            return -1;
        buf[0] = '?';
        return 1;
    }
    // Characters beyond the basic plane and lone surrogates have no form in a
    // double-byte code page; they must not be cut to 16 bits and mapped.
    if (c == 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return -1;
    const WCHAR w = static_cast<WCHAR>(c);
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &w, 1, buf,
                                      static_cast<int>(size), nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return -1;
    return n;
}
