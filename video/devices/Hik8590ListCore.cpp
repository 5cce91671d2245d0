/*
 * Decodes the list's bytes to wide text by hand, then lets CMarkup walk the result and gathers the
 * child texts of each Item. A flag beside each text tells a missing child from an empty one. The
 * address helper works on such texts alone and touches no XML.
 */
#include "Hik8590ListCore.h"

#include "Markup.h"

std::wstring Hik8590Utf8ToWide(const std::string& utf8)
{
    static const unsigned long kMin[] = {0, 0x80, 0x800, 0x10000};
    std::wstring out;
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            out += (wchar_t)c;
            ++i;
            continue;
        }
        size_t need;
        unsigned long v;
        if ((c & 0xE0) == 0xC0) {
            need = 1;
            v = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2;
            v = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3;
            v = c & 0x07;
        } else {
            out += (wchar_t)0xFFFD;
            ++i;
            continue;
        }
        // Stops at the first byte that is no continuation, so that byte is decoded afresh as a
        // possible lead. Starting at 1 makes i advance even then.
        size_t k = 1;
        while (k <= need && i + k < n && (((unsigned char)utf8[i + k]) & 0xC0) == 0x80) {
            v = (v << 6) | (((unsigned char)utf8[i + k]) & 0x3F);
            ++k;
        }
        i += k;
        // Rejects cut-off sequences, overlong forms (C0 80 gives 0, below 0x80), surrogates and
        // values past Unicode's end.
        if (k != need + 1 || v < kMin[need] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            out += (wchar_t)0xFFFD;
            continue;
        }
        // With 16-bit wchar_t, U+1F600 leaves 0xF600 and becomes D83D DE00.
        if (v > 0xFFFF && sizeof(wchar_t) == 2) {
            v -= 0x10000;
            out += (wchar_t)(0xD800 + (v >> 10));
            out += (wchar_t)(0xDC00 + (v & 0x3FF));
        } else {
            out += (wchar_t)v;
        }
    }
    return out;
}

int ReadHik8590ListItems(const std::string& utf8, std::vector<Hik8590ListItem>* out)
{
    if (!out || utf8.empty())
        return -1;
    CMarkup doc;
    if (!doc.SetDoc(Hik8590Utf8ToWide(utf8)))
        return -1;
    doc.ResetMainPos();
    if (!doc.FindElem(L"Filelist"))
        return -1;
    doc.IntoElem();
    int count = 0;
    while (doc.FindElem(L"Item")) {
        Hik8590ListItem item;
        struct Child
        {
            const wchar_t* tag;
            bool* has;
            std::wstring* text;
        } children[] = {
            {L"Name", &item.hasName, &item.name},
            {L"BeginTime", &item.hasBegin, &item.begin},
            {L"EndTime", &item.hasEnd, &item.end},
            {L"FileSize", &item.hasSize, &item.size},
            {L"RecordUrl", &item.hasUrl, &item.url},
        };
        for (const Child& c : children) {
            // Without the reset, a child standing before the previously found one would be missed.
            doc.ResetChildPos();
            if (doc.FindChildElem(c.tag)) {
                *c.has = true;
                *c.text = doc.GetChildData();
            }
        }
        // Appends only: records already in out stay, and the returned count covers just this call.
        out->push_back(item);
        ++count;
    }
    return count;
}

std::wstring Hik8590RecordUrl(const std::wstring& prefix, const std::wstring& own, int index)
{
    if (index == 0)
        return own;
    // Prefix "A" and own text "B*C" give "A*C"; the star is kept.
    size_t star = own.find(L'*');
    return star == std::wstring::npos ? own : prefix + own.substr(star);
}
