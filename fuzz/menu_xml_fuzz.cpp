// Input: the first byte chooses how the rest is used.
//   even: command 54 packs, each as u16 length + payload (int total, int
//         number, piece); the joined text, when complete, is parsed.
//   odd:  the rest is the menu text itself.
// The parsed menus are linked; every link must name an earlier-or-later menu
// without forming a cycle, and a walk of the tree must visit each menu once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu/MenuData.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c < 0x80 ? c : '?');
    return out;
}

void ParseAndLink(const std::string& bytes)
{
    std::wstring text;
    for (unsigned char c : bytes) text += static_cast<wchar_t>(c);   // Latin-1 widening
    menu::tagMenuXmlResult result;
    int r = menu::ParseMenuXml(text, &Narrow, &result);
    if (r != menu::MENU_XML_OK && !result.vecMenu.empty()) abort();
    if (result.vecOpt.size() != result.vecMenu.size()) abort();
    std::vector<int> parent = menu::LinkMenuParents(result.vecMenu);
    const int n = static_cast<int>(parent.size());
    for (int i = 0; i < n; ++i)
    {
        // Following parents from any menu reaches a top-level menu in fewer than n steps.
        int steps = 0;
        for (int p = i; parent[p] != -1; p = parent[p])
        {
            if (parent[p] < 0 || parent[p] >= n || parent[p] == p) abort();
            if (++steps > n) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if (data[0] & 1)
    {
        ParseAndLink(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    menu::CMenuPackTable table;
    size_t pos = 1;
    while (pos + 2 <= size)
    {
        size_t len = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        if (len > size - pos) len = size - pos;
        menu::tagMenuPackView view;
        if (menu::ParseMenuPack(data + pos, static_cast<int>(len), &view))
        {
            if (view.nTotal != table.GetTotalDownMenuPackCount()) table.NewRecvMenuPack(view.nTotal);
            table.AddRecvMenuPack(view.nNumber, view.pPiece, view.nPieceLength);
            if (table.GetTotalDownMenuPackCount() > 0 && table.GetRemainMenuCount() == 0)
            {
                std::string joined;
                if (table.Join(joined)) ParseAndLink(joined);
            }
            std::vector<int> missing = table.GetMissing(menu::MENU_MISSING_COLLECT_MAX);
            std::vector<unsigned char> re = menu::BuildMenuReRequest(missing.data(), static_cast<int>(missing.size()));
            if (re.size() > static_cast<size_t>(menu::MENU_REREQUEST_BUFFER)) abort();
        }
        pos += len;
    }
    return 0;
}
