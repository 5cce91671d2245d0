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

CLibImage::~CLibImage()
{
    CScopedCS lock(m_map);
    for (auto& kv : m_map.Map())
        delete kv.second;
    m_map.Map().clear();
}

std::wstring CLibImage::FoldKey(const wchar_t* name)
{
    std::wstring k(name ? name : L"");
    for (auto& c : k)
        if (c >= L'A' && c <= L'Z')
            c = (wchar_t)(c - L'A' + L'a');
    return k;
}

void CLibImage::SetPackagePath(const wchar_t* path)
{
    wcsncpy(m_szPackage, path ? path : L"", 255);
    m_szPackage[255] = 0;
}

XBMP* CLibImage::GetBmp(const wchar_t* name)
{
    return name ? m_map.Find(FoldKey(name)) : nullptr;
}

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
    if (img && img->Release() <= 0) {
        m_map.Erase(key);
        delete img;
    }
    return img ? 1 : 0;
}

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

std::wstring CLibFont::GetMapKey(LOGFONTW lf)
{
    wchar_t buf[128];
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    _snwprintf(buf, 127, L"%d%d%d%d%d%s", (int)lf.lfHeight, (int)lf.lfWidth, (int)lf.lfWeight, (int)lf.lfItalic,
               (int)lf.lfUnderline, lf.lfFaceName);
    buf[127] = 0;
    return buf;
}

XFONT* CLibFont::GetFont(LOGFONTW lf)
{
    return m_map.Find(GetMapKey(lf));
}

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
    DeleteCriticalSection(&m_cs);
}

void CAgent::OnCurPageChged() {}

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

void CAgent::MoveFrameList(CHMICtrlBase* page, CHMICtrlBase* after)
{
    m_listFrame.MoveAfter(static_cast<CFrame*>(page), static_cast<CFrame*>(after));
}

void CAgent::GetFullPath(const wchar_t* path, wchar_t* out)
{
    if (!path || !out)
        return;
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

void CAgent::GetExactPath(wchar_t* path)
{
    if (m_bPackage || !path || m_strLayoutFolder.empty())
        return;
    if (wcslen(path) > 2 && path[1] == L':')
        return;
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
            if (c && (c->GetCtrlType() == CTRL_TYPE_BUTTON || c->GetCtrlType() == CTRL_TYPE_LABEL))
                SetText(c, c->GetCtrlName());
        }
    }
}

void CAgent::ResetFont()
{
    if (!m_bLangFonts || !m_pParser)
        return;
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
            ctrl->SetColor(info.colors, CTRL_INFO_SLOTS);
            XFONT* fresh[CTRL_INFO_SLOTS] = {nullptr};
            int n = 0;
            for (int k = 0; k < CTRL_INFO_SLOTS && info.fonts[k].lfHeight != 0; ++k)
                if (XFONT* f = m_libFont.NewFont(info.fonts[k]))
                    fresh[n++] = f;
            // The old fonts are given back only when they were replaced: a
            // control keeping them still draws with them.
            if (n == 0)
                continue;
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
    const int loaded = fresh->ResetLangFile(path, &hasFonts, &fonts);
    if (loaded) {
        m_pMui->Clear();
        delete m_pMui;
        m_pMui = fresh;
        ResetLang();
    } else {
        fresh->Clear();
        delete fresh;
    }
    if (loaded && hasFonts && fonts && m_pParser) {
        m_bLangFonts = 1;
        if (CParserXML* xml = dynamic_cast<CParserXML*>(m_pParser))
            xml->SetFontList(fonts);
        ResetFont();
    }
    if (fonts)
        fonts->Release();
    return loaded != 0;
}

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

void CAgent::SetLanguageFonts(LOGFONTW* const fonts, int count)
{
    if (!fonts || count < 1)
        return;
    delete[] m_pLangFonts;
    m_pLangFonts = new LOGFONTW[count];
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

int CAgent::OnHMIEvent(CFrame* page, CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT, LONG)
{
    if (event != CTRL_EVENT_CLICK || !page || !ctrl || ctrl->GetActionInfo()->action == 0)
        return 0;
    TriggerAction(page, ctrl->GetActionInfo());
    return 1;
}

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
        if (action->animation > 0) {
            if (wasVisible && action->animation == ANIMATION_OPEN_FROM_CENTRE)
                action->animation = ANIMATION_CLOSE_FROM_EDGES;
            else if (!wasVisible && action->animation == ANIMATION_CLOSE_FROM_EDGES)
                action->animation = ANIMATION_OPEN_FROM_CENTRE;
            HBITMAP bmp = nullptr;
            page->DrawToBmp(bmp);
            RECT rc = ctrl->GetCtrlRect();
            HWND wnd = page->GetParentHwnd();
            HDC hdc = GetDC(wnd);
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

void CAgent::TriggerAnimation(HDC hdc, RECT* rect, HBITMAP image, RECT* source, int code)
{
    if (!rect || !hdc)
        return;
    const int W = rect->right - rect->left, H = rect->bottom - rect->top;
    if (W <= 0 || H <= 0)
        return;
    if (!((code >= ANIMATION_PUSH_FROM_LEFT && code <= ANIMATION_COVER_FROM_BOTTOM) ||
          code == ANIMATION_OPEN_FROM_CENTRE || code == ANIMATION_CLOSE_FROM_EDGES))
        return;
    const int n = (W / 10 >= 1 && H / 10 >= 1) ? 10 : (W < H ? W : H);
    const int dx = W / n, dy = H / n;
    const int x0 = rect->left, y0 = rect->top;
    const int sx = source ? source->left : 0, sy = source ? source->top : 0;

    HDC oldDC = CreateCompatibleDC(hdc);
    HBITMAP oldBmp = CreateCompatibleBitmap(hdc, W, H);
    HGDIOBJ oldSel = SelectObject(oldDC, oldBmp);
    BitBlt(oldDC, 0, 0, W, H, hdc, x0, y0, SRCCOPY);
    HDC newDC = CreateCompatibleDC(hdc);
    HGDIOBJ newSel = image ? SelectObject(newDC, image) : nullptr;

    int pause = 20;
    auto rest = [&]() {
        Sleep(pause);
        if (pause > 1)
            --pause;
    };
    const bool horizontal = code == ANIMATION_PUSH_FROM_LEFT || code == ANIMATION_COVER_FROM_LEFT ||
                            code == ANIMATION_PUSH_FROM_RIGHT || code == ANIMATION_COVER_FROM_RIGHT ||
                            code == ANIMATION_REVEAL_FROM_LEFT || code == ANIMATION_REVEAL_FROM_RIGHT;
    if (code == ANIMATION_OPEN_FROM_CENTRE || code == ANIMATION_CLOSE_FROM_EDGES) {
        const int gx = dx / 2 > 0 ? dx / 2 : 1, gy = dy / 2 > 0 ? dy / 2 : 1;
        int hx = 0, hy = 0;
        for (int i = 0; i < n; ++i) {
            hx += gx;
            hy += gy;
            if (code == ANIMATION_OPEN_FROM_CENTRE) {
                const int cx = W / 2, cy = H / 2;
                const int l = cx - hx < 0 ? 0 : cx - hx, t = cy - hy < 0 ? 0 : cy - hy;
                const int r = cx + hx > W ? W : cx + hx, b = cy + hy > H ? H : cy + hy;
                BitBlt(hdc, x0 + l, y0 + t, r - l, b - t, newDC, sx + l, sy + t, SRCCOPY);
            } else {
                const int ty = hy > H ? H : hy, tx = hx > W ? W : hx;
                BitBlt(hdc, x0, y0, W, ty, newDC, sx, sy, SRCCOPY);
                BitBlt(hdc, x0, y0 + H - ty, W, ty, newDC, sx, sy + H - ty, SRCCOPY);
                BitBlt(hdc, x0, y0, tx, H, newDC, sx, sy, SRCCOPY);
                BitBlt(hdc, x0 + W - tx, y0, tx, H, newDC, sx + W - tx, sy, SRCCOPY);
            }
            rest();
        }
    } else {
        const int full = horizontal ? W : H;
        const int step = horizontal ? dx : dy;
        for (int k = step; k > 0;) {
            switch (code) {
            case ANIMATION_PUSH_FROM_LEFT:
            case ANIMATION_COVER_FROM_LEFT:
                BitBlt(hdc, x0, y0, k, H, newDC, sx + W - k, sy, SRCCOPY);
                if (code == ANIMATION_PUSH_FROM_LEFT)
                    BitBlt(hdc, x0 + k, y0, W - k, H, oldDC, 0, 0, SRCCOPY);
                break;
            case ANIMATION_PUSH_FROM_RIGHT:
            case ANIMATION_COVER_FROM_RIGHT:
                BitBlt(hdc, x0 + W - k, y0, k, H, newDC, sx, sy, SRCCOPY);
                if (code == ANIMATION_PUSH_FROM_RIGHT)
                    BitBlt(hdc, x0, y0, W - k, H, oldDC, k, 0, SRCCOPY);
                break;
            case ANIMATION_PUSH_FROM_TOP:
            case ANIMATION_COVER_FROM_TOP:
                BitBlt(hdc, x0, y0, W, k, newDC, sx, sy + H - k, SRCCOPY);
                if (code == ANIMATION_PUSH_FROM_TOP)
                    BitBlt(hdc, x0, y0 + k, W, H - k, oldDC, 0, 0, SRCCOPY);
                break;
            case ANIMATION_PUSH_FROM_BOTTOM:
            case ANIMATION_COVER_FROM_BOTTOM:
                BitBlt(hdc, x0, y0 + H - k, W, k, newDC, sx, sy, SRCCOPY);
                if (code == ANIMATION_PUSH_FROM_BOTTOM)
                    BitBlt(hdc, x0, y0, W, H - k, oldDC, 0, k, SRCCOPY);
                break;
            case ANIMATION_REVEAL_FROM_LEFT:
                BitBlt(hdc, x0, y0, k, H, newDC, sx, sy, SRCCOPY);
                BitBlt(hdc, x0 + k, y0, W - k, H, oldDC, 0, 0, SRCCOPY);
                break;
            case ANIMATION_REVEAL_FROM_RIGHT:
                BitBlt(hdc, x0 + W - k, y0, k, H, newDC, sx + W - k, sy, SRCCOPY);
                BitBlt(hdc, x0, y0, W - k, H, oldDC, k, 0, SRCCOPY);
                break;
            case ANIMATION_REVEAL_FROM_TOP:
                BitBlt(hdc, x0, y0, W, k, newDC, sx, sy, SRCCOPY);
                BitBlt(hdc, x0, y0 + k, W, H - k, oldDC, 0, 0, SRCCOPY);
                break;
            case ANIMATION_REVEAL_FROM_BOTTOM:
                BitBlt(hdc, x0, y0 + H - k, W, k, newDC, sx, sy + H - k, SRCCOPY);
                BitBlt(hdc, x0, y0, W, H - k, oldDC, 0, k, SRCCOPY);
                break;
            }
            rest();
            if (k >= full)
                break;
            k = k + step > full ? full : k + step;
        }
    }

    if (newSel)
        SelectObject(newDC, newSel);
    DeleteDC(newDC);
    SelectObject(oldDC, oldSel);
    DeleteObject(oldBmp);
    DeleteDC(oldDC);
}
