// Parses arbitrary text with CMarkup, walks it, and checks that what it writes
// parses again to the same document (line ends read as XML reads them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Markup.h"

namespace {

// Bytes to wide text: an odd first byte selects 16-bit units (as from a UTF-16
// file), otherwise each byte is one character.
std::wstring ToWide(const uint8_t* data, size_t size)
{
    std::wstring text;
    if (size && (data[0] & 1)) {
        for (size_t i = 1; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    } else {
        for (size_t i = size ? 1 : 0; i < size; ++i) text += static_cast<wchar_t>(data[i]);
    }
    return text;
}

// What reading does to line ends: CR LF and a lone CR become LF. Text that
// held a CR by reference is written with the CR itself, and comes back so.
std::wstring NormaliseLineEnds(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\r') { out += text[i]; continue; }
        out += L'\n';
        if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    }
    return out;
}

void Walk(CMarkup& xml, int depth)
{
    while (xml.FindElem()) {
        xml.GetTagName();
        xml.GetData();
        xml.GetAttrib(L"Id");
        while (xml.FindChildElem()) xml.GetChildData();
        if (depth < 64 && xml.IntoElem()) {
            Walk(xml, depth + 1);
            xml.OutOfElem();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMarkup xml;
    if (!xml.SetDoc(ToWide(data, size))) return 0;
    Walk(xml, 0);
    std::wstring written = xml.GetDoc();
    CMarkup again;
    if (!again.SetDoc(written) || again.GetDoc() != NormaliseLineEnds(written)) abort();
    xml.ResetPos();
    if (xml.FindElem() && xml.AddChildElem(L"Added", L"a<&>b")) {
        xml.SetChildAttrib(L"v", L"\"'\r\n\t&");
        if (!again.SetDoc(xml.GetDoc())) abort();
    }
    return 0;
}
