// Agent: pages, caches, language texts and fonts, and control actions.
#include "page/Agent.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "layout/CtrlInfo.h"
#include "page/CtrlMuiImpl.h"
#include "page/Frame.h"
#include "layout/LayoutParser.h"
#include "page/HeldLocks.h"

// ---- image cache ----

CLibImage::CLibImage()
{
    m_szPackage[0] = 0;
}

// Deletes the images whatever their reference counts, so whoever took one from NewBmp must be
// finished with it before the cache goes.
CLibImage::~CLibImage()
{
    CScopedCS lock(m_map);
    for (auto& kv : m_map.Map())
        delete kv.second;
    m_map.Map().clear();
}

// Folds only A to Z, so the key does not depend on the locale: "Img\Top.PNG" and "img\top.png"
// share one entry. A null name gives the empty key.
std::wstring CLibImage::FoldKey(const wchar_t* name)
{
    std::wstring k(name ? name : L"");
    for (auto& c : k)
        if (c >= L'A' && c <= L'Z')
            c = (wchar_t)(c - L'A' + L'a');
    return k;
}

// NewBmp reads this path only when it creates an image, so a change does not reach images already
// in the cache. Paths over 255 characters are cut.
void CLibImage::SetPackagePath(const wchar_t* path)
{
    wcsncpy(m_szPackage, path ? path : L"", 255);
    m_szPackage[255] = 0;
}

// Adds no reference: the pointer is borrowed and stays valid only while someone else's NewBmp
// reference keeps the entry alive.
XBMP* CLibImage::GetBmp(const wchar_t* name)
{
    return name ? m_map.Find(FoldKey(name)) : nullptr;
}

// Each call adds one reference, for a cached image as for a new one, and must be matched by one
// removal call. The image keeps the spelling of the name from the first call; later calls that
// differ only in ASCII case get the same object.
XBMP* CLibImage::NewBmp(const wchar_t* name)
{
    if (!name)
        return nullptr;
    const std::wstring key = FoldKey(name);
    CScopedCS lock(m_map);   // across the look-up and the creation
    CComXBmp* img = static_cast<CComXBmp*>(m_map.Find(key));
    if (!img) {
        img = new CComXBmp();
        img->setBitmapFile(name, 0, 0, 0);
        if (m_szPackage[0])
            img->setXbmpFile(m_szPackage);
        m_map.Insert(key, img);
    }
    img->AddRef();
    return img;
}

// Goes by the image's file name, so it reads the image, which must still be alive. RemoveCachedBmp
// compares only pointers.
int CLibImage::RemoveBmp(XBMP* image)
{
    return image ? RemoveBmp(image->GetFileName()) : 0;
}

int CLibImage::RemoveBmp(const wchar_t* name)
{
    if (!name)
        return 0;
    const std::wstring key = FoldKey(name);
    CScopedCS lock(m_map);
    CComXBmp* img = static_cast<CComXBmp*>(m_map.Find(key));
    // The entry leaves the map together with its last reference; otherwise a later look-up would
    // return a deleted image.
    if (img && img->Release() <= 0) {
        m_map.Erase(key);
        delete img;
    }
    // 1 means the name was in the cache, not that the image was deleted: other users may still
    // hold references.
    return img ? 1 : 0;
}

// Walks the whole map comparing pointers, because the key could only be had by reading the image.
// The cost grows with the cache size.
int CLibImage::RemoveCachedBmp(XBMP* image)
{
    if (!image)
        return 0;
    CScopedCS lock(m_map);
    int found = 0;
    for (auto it = m_map.Map().begin(); it != m_map.Map().end(); ++it) {
        if (it->second != image)
            continue;
        found = 1;
        CComXBmp* img = static_cast<CComXBmp*>(it->second);
        if (img->Release() <= 0) {
            m_map.Map().erase(it);
            delete img;
        }
        // Needed as well as quick: after the erase the iterator is no longer valid and must not be
        // advanced.
        break;
    }
    return found;
}

// ---- font cache ----

CLibFont::CLibFont() {}

CLibFont::~CLibFont()
{
    CScopedCS lock(m_map);
    for (auto& kv : m_map.Map())
        delete kv.second;
    m_map.Map().clear();
}

// Two fonts share a cache entry when height, width, weight, italic, underline and face name give
// the same text. Other LOGFONTW fields, such as the character set, play no part, so the first font
// created for a key serves them all.
std::wstring CLibFont::GetMapKey(LOGFONTW lf)
{
    wchar_t buf[128];
    // The %s below reads up to a terminator, so one is forced here. lf is a copy, and the caller's
    // structure stays as it was.
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    _snwprintf(buf, 127, L"%d%d%d%d%d%s", (int)lf.lfHeight, (int)lf.lfWidth, (int)lf.lfWeight, (int)lf.lfItalic,
               (int)lf.lfUnderline, lf.lfFaceName);
    // _snwprintf writes no terminator when the text fills the space it was given.
    buf[127] = 0;
    return buf;
}

XFONT* CLibFont::GetFont(LOGFONTW lf)
{
    return m_map.Find(GetMapKey(lf));
}

// Counts references as NewBmp does. A font without a face name is refused with null, which
// ResetFont relies on to skip such slots.
XFONT* CLibFont::NewFont(LOGFONTW lf)
{
    if (!lf.lfFaceName[0])
        return nullptr;
    const std::wstring key = GetMapKey(lf);
    CScopedCS lock(m_map);
    CComXFont* f = static_cast<CComXFont*>(m_map.Find(key));
    if (!f) {
        f = new CComXFont();
        f->createFont(lf);
        m_map.Insert(key, f);
    }
    f->AddRef();
    return f;
}

// Builds the key from the font itself, so the font must be alive.
int CLibFont::RemoveFont(XFONT* font)
{
    if (!font)
        return 0;
    LOGFONTW lf;
    memset(&lf, 0, sizeof(lf));
    font->GetLOGFONT(lf);
    const std::wstring key = GetMapKey(lf);
    CScopedCS lock(m_map);
    CComXFont* f = static_cast<CComXFont*>(m_map.Find(key));
    int found = 0;
    // The same key is not enough: a font made elsewhere with equal attributes must not use up a
    // reference of the cached one.
    if (f && f == font) {
        found = 1;
        if (f->Release() <= 0) {
            m_map.Erase(key);
            delete f;
        }
    }
    return found;
}

int CLibFont::RemoveCachedFont(XFONT* font)
{
    if (!font)
        return 0;
    CScopedCS lock(m_map);
    int found = 0;
    for (auto it = m_map.Map().begin(); it != m_map.Map().end(); ++it) {
        if (it->second != font)
            continue;
        found = 1;
        CComXFont* f = static_cast<CComXFont*>(it->second);
        if (f->Release() <= 0) {
            m_map.Map().erase(it);
            delete f;
        }
        break;
    }
    return found;
}

// ---- agent ----

CAgent::CAgent()
    : m_pParser(nullptr), m_pCurFrame(nullptr), m_hAnimation(nullptr), m_pfnAnimation(nullptr),
      m_pfnSetAniTimer(nullptr), m_bPackage(0), m_bLangFonts(0), m_pLangFonts(nullptr), m_nLangFontCount(0),
      m_pMui(new CMuiImpl())
{
    InitializeCriticalSection(&m_cs);
}

CAgent::~CAgent()
{
    m_pMui->Clear();
    delete m_pMui;
    delete[] m_pLangFonts;
    // Pages first: their destruction releases images and fonts into the caches,
    // and takes the back-buffer lock.
    m_listFrame.RemoveAll();
    // Comes after the pages are gone because they still enter this section while being destroyed.
    // The two caches are members, destroyed after this body, so they outlive the pages too.
    DeleteCriticalSection(&m_cs);
}

// Hook for derived agents. A page switch calls it after the new page has been redrawn and before
// that page gets the focus.
void CAgent::OnCurPageChged() {}

// Ignores case and returns the first match in list order, so of two pages with the same name the
// later one is not reached.
CFrame* CAgent::GetFrameByName(const wchar_t* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < m_listFrame.GetCount(); ++i) {
        CFrame* f = m_listFrame.GetAt(i);
        if (f && f->GetCtrlName() && _wcsicmp(f->GetCtrlName(), name) == 0)
            return f;
    }
    return nullptr;
}

CFrame* CAgent::GetFrameByIndex(int index)
{
    return m_listFrame.GetAt(index);
}

// Both arguments are cast without a check, so they must be pages (CFrame) or null.
void CAgent::MoveFrameList(CHMICtrlBase* page, CHMICtrlBase* after)
{
    m_listFrame.MoveAfter(static_cast<CFrame*>(page), static_cast<CFrame*>(after));
}

// out must hold MAX_PATH characters; it stays untouched when either pointer is null. With the
// program in C:\App, "docs\a.pdf" becomes "C:\App\docs\a.pdf".
void CAgent::GetFullPath(const wchar_t* path, wchar_t* out)
{
    if (!path || !out)
        return;
    // Any colon marks the path as complete, which covers drive paths and addresses of either case;
    // these are copied as they are.
    if (wcsstr(path, L"HTTP://") || wcschr(path, L':')) {
        wcsncpy(out, path, MAX_PATH - 1);
        out[MAX_PATH - 1] = 0;
        return;
    }
    wchar_t exe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (wchar_t* s = wcsrchr(exe, L'\\'))
        *s = 0;
    _snwprintf(out, MAX_PATH - 1, L"%s\\%s", exe, path);
    out[MAX_PATH - 1] = 0;
}

// Rewrites path in place, so the buffer must hold MAX_PATH characters whatever the length of its
// text. Nothing changes in package mode, without a layout folder, or for a path that starts with a
// drive.
void CAgent::GetExactPath(wchar_t* path)
{
    if (m_bPackage || !path || m_strLayoutFolder.empty())
        return;
    if (wcslen(path) > 2 && path[1] == L':')
        return;
    // Joined in a separate string first, because path is both the source and the destination.
    std::wstring full = m_strLayoutFolder + path;
    wcsncpy(path, full.c_str(), MAX_PATH - 1);
    path[MAX_PATH - 1] = 0;
}

const wchar_t* CAgent::GetLangStrByKey(const wchar_t* key)
{
    return m_pMui ? m_pMui->GetLangStrByKey(key) : L"";
}

void CAgent::SetText(CHMICtrlBase* ctrl, const wchar_t* key)
{
    if (!ctrl)
        return;
    const wchar_t* text = GetLangStrByKey(key);
    // A key with no text is shown itself, so a missing translation is visible on the control.
    ctrl->SetText((text && *text) ? text : key, 1);
}

void CAgent::ResetLang()
{
    if (!m_pMui || !m_pMui->IsReady())
        return;
    for (int p = 0; p < m_listFrame.GetCount(); ++p) {
        CFrame* page = m_listFrame.GetAt(p);
        if (!page)
            continue;
        const int n = (int)page->GetCtrlSize();
        for (int i = 0; i < n; ++i) {
            CHMICtrlBase* c = page->GetAt(i);
            // A control's name doubles as its language key. Other control types keep their text.
            if (c && (c->GetCtrlType() == CTRL_TYPE_BUTTON || c->GetCtrlType() == CTRL_TYPE_LABEL))
                SetText(c, c->GetCtrlName());
        }
    }
}

// Reads the controls' colours and fonts from the layout again and applies them to the pages
// already created. Does nothing until a language file with fonts has set m_bLangFonts.
void CAgent::ResetFont()
{
    if (!m_bLangFonts || !m_pParser)
        return;
    // Held over the whole walk: SelectFrame chooses the page that GetCtrlCount and GetCtrlInfo
    // then answer for, so no one else may select another in between.
    CScopedCS<CParserBase> held(m_pParser);
    for (int p = 0; p < m_listFrame.GetCount(); ++p) {
        CFrame* page = m_listFrame.GetAt(p);
        if (!page || !page->IsCreate() || !page->GetCtrlName() || !m_pParser->SelectFrame(page->GetCtrlName()))
            continue;
        const int count = m_pParser->GetCtrlCount();
        for (int i = 0; i < count; ++i) {
            CTRL_INFO info;
            if (!m_pParser->GetCtrlInfo(i, &info) || info.type == 0)
                continue;
            CHMICtrlBase* ctrl = page->GetCtrlByName(info.name);
            if (!ctrl)
                continue;
            // Done before the fonts are looked at, so colours are renewed even for a control that
            // gets no new font.
            ctrl->SetColor(info.colors, CTRL_INFO_SLOTS);
            XFONT* fresh[CTRL_INFO_SLOTS] = {nullptr};
            int n = 0;
            // The first slot with height 0 ends the font list.
            for (int k = 0; k < CTRL_INFO_SLOTS && info.fonts[k].lfHeight != 0; ++k)
                if (XFONT* f = m_libFont.NewFont(info.fonts[k]))
                    fresh[n++] = f;
            // The old fonts are given back only when they were replaced: a
            // control keeping them still draws with them.
            if (n == 0)
                continue;
            // The old fonts are noted before SetFont replaces them and released only afterwards.
            // As the new references are already taken, a font that stays the same goes from count
            // 1 to 2 and back instead of being deleted and made again.
            XFONT* old[CTRL_INFO_SLOTS] = {nullptr};
            for (int k = 0; k < CTRL_INFO_SLOTS; ++k)
                old[k] = ctrl->GetFont(k);
            ctrl->SetFont(fresh, n);
            for (int k = 0; k < CTRL_INFO_SLOTS; ++k)
                if (old[k])
                    m_libFont.RemoveFont(old[k]);
            ctrl->Redraw(nullptr, 0);
        }
    }
}

bool CAgent::ResetLangFile(const wchar_t* path)
{
    // The new language replaces the old one: a table layered over the previous
    // language would keep the old texts of every key both files share.
    CMuiImpl* fresh = new CMuiImpl();
    int hasFonts = 0;
    IXMLDOMNodeList* fonts = nullptr;
    // Loaded into a separate table, so a file that fails to load leaves the current language in
    // use.
    const int loaded = fresh->ResetLangFile(path, &hasFonts, &fonts);
    if (loaded) {
        m_pMui->Clear();
        delete m_pMui;
        m_pMui = fresh;
        // Must follow the swap, since ResetLang looks its texts up through m_pMui.
        ResetLang();
    } else {
        fresh->Clear();
        delete fresh;
    }
    if (loaded && hasFonts && fonts && m_pParser) {
        m_bLangFonts = 1;
        // Only the DOM parser can take a DOM node list. It gets the list before ResetFont, which
        // asks the parser for each control's fonts.
        if (CParserXML* xml = dynamic_cast<CParserXML*>(m_pParser))
            xml->SetFontList(fonts);
        ResetFont();
    }
    if (fonts)
        fonts->Release();
    return loaded != 0;
}

// Fills in only these six fields; the rest of out keeps what the caller put there, so clear the
// structure first. Returns 0 and leaves out alone for an index out of range.
int CAgent::GetLanguageFont(int index, LOGFONTW* out)
{
    if (!out || !m_pLangFonts || index < 0 || index >= m_nLangFontCount)
        return 0;
    const LOGFONTW& f = m_pLangFonts[index];
    out->lfHeight = f.lfHeight;
    out->lfWidth = f.lfWidth;
    out->lfWeight = f.lfWeight;
    out->lfItalic = f.lfItalic;
    out->lfUnderline = f.lfUnderline;
    memcpy(out->lfFaceName, f.lfFaceName, sizeof(out->lfFaceName));
    return 1;
}

// An empty list is ignored and the previous fonts stay. fonts must not point into the agent's own
// array, which is freed before the copying starts.
void CAgent::SetLanguageFonts(LOGFONTW* const fonts, int count)
{
    if (!fonts || count < 1)
        return;
    delete[] m_pLangFonts;
    m_pLangFonts = new LOGFONTW[count];
    // Clears the fields that the loop does not copy.
    memset(m_pLangFonts, 0, sizeof(LOGFONTW) * count);
    for (int i = 0; i < count; ++i) {
        m_pLangFonts[i].lfHeight = fonts[i].lfHeight;
        m_pLangFonts[i].lfWidth = fonts[i].lfWidth;
        m_pLangFonts[i].lfWeight = fonts[i].lfWeight;
        m_pLangFonts[i].lfItalic = fonts[i].lfItalic;
        m_pLangFonts[i].lfUnderline = fonts[i].lfUnderline;
        memcpy(m_pLangFonts[i].lfFaceName, fonts[i].lfFaceName, sizeof(fonts[i].lfFaceName));
    }
    m_nLangFontCount = count;
}

// Grows the array by one on each call and copies the whole structure, unlike SetLanguageFonts. The
// old array is freed only after its contents have been moved.
void CAgent::AppendLanguageFont(LOGFONTW font)
{
    LOGFONTW* grown = new LOGFONTW[m_nLangFontCount + 1];
    if (m_nLangFontCount)
        memcpy(grown, m_pLangFonts, sizeof(LOGFONTW) * m_nLangFontCount);
    grown[m_nLangFontCount] = font;
    delete[] m_pLangFonts;
    m_pLangFonts = grown;
    ++m_nLangFontCount;
}

// Returns 1 when the click was used for an action. Action code 0 means the control has none.
int CAgent::OnHMIEvent(CFrame* page, CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT, LONG)
{
    if (event != CTRL_EVENT_CLICK || !page || !ctrl || ctrl->GetActionInfo()->action == 0)
        return 0;
    TriggerAction(page, ctrl->GetActionInfo());
    return 1;
}

// The action code decides how target is read: 1 opens it through the shell as a path or address, 2
// switches to the page of that name, 3 shows or hides the control of that name on this page.
void CAgent::TriggerAction(CFrame* page, Action_Info* action)
{
    if (!page || !action)
        return;
    switch (action->action) {
    case 1: {
        wchar_t path[MAX_PATH] = {0};
        GetFullPath(action->target, path);
        SHELLEXECUTEINFOW sei;
        memset(&sei, 0, sizeof(sei));
        sei.cbSize = sizeof(sei);
        sei.lpFile = path;
        sei.nShow = SW_SHOW;
        ShellExecuteExW(&sei);
        break;
    }
    case 2: {
        page->KillFocus();
        CFrame* next = GetFrameByName(action->target);
        if (!next)
            break;
        next->Create(page);
        m_pCurFrame = next;
        if (action->animation != ANIMATION_NONE) {
            HBITMAP bmp = nullptr;
            // Drawn off screen so that the window can keep its present content, which
            // TriggerAnimation copies as the old picture.
            next->DrawToBmp(bmp);
            HWND wnd = next->GetParentHwnd();
            HDC hdc = GetDC(wnd);
            RECT client;
            GetClientRect(wnd, &client);
            TriggerAnimation(hdc, &client, bmp, &client, action->animation);
            ReleaseDC(wnd, hdc);
            if (bmp)
                DeleteObject(bmp);
        }
        // Comes after the transition, because drawing the new page earlier would overwrite the old
        // picture it starts from. Without a transition this is the step that draws the page.
        next->Redraw(nullptr, 0);
        OnCurPageChged();
        next->SetFocus();
        break;
    }
    case 3: {
        CHMICtrlBase* ctrl = page->GetCtrlByName(action->target);
        if (!ctrl)
            break;
        const int wasVisible = ctrl->IsVisible();
        ctrl->SetVisible(!wasVisible);
        // ANIMATION_NONE (101) passes this test too; TriggerAnimation finds no transition for it,
        // and only the redraw below takes effect.
        if (action->animation > 0) {
            // The action record itself is changed, so open and close alternate with each click:
            // hiding with 118 stores 119, and the next showing turns it back to 118. Other codes
            // serve both directions.
            if (wasVisible && action->animation == ANIMATION_OPEN_FROM_CENTRE)
                action->animation = ANIMATION_CLOSE_FROM_EDGES;
            else if (!wasVisible && action->animation == ANIMATION_CLOSE_FROM_EDGES)
                action->animation = ANIMATION_OPEN_FROM_CENTRE;
            HBITMAP bmp = nullptr;
            page->DrawToBmp(bmp);
            RECT rc = ctrl->GetCtrlRect();
            HWND wnd = page->GetParentHwnd();
            HDC hdc = GetDC(wnd);
            // rc is both the place on the screen and the source, since the bitmap shows the whole
            // page and the control lies at the same spot in it.
            TriggerAnimation(hdc, &rc, bmp, &rc, action->animation);
            ReleaseDC(wnd, hdc);
            if (bmp)
                DeleteObject(bmp);
            page->Redraw(&rc, 0);
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// How each transition code draws. A slide moves a strip of k pixels in from
// one edge, k growing by a tenth of the box each step; open and close grow a
// centre rectangle or four borders by half a tenth each step.
enum EM_TRANSITION_KIND
{
    TRANSITION_SLIDE,
    TRANSITION_OPEN,
    TRANSITION_CLOSE,
};

struct tagTransition
{
    int code;
    EM_TRANSITION_KIND kind;
    bool vertical;    // the strip moves down or up rather than across
    bool fromFar;     // the strip comes in at the right or bottom edge
    bool newSlides;   // the new picture slides in with the strip (push, cover), or is uncovered in place (reveal)
    bool oldSlides;   // the old picture slides away (push, reveal), or stays to be covered (cover)
};

// Each row gives code, kind, vertical, fromFar, newSlides and oldSlides. The four flags are read
// only for slides, so the open and close rows leave them false.
const tagTransition kTransitions[] = {
    {ANIMATION_PUSH_FROM_LEFT, TRANSITION_SLIDE, false, false, true, true},
    {ANIMATION_PUSH_FROM_RIGHT, TRANSITION_SLIDE, false, true, true, true},
    {ANIMATION_PUSH_FROM_TOP, TRANSITION_SLIDE, true, false, true, true},
    {ANIMATION_PUSH_FROM_BOTTOM, TRANSITION_SLIDE, true, true, true, true},
    {ANIMATION_REVEAL_FROM_LEFT, TRANSITION_SLIDE, false, false, false, true},
    {ANIMATION_REVEAL_FROM_RIGHT, TRANSITION_SLIDE, false, true, false, true},
    {ANIMATION_REVEAL_FROM_TOP, TRANSITION_SLIDE, true, false, false, true},
    {ANIMATION_REVEAL_FROM_BOTTOM, TRANSITION_SLIDE, true, true, false, true},
    {ANIMATION_COVER_FROM_LEFT, TRANSITION_SLIDE, false, false, true, false},
    {ANIMATION_COVER_FROM_RIGHT, TRANSITION_SLIDE, false, true, true, false},
    {ANIMATION_COVER_FROM_TOP, TRANSITION_SLIDE, true, false, true, false},
    {ANIMATION_COVER_FROM_BOTTOM, TRANSITION_SLIDE, true, true, true, false},
    {ANIMATION_OPEN_FROM_CENTRE, TRANSITION_OPEN, false, false, false, false},
    {ANIMATION_CLOSE_FROM_EDGES, TRANSITION_CLOSE, false, false, false, false},
};

// Null for a code without a row, such as 101 or 114 to 117; the caller then draws nothing.
const tagTransition* FindTransition(int code)
{
    for (const tagTransition& t : kTransitions)
        if (t.code == code)
            return &t;
    return nullptr;
}

// The box on the screen, the old picture (what the box showed, copied before
// the first step) and the new one (the image from the source's corner).
class CTransitionPictures
{
public:
    CTransitionPictures(HDC screen, const RECT& box, HBITMAP image, const RECT* source)
        : screen(screen), x0(box.left), y0(box.top), W(box.right - box.left), H(box.bottom - box.top),
          sx(source ? source->left : 0), sy(source ? source->top : 0)
    {
        oldDC = CreateCompatibleDC(screen);
        m_oldBmp = CreateCompatibleBitmap(screen, W, H);
        m_oldSel = SelectObject(oldDC, m_oldBmp);
        BitBlt(oldDC, 0, 0, W, H, screen, x0, y0, SRCCOPY);
        newDC = CreateCompatibleDC(screen);
        // Without an image nothing is selected, and the null tells the destructor that there is
        // nothing to put back.
        m_newSel = image ? SelectObject(newDC, image) : nullptr;
    }
    ~CTransitionPictures()
    {
        // GDI does not delete a bitmap while it is selected in a device context. Putting the first
        // one back lets the caller delete its image after the transition, and the lines below do
        // the same for the old picture.
        if (m_newSel)
            SelectObject(newDC, m_newSel);
        DeleteDC(newDC);
        SelectObject(oldDC, m_oldSel);
        DeleteObject(m_oldBmp);
        DeleteDC(oldDC);
    }
    // A copy would free the same device contexts and bitmap a second time.
    CTransitionPictures(const CTransitionPictures&) = delete;
    CTransitionPictures& operator=(const CTransitionPictures&) = delete;

    // A band across the box (along the moving axis: at, len) from the new
    // picture (from: along its axis) or from the old one.
    void Band(bool vertical, int at, int len, bool fromNew, int from) const
    {
        HDC src = fromNew ? newDC : oldDC;
        // The old picture was copied to the corner of its own bitmap and needs no offset; the new
        // one starts at the source's corner.
        const int ox = fromNew ? sx : 0, oy = fromNew ? sy : 0;
        if (vertical)
            BitBlt(screen, x0, y0 + at, W, len, src, ox, oy + from, SRCCOPY);
        else
            BitBlt(screen, x0 + at, y0, len, H, src, ox + from, oy, SRCCOPY);
    }
    // A rectangle of the new picture at the same place in the box.
    void NewPart(int l, int t, int w, int h) const { BitBlt(screen, x0 + l, y0 + t, w, h, newDC, sx + l, sy + t, SRCCOPY); }

    const HDC screen;
    const int x0, y0, W, H;
    const int sx, sy;
    HDC oldDC, newDC;

private:
    HBITMAP m_oldBmp;
    HGDIOBJ m_oldSel, m_newSel;
};

// The pause between steps shortens from 20 ms down to 1 ms.
class CStepPause
{
public:
    // Ten steps wait 20 + 19 + ... + 11 = 155 ms in all, during which the calling thread is
    // blocked.
    void Rest()
    {
        Sleep(m_ms);
        if (m_ms > 1)
            --m_ms;
    }

private:
    int m_ms = 20;
};

// One step of a slide: the strip of k pixels at its edge shows the new
// picture, and the rest the old one pushed along when it slides.
void SlideStep(const CTransitionPictures& p, const tagTransition& t, int k)
{
    const int full = t.vertical ? p.H : p.W;
    // Example with a box 200 wide and k = 20: a push from the left puts the new picture's columns
    // 180 to 199 at 0, and one from the right puts its columns 0 to 19 at 180. A reveal from the
    // right shows columns 180 to 199 at 180, where they belong.
    const int stripAt = t.fromFar ? full - k : 0;
    // a sliding picture shows its leading end; one uncovered in place shows what lies under the strip
    const int newFrom = t.newSlides ? (t.fromFar ? 0 : full - k) : stripAt;
    p.Band(t.vertical, stripAt, k, true, newFrom);
    // For the same push from the left, the old picture's first 180 columns go to 20; from the
    // right, its columns from 20 on go to 0. A cover skips this, as the old picture is still on
    // the screen.
    if (t.oldSlides)
        p.Band(t.vertical, t.fromFar ? 0 : k, full - k, false, t.fromFar ? k : 0);
}

void RunSlide(const CTransitionPictures& p, const tagTransition& t, int step, CStepPause& pause)
{
    const int full = t.vertical ? p.H : p.W;
    for (int k = step; k > 0;) {
        SlideStep(p, t, k);
        pause.Rest();
        if (k >= full)
            break;
        // The last step is cut to the full size so that a remainder is drawn too: a width of 205
        // with step 20 runs 20, 40, ... 200, 205, eleven steps. step must be at least 1, which
        // TriggerAnimation ensures.
        k = k + step > full ? full : k + step;
    }
}

// Open: a centre rectangle of the new picture grows out; close: its four
// borders grow in.
void RunOpenOrClose(const CTransitionPictures& p, bool open, int steps, int dx, int dy, CStepPause& pause)
{
    const int W = p.W, H = p.H;
    // Half a step, because the shape grows on two sides at once: a width of 200 gives 10 a step,
    // and ten steps reach the centre. Rounding can leave a rim of the old picture (a width of 205
    // ends at 2 to 202), which the redraw after the transition covers.
    const int gx = dx / 2 > 0 ? dx / 2 : 1, gy = dy / 2 > 0 ? dy / 2 : 1;
    int hx = 0, hy = 0;
    for (int i = 0; i < steps; ++i) {
        hx += gx;
        hy += gy;
        if (open) {
            const int cx = W / 2, cy = H / 2;
            // The at-least-1 growth overshoots in small boxes: 6 by 6 takes six steps of 1, and at
            // the fourth 3 - 4 would fall outside the box.
            const int l = cx - hx < 0 ? 0 : cx - hx, t = cy - hy < 0 ? 0 : cy - hy;
            const int r = cx + hx > W ? W : cx + hx, b = cy + hy > H ? H : cy + hy;
            p.NewPart(l, t, r - l, b - t);
        } else {
            // Capped so that H - ty and W - tx below never become negative.
            const int ty = hy > H ? H : hy, tx = hx > W ? W : hx;
            p.NewPart(0, 0, W, ty);
            p.NewPart(0, H - ty, W, ty);
            p.NewPart(0, 0, tx, H);
            p.NewPart(W - tx, 0, tx, H);
        }
        pause.Rest();
    }
}

}  // namespace

// Runs the whole transition before returning. rect is in hdc's coordinates; only the left top
// corner of source counts, and the picture is not scaled.
void CAgent::TriggerAnimation(HDC hdc, RECT* rect, HBITMAP image, RECT* source, int code)
{
    if (!rect || !hdc)
        return;
    const int W = rect->right - rect->left, H = rect->bottom - rect->top;
    if (W <= 0 || H <= 0)
        return;
    const tagTransition* t = FindTransition(code);
    if (!t)
        return;
    // ten steps; a box under ten pixels on a side takes one a pixel of that side
    const int steps = (W / 10 >= 1 && H / 10 >= 1) ? 10 : (W < H ? W : H);
    // Both are at least 1, since steps is never larger than either side: a box of 200 by 6 takes 6
    // steps, with dx 33 and dy 1.
    const int dx = W / steps, dy = H / steps;

    CTransitionPictures pictures(hdc, *rect, image, source);
    CStepPause pause;
    if (t->kind == TRANSITION_SLIDE)
        RunSlide(pictures, *t, t->vertical ? dy : dx, pause);
    else
        RunOpenOrClose(pictures, t->kind == TRANSITION_OPEN, steps, dx, dy, pause);
}
