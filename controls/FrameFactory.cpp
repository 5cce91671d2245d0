// The page's control factory: builds controls from layout records. Types whose
// classes the library does not have yet give null, as any unknown type does.
#include <cstdio>
#include <cwchar>
#include <io.h>

#include "Agent.h"
#include "CtrlInfo.h"
#include "Frame.h"

namespace {

// Builds a page's controls from CTRL_INFO records and can fill a record from an existing control.
// InsertCtrlByName and InsertCtrlByIndex read one record from the agent's parser while holding its
// lock, then pass it to InsertCtrl, which creates the control for the record's type, applies the
// shared styles and puts it into a container. The helpers supply images and fonts from the agent's
// libraries. CtrlBase2CtrlInfo goes the opposite way and copies a control's values into a record.
XBMP* CachedImage(CAgent* agent, const wchar_t* name)
{
    if (!name || !name[0])
        return nullptr;
    wchar_t path[MAX_PATH];
    wcsncpy(path, name, MAX_PATH - 1);
    // wcsncpy writes no terminator when the name fills the count, so the last element is closed by
    // hand. The copy is needed because GetExactPath works in the buffer it is given.
    path[MAX_PATH - 1] = 0;
    agent->GetExactPath(path);
    return agent->GetLibImage().NewBmp(path);
}

void ApplyFonts(CAgent* agent, CHMICtrlBase* ctrl, CTRL_INFO* info)
{
    XFONT* fonts[CTRL_INFO_SLOTS] = {nullptr};
    int n = 0;
    // A height of 0 ends the list, so fonts after the first empty slot are not used. A font the
    // library cannot supply is left out, and the ones after it move up.
    for (int i = 0; i < CTRL_INFO_SLOTS && info->fonts[i].lfHeight != 0; ++i)
        if (XFONT* f = agent->GetLibFont().NewFont(info->fonts[i]))
            fonts[n++] = f;
    if (n > 0)
        ctrl->SetFont(fonts, n);
}

// pic.png, then pic1.png, pic2.png ... while the files exist.
void ApplyNumberedSeries(CAgent* agent, CHMICtrlBase* ctrl, const wchar_t* first)
{
    wchar_t base[MAX_PATH];
    wcsncpy(base, first, MAX_PATH - 1);
    base[MAX_PATH - 1] = 0;
    agent->GetExactPath(base);
    const size_t len = wcslen(base);
    if (len < 4)
        return;
    // The extension is taken as the last four characters, dot included: "pic.png" has 7, which
    // gives "pic" and ".png". The check above keeps len - 4 from wrapping below zero.
    std::wstring stem(base, len - 4), ext(base + len - 4);
    for (int k = 1;; ++k) {
        wchar_t name[MAX_PATH];
        _snwprintf(name, MAX_PATH - 1, L"%s%d%s", stem.c_str(), k, ext.c_str());
        name[MAX_PATH - 1] = 0;
        // The series ends at the first missing number: with pic1.png and pic3.png only pic1.png is
        // added.
        if (_waccess(name, 0) != 0)
            break;
        XBMP* img = agent->GetLibImage().NewBmp(name);
        if (!img)
            break;
        ctrl->SetImage(img);
    }
}

}  // namespace

void CFrame::InitExStyle(CHMICtrlBase* ctrl, CTRL_INFO* info)
{
    if (!ctrl || !info)
        return;
    ctrl->SetExStyle(info->ex_Style, 1, 0);
    ctrl->SetShadowOffset(info->shadow_offset_x, info->shadow_offset_y);
    ctrl->SetShadowColor(info->shadow_colors, CTRL_INFO_SLOTS);
}

CHMICtrlBase* CFrame::InsertCtrl(CTRL_INFO* info, CHMICtrlContainer* parent, CAgent* agent)
{
    if (!info || !m_pAgent)
        return nullptr;
    if (info->type == CTRL_TYPE_FRAME) {
        m_nStretchType = info->stretch;
        m_nSyncType = info->sync_type;
        SetCtrlRect(&info->rect, false);
        SetStyle(info->style, 1, 0);
        SetExStyle(info->ex_Style, 1, 0);
        if (info->images[0][0]) {
            if (XBMP* img = CachedImage(m_pAgent, info->images[0])) {
                SetImage(img);
                BindOwnerDrawProc(nullptr);
                m_bBackground = 1;
            }
        }
        // A frame record describes this page itself. No control is created or inserted, and the
        // caller gets the page back.
        return this;
    }
    CHMICtrlBase* ctrl = nullptr;
    switch (info->type) {
    case CTRL_TYPE_RECT: {
        CHMICtrlRect* r = new CHMICtrlRect();
        r->Create(m_hParent, info->id, info->style, &info->rect, info->name, info->stretch, info->sync_type);
        r->SetColor(info->colors, CTRL_INFO_SLOTS);
        if (XBMP* img = CachedImage(m_pAgent, info->images[0])) {
            r->SetImage(img);
            ApplyNumberedSeries(m_pAgent, r, info->images[0]);
        }
        ctrl = r;
        break;
    }
    case CTRL_TYPE_LABEL: {
        CHMICtrlLable* l = new CHMICtrlLable();
        l->Create(m_hParent, info->id, info->style, &info->rect, info->name, info->stretch, info->sync_type);
        l->SetColor(info->colors, CTRL_INFO_SLOTS);
        ApplyFonts(m_pAgent, l, info);
        SetText(l, info->name);
        ctrl = l;
        break;
    }
    case CTRL_TYPE_FRAMETEMPLATE: {
        CFrame* page = new CFrame(agent ? agent : m_pAgent, info->name);
        page->Create(m_hParent, info->id, info->style, &info->rect, info->name, info->stretch, info->sync_type);
        page->CreateFrameTemplet();
        page->ResetStyle(0);
        page->SetStyle(info->style, 1, 0);
        page->SetExStyle(0xFFFFFFFF, 0, 0);
        page->SetExStyle(info->ex_Style, 1, 0);
        ctrl = page;
        break;
    }
    default:
        return nullptr;
    }
    InitExStyle(ctrl, info);
    // Without a parent the control goes into this page. The base class is named there because
    // CFrame's own InsertCtrl, which takes a record, hides the one that takes a control.
    if (parent)
        parent->InsertCtrl(ctrl);
    else
        CHMICtrlContainer::InsertCtrl(ctrl);
    return ctrl;
}

CHMICtrlBase* CFrame::InsertCtrlByName(const wchar_t* name, CHMICtrlContainer* parent, CAgent* agent)
{
    CParserBase* reader = m_pAgent ? m_pAgent->GetParser() : nullptr;
    if (!reader || !name || !GetCtrlName())
        return nullptr;
    int spaces[CTRL_INFO_SLOTS] = {0};
    CTRL_INFO info;
    // The record points to this local array, so the pointer must not be kept after the call
    // returns.
    info.item_offsets = spaces;
    // The selected frame is state of the parser, so the selection and the read must happen under
    // one lock. It is released before the control is built.
    reader->Lock();
    int read = reader->SelectFrame(GetCtrlName()) && reader->GetCtrlInfoByName(name, &info);
    reader->Unlock();
    return (read && info.type != 0) ? InsertCtrl(&info, parent, agent) : nullptr;
}

CHMICtrlBase* CFrame::InsertCtrlByIndex(int index, CHMICtrlContainer* parent, CAgent* agent)
{
    CParserBase* reader = m_pAgent ? m_pAgent->GetParser() : nullptr;
    if (!reader || !GetCtrlName())
        return nullptr;
    int spaces[CTRL_INFO_SLOTS] = {0};
    CTRL_INFO info;
    info.item_offsets = spaces;
    reader->Lock();
    // The order matters: the count belongs to the frame just selected, and the index is checked
    // against it before the record is read.
    int read = reader->SelectFrame(GetCtrlName()) && index >= 0 && index < reader->GetCtrlCount() &&
               reader->GetCtrlInfo(index, &info);
    reader->Unlock();
    return (read && info.type != 0) ? InsertCtrl(&info, parent, agent) : nullptr;
}

// Fields for which the control has nothing, such as an empty image slot or an action of 0, keep
// what the record held before the call. For a template page this also goes for everything from the
// track data on.
void CFrame::CtrlBase2CtrlInfo(CHMICtrlBase* ctrl, CTRL_INFO* info)
{
    if (!ctrl || !info)
        return;
    info->type = ctrl->GetCtrlType();
    info->id = (UINT)ctrl->GetID();
    info->style = ctrl->GetStyle();
    info->sync_type = ctrl->GetSyncType();
    info->stretch = ctrl->GetStretchType();
    info->rect = ctrl->GetCtrlRect();
    wcsncpy(info->name, ctrl->GetCtrlName() ? ctrl->GetCtrlName() : L"", CTRL_INFO_NAME_LEN - 1);
    info->ex_Style = ctrl->GetExStyle();
    info->shadow_offset_x = ctrl->GetShadowOffset().cx;
    info->shadow_offset_y = ctrl->GetShadowOffset().cy;
    if (info->type == CTRL_TYPE_FRAMETEMPLATE)
        return;
    if (ctrl->GetCtrlTrackData()) {
        wcsncpy(info->track, ctrl->GetCtrlTrackData(), CTRL_INFO_TRACK_LEN - 1);
        info->track[CTRL_INFO_TRACK_LEN - 1] = 0;
    }
    info->text_offset_x = ctrl->GetTextOffsetX();
    info->text_offset_y = ctrl->GetTextOffsetY();
    info->text_enabled = ctrl->IsTextEnabled();
    if (ctrl->GetActionInfo()->action != 0)
        info->action = *ctrl->GetActionInfo();
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        XBMP* img = ctrl->GetImage(i);
        if (img && img->GetFileName()) {
            wcsncpy(info->images[i], img->GetFileName(), CTRL_INFO_NAME_LEN - 1);
            info->images[i][CTRL_INFO_NAME_LEN - 1] = 0;
        }
    }
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        XFONT* f = ctrl->GetFont(i);
        // Fonts end at the first gap, as they do in ApplyFonts; the image loop goes on past empty
        // slots and keeps each image at its own index.
        if (!f)
            break;
        f->GetLOGFONT(info->fonts[i]);
    }
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        info->colors[i] = ctrl->GetColor(i);
        info->shadow_colors[i] = ctrl->GetShadowColor(i);
    }
}
