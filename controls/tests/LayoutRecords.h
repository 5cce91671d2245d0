// Every record of a layout file through the reader, for save-and-reload
// comparisons: each page's own record, its controls, and each container's
// children after it (depth first).
#pragma once
#include <string>
#include <vector>

#include "layout/CtrlInfo.h"
#include "layout/LayoutParser.h"

namespace layout_records {

// Works on the page the reader has selected and adds nothing when the container cannot be
// selected. Direct children are recorded first and their names kept; the recursion waits until the
// loop is over, because a nested call selects another container and the loop's indices would then
// count that one's children.
inline void ReadChildren(CParserXML& p, const wchar_t* container, std::vector<LayoutCore::Record>* out)
{
    if (!p.SelectSubNode(container))
        return;
    std::vector<std::wstring> names;
    for (int i = 0; i < p.GetSubCtrlCount(); ++i) {
        // Zeroed anew for each control, so one radio group's spaces cannot show up in the next
        // record. The record is filled before the array goes out of scope.
        int spaces[8] = {0};
        CTRL_INFO info;
        info.item_offsets = spaces;
        if (!p.GetSubCtrlInfo(i, &info))
            continue;
        out->emplace_back();
        CtrlInfoToLayoutRecord(info, &out->back());
        names.push_back(info.name);
    }
    for (const std::wstring& n : names)
        ReadChildren(p, n.c_str(), out);
}

inline std::vector<LayoutCore::Record> ReadAll(const std::wstring& path)
{
    std::vector<LayoutCore::Record> out;
    CParserXML p;
    // A file that does not load gives an empty list rather than an error.
    if (!p.Load(path.c_str(), nullptr))
        return out;
    for (int f = 0; f < p.GetFrameCount(); ++f) {
        if (!p.SelectFrameByIndex(f))
            continue;
        int pageSpaces[8] = {0};
        CTRL_INFO page;
        page.item_offsets = pageSpaces;
        if (p.GetFrameInfo(&page)) {
            out.emplace_back();
            CtrlInfoToLayoutRecord(page, &out.back());
        }
        std::vector<std::wstring> names;
        for (int i = 0; i < p.GetCtrlCount(); ++i) {
            int spaces[8] = {0};
            CTRL_INFO info;
            info.item_offsets = spaces;
            if (!p.GetCtrlInfo(i, &info))
                continue;
            out.emplace_back();
            CtrlInfoToLayoutRecord(info, &out.back());
            names.push_back(info.name);
        }
        for (const std::wstring& n : names)
            ReadChildren(p, n.c_str(), &out);
    }
    return out;
}

}  // namespace layout_records
