#include "SoapUtf8.h"

#include "stdsoap2.h"

#include <stdlib.h>
#include <string.h>

extern "C" int gps_soap_utf8_rest(struct soap* soap, int lead)
{
    const int kReplacement = 0xFFFD;
    // The second byte's range is narrower after some leads: that keeps out
    // overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
    int more;
    unsigned int v, lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        more = 1;
        v = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        more = 2;
        v = lead & 0x0F;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        more = 3;
        v = lead & 0x07;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
    {
        return kReplacement;   // a trail byte, or a byte no character starts with
    }
    for (; more > 0; --more)
    {
        const int c = (int)soap_get1(soap);
        if (c == EOF)
            return kReplacement;   // nothing taken: the reader meets the end itself
        if ((unsigned int)c < lo || (unsigned int)c > hi)
        {
            soap_revget1(soap);   // markup, an entity or the next character
            return kReplacement;
        }
        v = v << 6 | (c & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return (int)v;
}

namespace {

// ASCII only, whatever the process locale.
bool IsDigit(int c, bool hex)
{
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

}  // namespace

extern "C" int gps_soap_char_ref(const char* ref)
{
    const int kReplacement = 0xFFFD;
    const int base = *ref == 'x' ? 16 : 10;
    if (base == 16)
        ++ref;
    // Digits only, to the ';' (a sign makes no character), and a value a
    // character has: the runtime's own 0x80000000 mark on it would otherwise
    // turn some values into its markup codes or its end of input.
    for (const char* d = ref;; ++d)
    {
        if (!*d && d != ref)
            break;
        if (!IsDigit((unsigned char)*d, base == 16))
            return kReplacement;
    }
    char* end = nullptr;
    const unsigned long v = strtoul(ref, &end, base);
    if (*end || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return kReplacement;
    return (int)v;
}

namespace {

const char* const kNamedRefs[] = {"lt", "gt", "amp", "quot", "apos"};
const char kNamedChars[] = {'<', '>', '&', '"', '\''};

// Where a numeric reference's digits start in text[0..n): after '#' and its
// 'x' or sign.
size_t DigitsStart(const char* text, size_t n)
{
    return n > 1 && (text[1] == 'x' || text[1] == '+' || text[1] == '-') ? 2 : 1;
}

// Whether c may follow text[0..n) and the leading zeros counted after it in a
// reference: XML's '#' digits or '#x' hex digits, and a decimal one's sign,
// which this client has always read as a reference of no character; or the
// start of a name XML defines. ASCII only, whatever the process locale: what
// is read again must be plain.
bool CanFollow(const char* text, size_t n, size_t zeros, int c)
{
    if (c == EOF)
        return false;
    if (n == 0 && c == '#')
        return true;
    if (n > 0 && text[0] == '#')
    {
        if (n == 1 && zeros == 0)
            return IsDigit(c, false) || c == 'x' || c == '+' || c == '-';
        return IsDigit(c, text[1] == 'x' && n > 1);
    }
    for (const char* name : kNamedRefs)
        if (strlen(name) > n && strncmp(name, text, n) == 0 && name[n] == c)
            return true;
    return false;
}

}  // namespace

extern "C" int gps_soap_ref(struct soap* soap)
{
    char* const text = soap->gps_ref_back;
    const size_t cap = sizeof soap->gps_ref_back;
    // Leading zeros change nothing: they are counted, not kept, so no
    // reference is too long for them.
    size_t n = 0, zeros = 0;
    int c;
    for (;;)
    {
        c = (int)soap_get1(soap);
        if (c == ';' && n > 0)
        {
            if (text[0] == '#')
            {
                const size_t first = DigitsStart(text, n);
                if (n > first || zeros > 0)
                {
                    char ref[sizeof soap->gps_ref_back + 2];
                    memcpy(ref, text + 1, n - 1);
                    ref[n - 1] = '0';   // the value of zeros alone
                    ref[n > first ? n - 1 : n] = '\0';
                    return gps_soap_char_ref(ref);
                }
            }
            for (size_t i = 0; i < sizeof kNamedRefs / sizeof *kNamedRefs; ++i)
                if (strlen(kNamedRefs[i]) == n && strncmp(kNamedRefs[i], text, n) == 0)
                    return kNamedChars[i];
        }
        if (!CanFollow(text, n, zeros, c))
            break;
        if (c == '0' && text[0] == '#' && n == DigitsStart(text, n))
        {
            if (zeros++ == 0)
                soap->gps_ref_zero_at = n;
            continue;
        }
        // The bound keeps what is read again small: a longer run is text.
        if (n == cap)
            break;
        text[n++] = (char)c;
    }
    if (c != EOF)
        soap_revget1(soap);   // markup, a blank or the next character: read on its own
    soap->gps_ref_len = n + zeros;
    soap->gps_ref_zeros = zeros;
    soap->gps_ref_pos = 0;
    return '&';
}

extern "C" int gps_soap_ref_next(struct soap* soap)
{
    // The counted zeros stand where the digits start.
    const size_t pos = soap->gps_ref_pos++;
    const size_t at = soap->gps_ref_zero_at, zeros = soap->gps_ref_zeros;
    if (pos < at || zeros == 0)
        return (unsigned char)soap->gps_ref_back[pos];
    if (pos < at + zeros)
        return '0';
    return (unsigned char)soap->gps_ref_back[pos - zeros];
}
