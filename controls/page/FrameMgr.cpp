// Frame manager: loading and saving layout files.
#include "page/FrameMgr.h"

#include <objbase.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "layout/CtrlInfo.h"
#include "layout/LayoutParser.h"
#include "Trace.h"
#include "image/XBMPFile.h"
#include "image/XBmp.h"
#include "draw/XFont.h"
#include "page/HeldLocks.h"

namespace {

// A directory with that name counts as missing, as does a path whose attributes cannot be read.
bool FileExists(const wchar_t* path)
{
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Charset, quality and the other LOGFONTW fields are left out, so fonts that differ only there
// count as equal. Face names compare case-sensitively, and the length limit stops the read at the
// end of the array.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b)
{
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfWeight == b.lfWeight &&
           a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
           wcsncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

}  // namespace

// S_FALSE, returned when the thread already has COM, passes SUCCEEDED too and needs its own
// CoUninitialize.
CFrameMgr::CFrameMgr() : m_nFrameCount(0), m_pLayoutPath(nullptr), m_bComInit(0)
{
    // Only a successful initialisation is undone: an unmatched uninitialise
    // would tear down the thread's COM under its other users.
    m_bComInit = SUCCEEDED(CoInitialize(nullptr)) ? 1 : 0;
}

CFrameMgr::~CFrameMgr()
{
    // The parser goes before CoUninitialize, so COM objects it holds are released while COM is
    // still up.
    delete m_pParser;
    m_pParser = nullptr;
    free(m_pLayoutPath);
    m_pLayoutPath = nullptr;
    if (m_bComInit)
        CoUninitialize();
}

// Forgetting the path makes the next LoadFile of that layout read it again instead of stopping at
// the same-path check.
void CFrameMgr::ClearLoadedPath()
{
    free(m_pLayoutPath);
    m_pLayoutPath = nullptr;
}

// The old parser goes in every case; a null name or an unknown extension leaves m_pParser null,
// which callers must test.
void CFrameMgr::NewParser(const wchar_t* fileName)
{
    delete m_pParser;
    m_pParser = nullptr;
    if (!fileName)
        return;
    if (wcsstr(fileName, L".XML") || wcsstr(fileName, L".xml"))
        m_pParser = new CParserXML();
    else if (wcsstr(fileName, L".CCF") || wcsstr(fileName, L".ccf"))
        m_pParser = new CParserCCF();
}

CFrame* CFrameMgr::NewFrame()
{
    // LoadFile resets the counter, so pages are numbered from 0 in file order. RemoveFrame does
    // not lower it, so a number is not reused before the next load.
    CFrame* frame = new CFrame(this, m_nFrameCount++);
    m_listFrame.AddTail(frame, true);
    return frame;
}

void CFrameMgr::RemoveFrame(CFrame* frame)
{
    // A page that is not in the list is left alone, not deleted.
    if (!frame || !m_listFrame.Contains(frame))
        return;
    if (m_pCurFrame == frame)
        m_pCurFrame = nullptr;
    // Taken out before the delete, so the list does not hold a freed pointer.
    m_listFrame.Detach(frame);
    delete frame;
}

void CFrameMgr::RemoveAllFrame()
{
    m_pCurFrame = nullptr;
    m_listFrame.AddTail(nullptr, true);   // owning: clearing deletes the pages
    m_listFrame.RemoveAll();
}

// Whatever can refuse the layout comes before RemoveAllFrame, so a return of 0 leaves the old
// pages in place. Refusals after the same-path check also clear the stored path, since the parser
// has been replaced by then.
int CFrameMgr::LoadFile(const wchar_t* layout, const wchar_t* language)
{
    if (!layout || !FileExists(layout))
        return 0;
    // The comparison is exact: the same file spelled in another letter case is loaded again.
    if (m_pLayoutPath && wcscmp(m_pLayoutPath, layout) == 0)
        return 1;
    try {
        const wchar_t* slash = wcsrchr(layout, L'\\');
        if (!slash) {
            ClearLoadedPath();
            return 0;
        }
        NewParser(slash);
        m_nFrameCount = 0;
        if (!m_pParser) {
            ClearLoadedPath();
            return 0;
        }
        int hasFonts = 0;
        if (!m_pParser->Load(layout, &hasFonts)) {
            delete m_pParser;
            m_pParser = nullptr;
            ClearLoadedPath();
            return 0;
        }
        ClearLoadedPath();
        m_pLayoutPath = _wcsdup(layout);
        // SaveFile writes the font list back only when this is nonzero.
        m_bLangFonts = hasFonts;

        if (language)
            ResetLangFile(language);

        RemoveAllFrame();

        std::wstring folder(layout, slash - layout + 1);
        SetLayoutFolder(folder.c_str());

        const size_t len = wcslen(layout);
        if (len > 4) {
            std::wstring package(layout, len - 4);
            package += L".bin";
            if (FileExists(package.c_str())) {
                m_bPackage = 1;
                m_libImage.SetPackagePath(package.c_str());
            }
        }

        const int pages = m_pParser->GetFrameCount();
        for (int i = 0; i < pages; ++i)
            NewFrame();

        const int n = m_pParser->GetFontCount();
        if (n > 0) {
            std::vector<LOGFONTW> fonts(n);
            for (int i = 0; i < n; ++i) {
                LOGFONTW lf;
                // Zeroed first, so a font the parser does not fill in enters the list blank rather
                // than with stack contents.
                memset(&lf, 0, sizeof(lf));
                m_pParser->GetFont(i, &lf);
                fonts[i] = lf;
            }
            SetLanguageFonts(fonts.data(), n);
        }
        return 1;
    } catch (...) {
        // The exception is traced and passed on, so callers see it as an exception and not as a 0.
        TraceFrameMessage(L"Load Frame xml file exception");
        throw;
    }
}

void CFrameMgr::GetRelatePath(const wchar_t* base, wchar_t* path)
{
    if (!base || !path)
        return;
    const wchar_t* slash = wcsrchr(base, L'\\');
    if (!slash)
        return;
    const size_t n = (size_t)(slash - base);
    if (wcslen(path) <= n || _wcsnicmp(path, base, n) != 0 || path[n] != L'\\')
        return;
    // Source and target overlap, hence memmove; the extra 1 carries the terminator along.
    memmove(path, path + n + 1, (wcslen(path + n + 1) + 1) * sizeof(wchar_t));
}

// A control's record as written: states cleaned, images relative to the
// target, and the fonts as indexes into the language font list when there is one.
void CFrameMgr::PrepareRecord(CHMICtrlBase* ctrl, CTRL_INFO* info, const wchar_t* target)
{
    CFrame::CtrlBase2CtrlInfo(ctrl, info);
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i)
        if (info->images[i][0])
            GetRelatePath(target, info->images[i]);
    // Without text or a font list, the record keeps its fonts by value and gets no indexes.
    if (!info->text_enabled || GetLanguageFontCount() == 0)
        return;
    info->font_no = 1;
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        int found = -1;
        for (int k = 0; k < (int)GetLanguageFontCount(); ++k) {
            LOGFONTW lf;
            memset(&lf, 0, sizeof(lf));
            if (GetLanguageFont(k, &lf) && SameFont(lf, info->fonts[i])) {
                found = k;
                break;
            }
        }
        // An unknown font is added at the end: with three in the list it gets index 3, and a later
        // slot with the same font finds it there.
        if (found < 0) {
            AppendLanguageFont(info->fonts[i]);
            found = (int)GetLanguageFontCount() - 1;
        }
        info->font_indexes[i] = found;
    }
}

// Writes one level, then descends: the direct children go to the parser in one call under the
// container's name before a child container is entered.
void CFrameMgr::AppendSubNodes(const wchar_t* target, CHMICtrlContainer* container)
{
    if (!container || !m_pParser)
        return;
    CTempList<CTRL_INFO> list;
    const int n = (int)container->GetCtrlSize();
    for (int i = 0; i < n; ++i) {
        CHMICtrlBase* child = container->GetAt(i);
        if (!child)
            continue;
        child->CleanUpStates();
        CTRL_INFO* info = new CTRL_INFO();
        PrepareRecord(child, info, target);
        list.AddTail(info, true);
    }
    if (container->GetCtrlName())
        m_pParser->AddSubNodes(container->GetCtrlName(), &list);
    for (int i = 0; i < n; ++i) {
        CHMICtrlBase* child = container->GetAt(i);
        if (child && child->IsContainer())
            AppendSubNodes(target, static_cast<CHMICtrlContainer*>(child));
    }
}

// The format follows the target's extension, not that of the loaded layout, and the parser used
// for loading is replaced.
int CFrameMgr::SaveFile(const wchar_t* path)
{
    if (!path)
        return 0;
    NewParser(path);
    if (!m_pParser)
        return 0;

    XBMPFile* package = nullptr;
    if (m_bPackage) {
        std::wstring folder(path);
        const size_t slash = folder.rfind(L'\\');
        // The image names handed to the package are relative to the target, so its folder becomes
        // the current directory.
        if (slash != std::wstring::npos)
            SetCurrentDirectoryW(folder.substr(0, slash).c_str());
        const size_t len = wcslen(path);
        if (len > 4) {
            std::wstring bin(path, len - 4);
            bin += L".bin";
            package = new XBMPFile(bin.c_str());   // created by its first addition when missing
            // Holds the image cache's lock until this block ends, so the entries stay put during
            // the walk.
            CScopedCS<CLibImage> cache(m_libImage);
            for (auto& kv : m_libImage.Entries()) {
                XBMP* img = kv.second;
                if (!img || img->GetSourceKind() != XBMP_SRC_FILE || !img->GetFileName())
                    continue;
                wchar_t rel[MAX_PATH];
                // A copy, because GetRelatePath edits in place and the cached name must stay.
                // wcsncpy adds no terminator when it fills the buffer, so the last element is set
                // by hand.
                wcsncpy(rel, img->GetFileName(), MAX_PATH - 1);
                rel[MAX_PATH - 1] = 0;
                GetRelatePath(path, rel);
                package->add_image(rel);
            }
        }
    }

    for (int p = 0; p < m_listFrame.GetCount(); ++p) {
        CFrame* page = m_listFrame.GetAt(p);
        if (!page)
            continue;
        CTempList<CTRL_INFO> list;
        std::vector<int*> spaces;
        // The page's own record leads the list, ahead of its controls.
        CTRL_INFO* own = new CTRL_INFO();
        CFrame::CtrlBase2CtrlInfo(page, own);
        if (own->images[0][0])
            GetRelatePath(path, own->images[0]);
        own->type = CTRL_TYPE_FRAME;
        list.AddTail(own, true);
        const int n = (int)page->GetCtrlSize();
        for (int i = 0; i < n; ++i) {
            CHMICtrlBase* ctrl = page->GetAt(i);
            if (!ctrl)
                continue;
            ctrl->CleanUpStates();
            CTRL_INFO* info = new CTRL_INFO();
            if (ctrl->GetCtrlType() == CTRL_TYPE_RADIO) {
                // The buffer must be attached before PrepareRecord fills the record. The record
                // only borrows it; spaces keeps it for deletion.
                int* buf = new int[CTRL_INFO_SLOTS]();
                spaces.push_back(buf);
                info->item_offsets = buf;
            }
            PrepareRecord(ctrl, info, path);
            list.AddTail(info, true);
        }
        m_pParser->AddFrame(&list);
        // Nested controls follow once the page itself is added; the contents of frame templates
        // are not written.
        for (int i = 0; i < n; ++i) {
            CHMICtrlBase* ctrl = page->GetAt(i);
            if (ctrl && ctrl->IsContainer() && ctrl->GetCtrlType() != CTRL_TYPE_FRAMETEMPLATE)
                AppendSubNodes(path, static_cast<CHMICtrlContainer*>(ctrl));
        }
        // Records go before the buffers they point to.
        list.RemoveAll();
        for (int* buf : spaces)
            delete[] buf;
    }

    // Must follow the page loop, because PrepareRecord may have added fonts that the written
    // indexes refer to. Only the XML parser takes a font list here.
    if (m_bLangFonts && GetLanguageFontCount() > 0) {
        if (CParserXML* xml = dynamic_cast<CParserXML*>(m_pParser)) {
            std::vector<LOGFONTW> fonts(GetLanguageFontCount());
            for (int i = 0; i < (int)fonts.size(); ++i) {
                memset(&fonts[i], 0, sizeof(LOGFONTW));
                GetLanguageFont(i, &fonts[i]);
            }
            xml->AppendFonts(fonts.data(), (int)fonts.size());
        }
    }

    if (package) {
        package->close();
        delete package;
    }
    return m_pParser->Save(path);
}
