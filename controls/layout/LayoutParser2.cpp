/*
 * Loads a layout file into a SmallXml tree in memory and answers page, control and container
 * queries from it. The parser owns the document; its other pointers lead into that tree, so Reset
 * frees the one and clears them all together. Calls build on each other: Load first, then select a
 * page, then a container inside it. Controls are read by way of a LayoutCore record, as in
 * CParserXML.
 */
#include "layout/LayoutParser2.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "layout/LayoutParser.h"
#include "layout/SmallXml.h"
#include "layout/SmallXmlLayout.h"
#include "Trace.h"

namespace {

void LogLine(const wchar_t* line)
{
    TraceFormatMessage(L"%s", line);
}

// The whole file; false when it cannot be read or is empty.
bool ReadWholeFile(const wchar_t* path, std::vector<char>* bytes)
{
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(f, &size) && size.QuadPart > 0 && size.QuadPart < 0x7FFFFFFF;
    if (ok) {
        // One byte more than the file holds, for the terminator: a file of 10 bytes gets a buffer
        // of 11, and the NUL goes to index 10.
        bytes->resize((size_t)size.QuadPart + 1);
        DWORD got = 0;
        ok = ReadFile(f, &(*bytes)[0], (DWORD)size.QuadPart, &got, nullptr) && got == (DWORD)size.QuadPart;
        (*bytes)[got] = 0;   // the parser reads up to the first NUL
    }
    CloseHandle(f);
    return ok;
}

// The pages are the root's child elements named exactly "Frame", as the DOM
// reader has them; the Fonts element beside them is no page.
bool IsPage(const SmallXmlElement* el)
{
    return el->name && std::strcmp(el->name, "Frame") == 0;
}

// The index is lowered only on pages, since IsPage is tested first. With children Frame, Fonts,
// Frame and index 1, the first Frame lowers it to 0, Fonts is passed over and the second Frame is
// returned.
SmallXmlElement* PageAt(SmallXmlElement* mgr, int index)
{
    int pos = 0;
    while (SmallXmlElement* c = SmallXmlNextChild(mgr, &pos))
        if (IsPage(c) && index-- == 0)
            return c;
    return nullptr;
}

}  // namespace

CParserXML2::CParserXML2()
    : m_pDoc(nullptr), m_pFrameMgr(nullptr), m_pFrame(nullptr), m_pContainer(nullptr), m_pFonts(nullptr)
{
}

CParserXML2::~CParserXML2()
{
    Reset();
}

void CParserXML2::Reset()
{
    SmallXmlFree(m_pDoc);
    m_pDoc = m_pFrameMgr = m_pFrame = m_pContainer = m_pFonts = nullptr;
}

int CParserXML2::Load(const wchar_t* path, int*)
{
    // The old tree goes before the new file is read, so a failed Load leaves no pages, whereas
    // CParserXML keeps its earlier document.
    Reset();
    std::vector<char> bytes;
    if (!path || !ReadWholeFile(path, &bytes))
        return 0;
    SmallXmlError err = {0, 0, 0};
    m_pDoc = SmallXmlParseDocument(&bytes[0], &err);
    if (!m_pDoc) {
        TraceFormatMessage(L"Layout: %s does not parse: %s at line %d, column %d", path,
                           SmallXmlLayout::Widen(SmallXmlGetErrorText(err.code)).c_str(), err.line, err.column);
        return 0;
    }
    // The declaration element holds the rest of the document.
    m_pFrameMgr = SmallXmlFindPath(m_pDoc, "xml/FrameMgr");
    m_pFonts = m_pFrameMgr ? SmallXmlFindPath(m_pFrameMgr, "Fonts") : nullptr;
    return m_pFrameMgr ? 1 : 0;
}

int CParserXML2::GetFrameCount()
{
    int n = 0, pos = 0;
    while (SmallXmlElement* c = SmallXmlNextChild(m_pFrameMgr, &pos))
        n += IsPage(c) ? 1 : 0;
    return n;
}

// Gives 1 for an existing page without a name too, leaving the buffer as the caller set it.
int CParserXML2::GetFrameName(int index, wchar_t* name)
{
    SmallXmlElement* page = PageAt(m_pFrameMgr, index);
    if (!page || !name)
        return 0;
    const std::wstring text = SmallXmlLayout::NameOf(page);
    if (!text.empty()) {
        wcsncpy(name, text.c_str(), CTRL_INFO_NAME_LEN - 1);
        name[CTRL_INFO_NAME_LEN - 1] = 0;
    }
    return 1;
}

int CParserXML2::GetCtrlCount()
{
    return SmallXmlChildCount(m_pFrame);
}

int CParserXML2::GetSubCtrlCount()
{
    return SmallXmlChildCount(m_pContainer);
}

// The caller's values seed the record, and info is written back only after a successful read.
int CParserXML2::ReadElement(SmallXmlElement* el, CTRL_INFO* info)
{
    if (!el || !info)
        return 0;
    LayoutCore::Record rec;
    CtrlInfoToLayoutRecord(*info, &rec);
    if (!SmallXmlLayout::ReadCtrl(el, m_pFonts, &rec, LogLine))
        return 0;
    LayoutRecordToCtrlInfo(rec, info);
    return 1;
}

int CParserXML2::GetCtrlInfo(int index, CTRL_INFO* info)
{
    return ReadElement(SmallXmlChildAt(m_pFrame, index), info);
}

int CParserXML2::GetSubCtrlInfo(int index, CTRL_INFO* info)
{
    return ReadElement(SmallXmlChildAt(m_pContainer, index), info);
}

int CParserXML2::GetFrameInfo(CTRL_INFO* info)
{
    return ReadElement(m_pFrame, info);
}

int CParserXML2::SelectFrame(const wchar_t* name)
{
    if (!name)
        return 0;
    int pos = 0;
    while (SmallXmlElement* page = SmallXmlNextChild(m_pFrameMgr, &pos)) {
        if (IsPage(page) && LayoutCore::EqualsNoCase(SmallXmlLayout::NameOf(page).c_str(), name)) {
            m_pFrame = page;
            return 1;
        }
    }
    return 0;
}

// A bad index keeps the current page selected, whereas CParserXML clears its selection.
int CParserXML2::SelectFrameByIndex(int index)
{
    SmallXmlElement* page = PageAt(m_pFrameMgr, index);
    if (!page)
        return 0;
    m_pFrame = page;
    return 1;
}

int CParserXML2::SelectSubNode(const wchar_t* name)
{
    SmallXmlElement* found = SmallXmlLayout::FindByName(m_pFrame, name);
    if (!found)
        return 0;
    // Kept when another page is selected, so select the container again after changing pages.
    m_pContainer = found;
    return 1;
}
