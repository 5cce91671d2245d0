// CMarkup's file side: bytes to wide text by byte-order mark or XML
// declaration, and back. The tree itself is in Markup.cpp.
#include <windows.h>

#include <cctype>
#include <string>

#include "Markup.h"

namespace {

// Bigger files are not configuration or record lists; refuse rather than
// allocate whatever a damaged file claims.
const DWORD kMaxFileBytes = 64u * 1024 * 1024;

const UINT kCodePageUtf16 = 1200;   // not a real code page: marks "write UTF-16LE"

bool ReadAll(const wchar_t* path, std::string* bytes)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxFileBytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = bytes->empty() ||
             (ReadFile(file, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &got, NULL) && got == bytes->size());
    }
    CloseHandle(file);
    return ok;
}

// A surrogate half that is not part of a high-low pair.
bool HasLoneSurrogate(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && static_cast<unsigned>(text[i + 1]) >= 0xDC00 &&
            static_cast<unsigned>(text[i + 1]) <= 0xDFFF) {
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) return true;
    }
    return false;
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The encoding named by an XML declaration at the start of the text; empty when none.
template <typename Char>
std::string DeclaredEncoding(const Char* text, size_t length)
{
    size_t n = length < 1024 ? length : 1024;
    std::string head;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = static_cast<unsigned>(text[i]);
        head += c < 0x80 ? static_cast<char>(c) : '?';
    }
    size_t start = head.find("<?xml");
    if (start == std::string::npos || head.find_first_not_of(" \t\r\n?\xEF\xBB\xBF") < start) return std::string();
    size_t close = head.find("?>", start);
    if (close == std::string::npos) return std::string();
    std::string decl = head.substr(start, close - start);
    size_t at = decl.find("encoding");
    if (at == std::string::npos) return std::string();
    at = decl.find_first_of("\"'", at);
    if (at == std::string::npos) return std::string();
    size_t end = decl.find(decl[at], at + 1);
    if (end == std::string::npos) return std::string();
    return Lower(decl.substr(at + 1, end - at - 1));
}

// 0 when the name is not one this class can convert.
UINT CodePageOf(const std::string& encoding)
{
    static const struct { const char* name; UINT codePage; } kNames[] = {
        {"utf-8", CP_UTF8}, {"utf8", CP_UTF8}, {"utf-16", kCodePageUtf16}, {"ucs-2", kCodePageUtf16},
        {"gb2312", 936}, {"gbk", 936}, {"cp936", 936}, {"x-gbk", 936}, {"gb18030", 54936},
        {"big5", 950}, {"shift_jis", 932}, {"euc-kr", 949}, {"us-ascii", 20127},
        {"iso-8859-1", 28591}, {"latin1", 28591},
    };
    for (const auto& n : kNames)
        if (encoding == n.name) return n.codePage;
    if (encoding.compare(0, 8, "windows-") == 0) {
        int cp = atoi(encoding.c_str() + 8);
        if (cp >= 874 && cp <= 1258) return static_cast<UINT>(cp);
    }
    return 0;
}

bool ToWide(UINT codePage, const char* bytes, size_t length, std::wstring* out)
{
    out->clear();
    if (length == 0) return true;
    DWORD flags = (codePage == CP_UTF8 || codePage == 54936) ? MB_ERR_INVALID_CHARS : 0;
    int n = MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), NULL, 0);
    if (n <= 0) return false;
    out->resize(n);
    return MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), &(*out)[0], n) == n;
}

bool Decode(const std::string& bytes, std::wstring* text, std::wstring* error)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    bool le = n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == '<' && b[1] == 0));
    bool be = n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0 && b[1] == '<'));
    if (le || be) {
        size_t skip = (b[0] == 0xFF || b[0] == 0xFE) ? 2 : 0;
        text->clear();
        for (size_t i = skip; i + 1 < n; i += 2)
            *text += static_cast<wchar_t>(le ? (b[i] | b[i + 1] << 8) : (b[i] << 8 | b[i + 1]));
        return true;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        if (ToWide(CP_UTF8, bytes.data() + 3, n - 3, text)) return true;
        *error = L"invalid UTF-8";
        return false;
    }
    std::string declared = DeclaredEncoding(bytes.data(), n);
    if (!declared.empty()) {
        UINT cp = CodePageOf(declared);
        if (cp == 0 || cp == kCodePageUtf16) {
            *error = L"unsupported encoding " + std::wstring(declared.begin(), declared.end());
            return false;
        }
        if (ToWide(cp, bytes.data(), n, text)) return true;
        *error = L"text does not match its encoding " + std::wstring(declared.begin(), declared.end());
        return false;
    }
    // Undeclared: UTF-8 by the XML rule, else the system code page in which
    // the server and older tools write.
    if (ToWide(CP_UTF8, bytes.data(), n, text)) return true;
    if (ToWide(CP_ACP, bytes.data(), n, text)) return true;
    *error = L"undecodable text";
    return false;
}

}  // namespace

bool CMarkup::Load(const wchar_t* path)
{
    std::string bytes;
    std::wstring text, error;
    if (!path || !ReadAll(path, &bytes)) {
        SetLoadError(L"file cannot be read");
        return false;
    }
    if (!Decode(bytes, &text, &error)) {
        SetLoadError(error);
        return false;
    }
    return SetDoc(text);
}

bool CMarkup::Save(const wchar_t* path) const
{
    if (!path) return false;
    std::wstring text = GetDoc();
    // a lone surrogate half (set by a caller) has no encoding; it is refused
    // rather than written as something the file would not read back as
    if (HasLoneSurrogate(text)) return false;
    std::string declared = DeclaredEncoding(text.data(), text.size());
    UINT cp = declared.empty() ? CP_UTF8 : CodePageOf(declared);
    if (cp == 0) return false;
    std::string bytes;
    if (cp == kCodePageUtf16) {
        bytes = "\xFF\xFE";
        for (wchar_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
    } else if (!text.empty()) {
        // a character the encoding cannot hold is refused, never written as '?'
        BOOL lost = FALSE;
        bool strict = cp != CP_UTF8 && cp != 54936;
        DWORD flags = strict ? WC_NO_BEST_FIT_CHARS : 0;
        int n = WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), NULL, 0, NULL,
                                    strict ? &lost : NULL);
        if (n <= 0 || lost) return false;
        bytes.resize(n);
        WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), &bytes[0], n, NULL, NULL);
    }
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
                                written == bytes.size());
    CloseHandle(file);
    return ok;
}
