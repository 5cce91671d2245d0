/*
 * Copies controls, measures text and moves control trees, while keeping cache counts level.
 * CopyControl takes a reference for each cached image of a button and asks the font cache for each
 * font; ReleaseCached gives them back. Both work through a page's agent: a copy made off a page
 * shares the source's images and fonts uncounted.
 */
#include "ctrls/TreeShared.h"

#include "page/Agent.h"
#include "page/CtrlContainer.h"
#include "page/Frame.h"
#include "page/HeldLocks.h"
#include "ctrls/CtrlBtn.h"

namespace treeshared {

// The search starts at ctrl itself, so a page passed in yields its own agent; with nested pages
// the nearest one wins.
CAgent* FindAgent(CHMICtrlBase* ctrl)
{
    for (CHMICtrlBase* c = ctrl; c; c = c->GetParentCtrl())
        if (CFrame* page = dynamic_cast<CFrame*>(c))
            return page->GetAgent();
    return nullptr;
}

namespace {

// One more reference on a cached image; images the cache does not hold are
// the caller's and are shared as they are.
void AddImageRef(CAgent* agent, XBMP* image)
{
    if (!agent || !image)
        return;
    CLibImage& cache = agent->GetLibImage();
    CScopedCS<CLibImage> lock(cache);
    // The cast to CComXBmp is made only for a pointer found among the cache's entries; the lock is
    // held for the whole scan.
    for (auto& e : cache.Entries()) {
        if (e.second == image) {
            static_cast<CComXBmp*>(image)->AddRef();
            break;
        }
    }
}

}  // namespace

void ShareImage(CAgent* agent, CHMICtrlBase* ctrl, XBMP* image)
{
    if (!ctrl || !image)
        return;
    AddImageRef(agent, image);
    ctrl->SetImage(image);
}

CHMICtrlBase* CopyControl(CHMICtrlBase* source, int type, int flags)
{
    if (!source)
        return nullptr;
    CHMICtrlBase* ctrl = nullptr;
    switch (type) {
    case CTRL_TYPE_BUTTON: ctrl = new CHMICtrlBtn(); break;
    case CTRL_TYPE_RECT: ctrl = new CHMICtrlRect(); break;
    case CTRL_TYPE_LABEL: ctrl = new CHMICtrlLable(); break;
    default: return nullptr;
    }
    RECT rc = source->GetCtrlRect();
    ctrl->Create(source->GetParentHwnd(), 0, source->GetStyle(), &rc, source->GetCtrlName(),
                 source->GetStretchType(), source->GetSyncType());
    ctrl->SetActionInfo(source->GetActionInfo());
    ctrl->SetTextOffset((BYTE)source->GetTextOffsetX(), (BYTE)source->GetTextOffsetY());
    if (flags & COPY_EXSTYLE) {
        ctrl->SetExStyle(source->GetExStyle(), 1, 1);
        ctrl->EnableText(1);
    }
    if (flags & COPY_TEXTENABLED)
        ctrl->EnableText(source->IsTextEnabled());
    XCOLOR colors[8];
    for (int i = 0; i < 8; ++i)
        colors[i] = source->GetColor(i);
    ctrl->SetColor(colors, 8);

    CAgent* agent = FindAgent(source);
    XFONT* fonts[8] = {nullptr};
    int nf = 0;
    // The first empty slot ends the copy: with fonts in slots 0, 1 and 3, only 0 and 1 are taken.
    // A font the cache cannot supply falls back to the source's own.
    for (int i = 0; i < 8; ++i) {
        XFONT* f = source->GetFont(i);
        if (!f)
            break;
        XFONT* mine = f;
        LOGFONTW lf;
        if (agent && f->GetLOGFONT(lf))
            if (XFONT* cached = agent->GetLibFont().NewFont(lf))
                mine = cached;
        fonts[nf++] = mine;
    }
    if (nf > 0)
        ctrl->SetFont(fonts, nf);

    if (type == CTRL_TYPE_BUTTON) {
        XBMP* images[8] = {nullptr};
        int n = source->GetImageCount();
        if (n > 8)
            n = 8;
        for (int i = 0; i < n; ++i) {
            images[i] = source->GetImage(i);
            AddImageRef(agent, images[i]);
        }
        if (n > 0)
            ctrl->SetImage(images, n);
    }
    return ctrl;
}

void ReleaseCached(CAgent* agent, CHMICtrlBase* ctrl)
{
    if (!agent || !ctrl)
        return;
    const int n = ctrl->GetImageCount();
    for (int i = 0; i < n; ++i)
        if (XBMP* b = ctrl->GetImage(i))
            agent->GetLibImage().RemoveCachedBmp(b);
    ctrl->SetImage(nullptr, 0);
    // Slot 0 is read until it is empty, so each font must also come off the control or the loop
    // would not end.
    while (XFONT* f = ctrl->GetFont(0)) {
        agent->GetLibFont().RemoveCachedFont(f);
        ctrl->RemoveFont(f);
    }
    if (ctrl->IsContainer()) {
        CHMICtrlContainer* c = static_cast<CHMICtrlContainer*>(ctrl);
        for (unsigned i = 0; i < c->GetCtrlSize(); ++i)
            ReleaseCached(agent, c->GetAt((int)i));
    }
}

int TextWidth(XFONT* font, const wchar_t* text)
{
    if (!font || !font->GetFont() || !text || !*text)
        return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return 0;
    // The old font goes back in before DeleteDC, because a font must not stay selected in a device
    // context. The size starts at zero, so a failed measurement gives 0.
    HGDIOBJ old = SelectObject(dc, font->GetFont());
    SIZE sz = {0, 0};
    GetTextExtentPoint32W(dc, text, (int)wcslen(text), &sz);
    SelectObject(dc, old);
    DeleteDC(dc);
    return sz.cx;
}

void OffsetSilently(CHMICtrlBase* ctrl, int dx, int dy)
{
    if (!ctrl || (dx == 0 && dy == 0))
        return;
    RECT rc = ctrl->GetCtrlRect();
    OffsetRect(&rc, dx, dy);
    ctrl->SetCtrlRectOnlySelf(rc);
    // Children get the same offset as their container, since each control keeps its own rectangle
    // and OnlySelf moves just one.
    if (ctrl->IsContainer()) {
        CHMICtrlContainer* c = static_cast<CHMICtrlContainer*>(ctrl);
        for (unsigned i = 0; i < c->GetCtrlSize(); ++i)
            OffsetSilently(c->GetAt((int)i), dx, dy);
    }
}

}  // namespace treeshared
