// Text in the system code page (double-byte on our users' machines, 936) to
// and from wide text and UTF-8, with one rule for every deliverable:
// - a double-byte character is never split: bounded outputs end at the last
//   whole character that fits, and are always terminated;
// - a lead byte with no trail byte it can pair with (at the end of the text,
//   or before a byte that cannot trail it) reads as one '?', and so does any
//   other byte that is no character; the byte after a lone lead is read on
//   its own, so a quote or a separator there is never swallowed;
// - a wide character the code page lacks becomes '?' (one per UTF-16 unit),
//   never a look-alike of another character;
// - broken UTF-8 gives U+FFFD for each maximal subpart, as Unicode says: the
//   bytes that begin a character and fit it, up to the first that does not
//   (which is read again on its own); overlong forms, surrogates and values
//   past U+10FFFF are no characters.
// Header-only: the deliverables that use it need no new library.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace codepage {

namespace detail {

const unsigned kNoCharacter = 0xFFFFFFFFu;

// Bytes of the UTF-8 sequence at s, n > 0 bytes being there: a whole
// character (its value in *value), or else the maximal subpart of one, at
// least a byte (*value is kNoCharacter).
inline size_t Utf8Sequence(const char* s, size_t n, unsigned* value)
{
    const unsigned b = (unsigned char)s[0];
    *value = kNoCharacter;
    if (b < 0x80) {
        *value = b;
        return 1;
    }
    // The second byte's range is narrower after some leads: that is what
    // keeps out overlong forms (E0, F0), surrogates (ED) and values past
    // U+10FFFF (F4).
    size_t more;
    unsigned v, lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        v = b & 0x0F;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        v = b & 0x07;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    size_t k = 1;
    for (; k <= more && k < n; ++k) {
        const unsigned c = (unsigned char)s[k];
        if (c < lo || c > hi) return k;
        v = v << 6 | (c & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    if (k == more + 1) *value = v;
    return k;
}

// Broken sequences as U+FFFD, by the standard rather than by the converter
// of the platform.
inline std::wstring DecodeUtf8(const char* s, size_t n)
{
    std::wstring out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        unsigned v;
        i += Utf8Sequence(s + i, n - i, &v);
        if (v == kNoCharacter) {
            out += L'\xFFFD';
        } else if (v >= 0x10000) {
            out += (wchar_t)(0xD800 + ((v - 0x10000) >> 10));
            out += (wchar_t)(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            out += (wchar_t)v;
        }
    }
    return out;
}

// Bytes of the character at s (1 or 2; 1 also for a lone or invalid lead),
// n > 0 bytes being there. Under a UTF-8 code page, a whole sequence or the
// maximal subpart of a broken one.
inline size_t CharBytes(UINT cp, const char* s, size_t n)
{
    const unsigned char b = (unsigned char)s[0];
    if (b < 0x80) return 1;
    if (cp == CP_UTF8) {
        unsigned value;
        return Utf8Sequence(s, n, &value);
    }
    if (n < 2 || !IsDBCSLeadByteEx(cp, b)) return 1;
    wchar_t w[2];
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s, 2, w, 2) == 1 ? 2 : 1;
}

inline UINT AnsiCodePage() { return GetACP(); }

inline std::wstring Decode(UINT cp, const char* s, size_t n)
{
    std::wstring out;
    if (!s || !n) return out;
    if (cp == CP_UTF8) return DecodeUtf8(s, n);
    const int len = (int)n;
    int w = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s, len, nullptr, 0);
    if (w > 0) {
        out.resize((size_t)w);
        MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s, len, &out[0], w);
        return out;
    }
    // Some byte is no character: one character at a time, so what a broken
    // one gives does not depend on the converter of the platform.
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const size_t k = CharBytes(cp, s + i, n - i);
        wchar_t u[2];
        const int got = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s + i, (int)k, u, 2);
        if (got > 0)
            out.append(u, (size_t)got);
        else
            out += L'?';
        i += k;
    }
    return out;
}

inline std::string Encode(UINT cp, const wchar_t* s, size_t n)
{
    std::string out;
    if (!s || !n) return out;
    const int len = (int)n;
    // Without the flag the code page's converter writes a look-alike ('|'
    // for a broken bar, 'A' for an accented capital) where it has no
    // character; UTF-8 has every character and takes no such flag.
    const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int b = WideCharToMultiByte(cp, flags, s, len, nullptr, 0, nullptr, nullptr);
    if (b <= 0) return out;
    out.resize((size_t)b);
    WideCharToMultiByte(cp, flags, s, len, &out[0], b, nullptr, nullptr);
    return out;
}

// Bytes of the longest prefix of whole characters of s within max bytes.
inline size_t PrefixBytes(UINT cp, const char* s, size_t n, size_t max)
{
    size_t i = 0;
    while (i < n) {
        const size_t k = CharBytes(cp, s + i, n - i);
        if (i + k > max) break;
        i += k;
    }
    return i;
}

// The first units of w into out[capacity], a surrogate pair kept whole.
inline void CopyUnits(const std::wstring& w, wchar_t* out, size_t capacity)
{
    size_t n = w.size() < capacity - 1 ? w.size() : capacity - 1;
    if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    if (n) memcpy(out, w.data(), n * sizeof(wchar_t));
    out[n] = L'\0';
}

inline void CopyBytes(UINT cp, const std::string& s, char* out, size_t capacity)
{
    const size_t n = PrefixBytes(cp, s.data(), s.size(), capacity - 1);
    if (n) memcpy(out, s.data(), n);
    out[n] = '\0';
}

inline size_t FieldLength(const char* field, size_t size)
{
    if (!field) return 0;
    const void* z = memchr(field, 0, size);
    return z ? (size_t)((const char*)z - field) : size;
}

}  // namespace detail

// ---- system code page -> wide

// Every byte of text (an embedded NUL gives L'\0').
inline std::wstring AnsiToWide(const std::string& text)
{
    return detail::Decode(detail::AnsiCodePage(), text.data(), text.size());
}

// A terminated text; null gives an empty one.
inline std::wstring AnsiToWide(const char* text)
{
    return text ? detail::Decode(detail::AnsiCodePage(), text, strlen(text)) : std::wstring();
}

// A fixed field of size bytes: up to its first NUL, or all of it.
inline std::wstring FieldToWide(const char* field, size_t size)
{
    return detail::Decode(detail::AnsiCodePage(), field, detail::FieldLength(field, size));
}

// Into out[capacity]: at most capacity - 1 UTF-16 units, a surrogate pair
// kept whole, terminated whenever capacity >= 1.
inline void AnsiToWideBuffer(const char* text, wchar_t* out, size_t capacity)
{
    if (out && capacity) detail::CopyUnits(AnsiToWide(text), out, capacity);
}

// ---- wide -> system code page

inline std::string WideToAnsi(const std::wstring& text)
{
    return detail::Encode(detail::AnsiCodePage(), text.data(), text.size());
}

inline std::string WideToAnsi(const wchar_t* text)
{
    return text ? detail::Encode(detail::AnsiCodePage(), text, wcslen(text)) : std::string();
}

// At most maxBytes bytes, ending at a character boundary.
inline std::string WideToAnsiCut(const std::wstring& text, size_t maxBytes)
{
    std::string s = WideToAnsi(text);
    s.resize(detail::PrefixBytes(detail::AnsiCodePage(), s.data(), s.size(), maxBytes));
    return s;
}

// Into out[capacity]: the whole characters that fit in capacity - 1 bytes,
// terminated whenever capacity >= 1.
inline void WideToAnsiBuffer(const wchar_t* text, char* out, size_t capacity)
{
    if (out && capacity) detail::CopyBytes(detail::AnsiCodePage(), WideToAnsi(text), out, capacity);
}

// ---- system code page -> system code page, bounded

// Bytes of the longest prefix of whole characters of text (which ends at its
// first NUL or after bytes) within maxBytes.
inline size_t AnsiPrefixBytes(const char* text, size_t bytes, size_t maxBytes)
{
    return detail::PrefixBytes(detail::AnsiCodePage(), text, detail::FieldLength(text, bytes), maxBytes);
}

// A terminated text into a fixed field: zero-filled, then the whole
// characters that fit before its last byte.
inline void CopyAnsiField(char* field, size_t fieldSize, const char* text)
{
    if (!field || fieldSize == 0) return;
    memset(field, 0, fieldSize);
    if (!text) return;
    const size_t n = AnsiPrefixBytes(text, strlen(text), fieldSize - 1);
    memcpy(field, text, n);
}

inline std::string AnsiCut(const std::string& text, size_t maxBytes)
{
    return text.substr(0, detail::PrefixBytes(detail::AnsiCodePage(), text.data(), text.size(), maxBytes));
}

// ---- UTF-8 (an invalid sequence gives U+FFFD)

inline std::wstring Utf8ToWide(const std::string& text)
{
    return detail::Decode(CP_UTF8, text.data(), text.size());
}

inline std::wstring Utf8ToWide(const char* text)
{
    return text ? detail::Decode(CP_UTF8, text, strlen(text)) : std::wstring();
}

inline std::string WideToUtf8(const std::wstring& text) { return detail::Encode(CP_UTF8, text.data(), text.size()); }

inline std::string WideToUtf8(const wchar_t* text)
{
    return text ? detail::Encode(CP_UTF8, text, wcslen(text)) : std::string();
}

inline std::string AnsiToUtf8(const std::string& text) { return WideToUtf8(AnsiToWide(text)); }

// Bounded as the code page's forms above: whole sequences, terminated.
inline void Utf8ToWideBuffer(const char* text, wchar_t* out, size_t capacity)
{
    if (out && capacity) detail::CopyUnits(Utf8ToWide(text), out, capacity);
}

inline void WideToUtf8Buffer(const wchar_t* text, char* out, size_t capacity)
{
    if (out && capacity) detail::CopyBytes(CP_UTF8, WideToUtf8(text), out, capacity);
}

}  // namespace codepage
