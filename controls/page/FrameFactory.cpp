// The page's control factory: builds controls from layout records; an unknown
// type gives null with a trace line.
#include <cstdio>
#include <cwchar>
#include <io.h>

#include "page/Agent.h"
#include "layout/CtrlInfo.h"
#include "page/Frame.h"
#include "Trace.h"
#include "ctrls/ComboCtrl.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlEdit.h"
#include "ctrls/CtrlRadio.h"
#include "ctrls/CtrlRelContainer.h"
#include "ctrls/CtrlRelTree.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/CtrlSlider.h"
#include "ctrls/CtrlTree.h"
#include "ctrls/list/ListCtrl.h"
#include "ctrls/list/ListHeader.h"
#include "ctrls/list/SimpleListCtrl.h"
#include "page/HeldLocks.h"

namespace {

// Returns null for a missing or empty name, which callers take as "no image". The name is copied
// first because GetExactPath works on the buffer it is given, and the record's own text must stay
// as it was read.
XBMP* CachedImage(CAgent* agent, const wchar_t* name)
{
    if (!name || !name[0])
        return nullptr;
    wchar_t path[MAX_PATH];
    wcsncpy(path, name, MAX_PATH - 1);
    // wcsncpy writes no terminator when the source fills the count, so the last element is set by
    // hand; a longer name is cut to MAX_PATH - 1 characters.
    path[MAX_PATH - 1] = 0;
    agent->GetExactPath(path);
    return agent->GetLibImage().NewBmp(path);
}

// Reads font slots up to the first one with height 0. A font the library can't supply is skipped
// and the later ones move down: if slot 1 of three fails, the control gets slots 0 and 2 as its
// fonts 0 and 1. With no font at all, SetFont isn't called.
void ApplyFonts(CAgent* agent, CHMICtrlBase* ctrl, CTRL_INFO* info)
{
    XFONT* fonts[CTRL_INFO_SLOTS] = {nullptr};
    int n = 0;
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
    // The last four characters are taken as the extension, dot included. "pic.png" has length 7
    // and splits into "pic" and ".png", so k = 1 gives "pic1.png". Names under four characters
    // have already been turned away, which keeps len - 4 from wrapping.
    std::wstring stem(base, len - 4), ext(base + len - 4);
    for (int k = 1;; ++k) {
        wchar_t name[MAX_PATH];
        _snwprintf(name, MAX_PATH - 1, L"%s%d%s", stem.c_str(), k, ext.c_str());
        name[MAX_PATH - 1] = 0;
        // Mode 0 asks just whether the file exists. The first gap ends the series: with pic1.png
        // and pic3.png on disk, pic3.png is not loaded.
        if (_waccess(name, 0) != 0)
            break;
        XBMP* img = agent->GetLibImage().NewBmp(name);
        if (!img)
            break;
        ctrl->SetImage(img);
    }
}

// All eight slots; an empty or unresolved name leaves a null entry so the
// state indexes keep their images.
void ApplyImages8(CAgent* agent, CHMICtrlBase* ctrl, CTRL_INFO* info)
{
    XBMP* images[CTRL_INFO_SLOTS] = {nullptr};
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i)
        images[i] = CachedImage(agent, info->images[i]);
    ctrl->SetImage(images, CTRL_INFO_SLOTS);
}

// Slots from 0 while they are named, at most max.
void ApplyImagesInRow(CAgent* agent, CHMICtrlBase* ctrl, CTRL_INFO* info, int max)
{
    // An empty name ends the row, but a named image that fails to load still takes its place as
    // null. With slots 0 and 1 named and slot 1 unresolved, n is 2 and the array starts with an
    // image and a null, so later images keep their index.
    XBMP* images[CTRL_INFO_SLOTS] = {nullptr};
    int n = 0;
    for (int i = 0; i < max && i < CTRL_INFO_SLOTS && info->images[i][0]; ++i)
        images[n++] = CachedImage(agent, info->images[i]);
    if (n > 0)
        ctrl->SetImage(images, n);
}

// Lays the items out in a row or column. SetItemOffset must have been called on the group before
// this, because the pitch is read back from the control and not from the record.
void AddRadioItems(CHMIRadioCtrl* radio, CTRL_INFO* info)
{
    // The record holds eight spaces and the group eight items.
    int count = info->item_count;
    // The cap protects the reads of item_offsets below, which has one entry per slot. A zero or
    // negative count passes through and builds no items.
    if (count > RADIO_MAX_ITEMS) {
        TraceFormatMessage(L"Layout: radio group %s asks for %d items: 8 built", SafeText(info->name), count);
        count = RADIO_MAX_ITEMS;
    }
    // The record's rectangle is the size of one item, not of the whole group: items are stepped by
    // its full width or height.
    const int W = info->rect.right - info->rect.left, H = info->rect.bottom - info->rect.top;
    if (info->item_offsets && count > 0)
        for (int i = 0; i < count; ++i)
            radio->SetRadioSpace(i, info->item_offsets[i]);
    radio->SetRadiosRect(info->rect);
    const bool vertical = (info->style & 0x800) != 0;
    const int gap = radio->GetItemOffset();
    int spaces = 0;
    for (int i = 0; i < count; ++i) {
        spaces += radio->GetRadioSpace(i);
        // A nonzero gap gives an even pitch and the single spaces are ignored: width 100 and gap 5
        // put items at 0, 105 and 210. With gap 0 the spaces add up, the item's own included:
        // spaces 0, 10 and 20 put them at 0, 110 and 230. A vertical group does the same with the
        // height.
        const int along = gap != 0 ? i * (gap + (vertical ? H : W)) : i * (vertical ? H : W) + spaces;
        radio->AddRadio(vertical ? 0 : along, vertical ? along : 0, info->name);
    }
}

// What building one control needs: the page's agent (images, fonts, texts),
// the agent a page template gets, the record, and the combo box the control
// is part of when its parent is one.
struct Build
{
    CAgent* agent;
    // Read by MakePage alone; InsertCtrl falls back to the page's own agent when its caller passes
    // none.
    CAgent* templateAgent;
    // Borrowed for the length of one InsertCtrl call; the by-name and by-index callers keep the
    // record on their stack.
    CTRL_INFO* info;
    // Null unless the parent is a combo box, so setup functions test it before attaching a part.
    CHMIComboCtrl* combo;
};

// The unused parameter gives this the same signature as MakePage, so both fit the make column of
// the table.
template <class T>
CHMICtrlBase* Make(const Build&)
{
    return new T();
}

CHMICtrlBase* MakePage(const Build& b)
{
    return new CFrame(b.templateAgent, b.info->name);
}

// Has the signature of a setup function, so the tree types use it directly in the table. When the
// image can't be had, the control is left without a SetImage call.
void SetFirstImage(const Build& b, CHMICtrlBase* ctrl)
{
    if (XBMP* img = CachedImage(b.agent, b.info->images[0]))
        ctrl->SetImage(img);
}

void SetupButton(const Build& b, CHMICtrlBase* ctrl)
{
    CTRL_INFO* info = b.info;
    ctrl->SetColor(info->colors, CTRL_INFO_SLOTS);
    ctrl->SetActionInfo(&info->action);
    if (info->track[0])
        ctrl->SetCtrlTrackData(info->track);
    ApplyFonts(b.agent, ctrl, info);
    ApplyImages8(b.agent, ctrl, info);
    b.agent->SetText(ctrl, info->name);
    // The casts keep the low eight bits, so offsets from 0 to 255 pass unchanged.
    ctrl->SetTextOffset((BYTE)info->text_offset_x, (BYTE)info->text_offset_y);
    ctrl->EnableText(info->text_enabled);
    if (b.combo)
        b.combo->AttachBtn(static_cast<CHMICtrlBtn*>(ctrl));
}

// An image, then the numbered series that follows it.
void SetupRect(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
    // The numbered series is tried only once the first image has loaded; without it the numbered
    // files are not looked for.
    if (XBMP* img = CachedImage(b.agent, b.info->images[0])) {
        ctrl->SetImage(img);
        ApplyNumberedSeries(b.agent, ctrl, b.info->images[0]);
    }
}

void SetupLabel(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
    ApplyFonts(b.agent, ctrl, b.info);
    b.agent->SetText(ctrl, b.info->name);
}

void SetupEdit(const Build& b, CHMICtrlBase* ctrl)
{
    CTRL_INFO* info = b.info;
    CHMICtrlEdit* edit = static_cast<CHMICtrlEdit*>(ctrl);
    ctrl->SetColor(info->colors, CTRL_INFO_SLOTS);
    ApplyFonts(b.agent, ctrl, info);
    ApplyImagesInRow(b.agent, ctrl, info, CTRL_INFO_SLOTS);
    if (b.combo)
        b.combo->AttachEidt(edit);
    // The back buffer shared by the pages is read here once, as it stands while the edit is being
    // built.
    edit->SetXDC(CFrame::GetXDC());
    RECT margin = {info->margins[0], info->margins[1], info->margins[2], info->margins[3]};
    edit->SetMargin(&margin);
}

void SetupRadio(const Build& b, CHMICtrlBase* ctrl)
{
    CTRL_INFO* info = b.info;
    ctrl->SetColor(info->colors, CTRL_INFO_SLOTS);
    ApplyFonts(b.agent, ctrl, info);
    ApplyImages8(b.agent, ctrl, info);
    // Must come before AddRadioItems, which reads this offset back to choose between even pitch
    // and single spaces.
    static_cast<CHMIRadioCtrl*>(ctrl)->SetItemOffset(info->item_offset);
    ctrl->SetTextOffset((BYTE)info->text_offset_x, (BYTE)info->text_offset_y);
    AddRadioItems(static_cast<CHMIRadioCtrl*>(ctrl), info);
    ctrl->EnableText(info->text_enabled);
}

void SetupScroll(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
    ApplyFonts(b.agent, ctrl, b.info);
    SetFirstImage(b, ctrl);
    ctrl->EnableText(b.info->text_enabled);
}

// As the plain bar; it keeps the focus while its buttons are held.
void SetupRelScroll(const Build& b, CHMICtrlBase* ctrl)
{
    SetupScroll(b, ctrl);
    ctrl->SetKeepActive(1);
}

// The track image, then the thumb's.
void SetupSlider(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
    ApplyFonts(b.agent, ctrl, b.info);
    if (XBMP* img = CachedImage(b.agent, b.info->images[0]))
        ctrl->SetImage(img);
    if (XBMP* img = CachedImage(b.agent, b.info->images[1]))
        ctrl->SetImage(img);
}

void SetupToolTip(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
    ctrl->SetTextStyle(0);
    ApplyFonts(b.agent, ctrl, b.info);
}

void SetupHeader(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
    ApplyImages8(b.agent, ctrl, b.info);
}

void SetupList(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
    ApplyFonts(b.agent, ctrl, b.info);
    SetFirstImage(b, ctrl);
    // Two list types share this setup. The type test keeps the simple list from being cast to
    // CHMIListCtrl and attached to the combo box.
    if (b.combo && b.info->type == CTRL_TYPE_LIST)
        b.combo->AttachList(static_cast<CHMIListCtrl*>(ctrl));
}

// A combo box gets just its colors here. Its button, edit and list are inserted later with the
// combo as parent, and their own setup functions attach them through b.combo.
void SetupCombo(const Build& b, CHMICtrlBase* ctrl)
{
    ctrl->SetColor(b.info->colors, CTRL_INFO_SLOTS);
}

// A row without a focus image shows no focus state.
void SetupShotItem(const Build& b, CHMICtrlBase* ctrl)
{
    CTRL_INFO* info = b.info;
    CHMIListShotItem* row = static_cast<CHMIListShotItem*>(ctrl);
    // At most four images are used, and they must be set before the GetImage(1) test below, which
    // decides whether the row has a focus state.
    ApplyImagesInRow(b.agent, ctrl, info, 4);
    row->SetCellCount(info->item_count);
    ctrl->SetTextOffset((BYTE)info->text_offset_x, (BYTE)info->text_offset_y);
    row->SetItemOffset(info->item_offset, info->item_offset);
    // The text offsets do double duty in this record type: they also give the gap between cells.
    row->SetItemGap(info->text_offset_x, info->text_offset_y);
    if (!row->GetImage(1))
        row->SetNoFocusStatus(true);
}

void SetupRelTree(const Build& b, CHMICtrlBase* ctrl)
{
    SetFirstImage(b, ctrl);
    ctrl->SetKeepActive(1);
}

// A page template starts with the record's styles only.
void SetupPage(const Build& b, CHMICtrlBase* ctrl)
{
    CFrame* page = static_cast<CFrame*>(ctrl);
    page->CreateFrameTemplet();
    page->ResetStyle(0);
    page->SetStyle(b.info->style, 1, 0);
    // Clears every extended style bit before the record's are added, so nothing set by
    // construction or creation remains. InsertCtrl calls InitExStyle after setup, so its bits
    // survive this clearing.
    page->SetExStyle(0xFFFFFFFF, 0, 0);
    page->SetExStyle(b.info->ex_Style, 1, 0);
}

// Control type -> how to make it and how to set it up from its record.
struct CtrlKind
{
    int type;
    CHMICtrlBase* (*make)(const Build&);
    // Called without a null test, so a row needs a setup function. Several setups downcast the
    // control unchecked and rely on make in the same row building that class.
    void (*setup)(const Build&, CHMICtrlBase*);
};

// A new control type is added as a row here. CTRL_TYPE_FRAME has none because InsertCtrl applies
// that record to the page itself before the lookup.
const CtrlKind kKinds[] = {
    {CTRL_TYPE_BUTTON, Make<CHMICtrlBtn>, SetupButton},
    {CTRL_TYPE_RECT, Make<CHMICtrlRect>, SetupRect},
    {CTRL_TYPE_LABEL, Make<CHMICtrlLable>, SetupLabel},
    {CTRL_TYPE_EDIT, Make<CHMICtrlEdit>, SetupEdit},
    {CTRL_TYPE_RADIO, Make<CHMIRadioCtrl>, SetupRadio},
    {CTRL_TYPE_SCROLL, Make<CHMIScrollBarCtrl>, SetupScroll},
    {CTRL_TYPE_SLIDER, Make<CHMICtrlSlider>, SetupSlider},
    {CTRL_TYPE_TOOLTIP, Make<CHMICtrlToolTip>, SetupToolTip},
    {CTRL_TYPE_HEADER, Make<CHMIListHeader>, SetupHeader},
    {CTRL_TYPE_RELSCROLL, Make<CHMICtrlRelScrollBar>, SetupRelScroll},
    {CTRL_TYPE_FRAMETEMPLATE, MakePage, SetupPage},
    {CTRL_TYPE_LIST, Make<CHMIListCtrl>, SetupList},
    {CTRL_TYPE_SHOTITEM, Make<CHMIListShotItem>, SetupShotItem},
    {CTRL_TYPE_SIMPLELIST, Make<CHMISimpleListCtrl>, SetupList},
    {CTRL_TYPE_COMBO, Make<CHMIComboCtrl>, SetupCombo},
    {CTRL_TYPE_TREE, Make<CHMICtrlTree>, SetFirstImage},
    {CTRL_TYPE_TREENODE, Make<CHMICtrlTreeNode>, SetFirstImage},
    {CTRL_TYPE_RELTREE, Make<CHMICtrlRelTree>, SetupRelTree},
    {CTRL_TYPE_RELTREENODE, Make<CHMICtrlRelTreeNode>, SetFirstImage},
};

const CtrlKind* FindKind(int type)
{
    for (const CtrlKind& k : kKinds)
        if (k.type == type)
            return &k;
    return nullptr;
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

// Builds one control in a fixed order: make, Create, setup, extended styles, then insertion, so
// the container receives a control that is already configured. Null means that nothing was built.
CHMICtrlBase* CFrame::InsertCtrl(CTRL_INFO* info, CHMICtrlContainer* parent, CAgent* agent)
{
    // The page's own agent is required even when the caller passes another, since images, fonts
    // and texts come from it.
    if (!info || !m_pAgent)
        return nullptr;
    // The page's own record builds no child: it styles this page and returns this, so a caller
    // can't take a non-null result to be a new control. The page counts as having a background
    // only if the image loads.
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
        return this;
    }
    // A page with this bit takes no tooltips, and they are dropped without a trace line. The bit
    // may come from the page's own record, so that record has to be inserted before the tooltip's
    // for it to count.
    if (info->type == CTRL_TYPE_TOOLTIP && (GetExStyle() & 0x20))
        return nullptr;

    const CtrlKind* kind = FindKind(info->type);
    if (!kind) {
        TraceFormatMessage(L"Layout: control %s has unknown type %d: not built", SafeText(info->name), info->type);
        return nullptr;
    }
    // The type is checked before the cast; a missing parent or one of another type gives null, and
    // the parts are then built as plain controls.
    CHMIComboCtrl* combo =
        parent && parent->GetCtrlType() == CTRL_TYPE_COMBO ? static_cast<CHMIComboCtrl*>(parent) : nullptr;
    const Build build = {m_pAgent, agent ? agent : m_pAgent, info, combo};
    CHMICtrlBase* ctrl = kind->make(build);
    ctrl->Create(m_hParent, info->id, info->style, &info->rect, info->name, info->stretch, info->sync_type);
    kind->setup(build, ctrl);
    InitExStyle(ctrl, info);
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
    // Storage for the radio spaces, which the record merely points to. It lasts until this
    // function returns, long enough because AddRadioItems hands the values to the control during
    // InsertCtrl.
    int spaces[CTRL_INFO_SLOTS] = {0};
    CTRL_INFO info;
    info.item_offsets = spaces;
    // Selecting the frame and reading the record happen under one hold of the reader's lock, since
    // the read depends on which frame is selected.
    CScopedCS<CParserBase> held(reader);
    int read = reader->SelectFrame(GetCtrlName()) && reader->GetCtrlInfoByName(name, &info);
    // The record is now a local copy, so the lock is dropped before the slower work of building,
    // which loads images and fonts.
    held.Release();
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
    CScopedCS<CParserBase> held(reader);
    // The order matters: the frame is selected first, then the index is tested against the control
    // count, then the record is read. With five controls, indexes 0 to 4 pass.
    int read = reader->SelectFrame(GetCtrlName()) && index >= 0 && index < reader->GetCtrlCount() &&
               reader->GetCtrlInfo(index, &info);
    held.Release();
    return (read && info.type != 0) ? InsertCtrl(&info, parent, agent) : nullptr;
}

// The reverse of building: copies a live control's settings into a record. Missing images, fonts,
// track data or action leave those fields untouched, so the caller should pass a record that is
// already initialized.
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
    // A page template stops at the common fields, in line with SetupPage, which takes just styles
    // from the record.
    if (info->type == CTRL_TYPE_FRAMETEMPLATE)
        return;
    if (info->type == CTRL_TYPE_EDIT) {
        const RECT m = static_cast<CHMICtrlEdit*>(ctrl)->GetMargin();
        info->margins[0] = m.left;
        info->margins[1] = m.top;
        info->margins[2] = m.right;
        info->margins[3] = m.bottom;
    }
    if (ctrl->GetCtrlTrackData()) {
        wcsncpy(info->track, ctrl->GetCtrlTrackData(), CTRL_INFO_TRACK_LEN - 1);
        info->track[CTRL_INFO_TRACK_LEN - 1] = 0;
    }
    info->text_offset_x = ctrl->GetTextOffsetX();
    info->text_offset_y = ctrl->GetTextOffsetY();
    info->text_enabled = ctrl->IsTextEnabled();
    if (ctrl->GetActionInfo()->action != 0)
        info->action = *ctrl->GetActionInfo();
    // Images are stored slot by slot and gaps are passed over, so an image keeps its state index;
    // the font loop below stops at the first gap, as ApplyFonts does.
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        XBMP* img = ctrl->GetImage(i);
        if (img && img->GetFileName()) {
            wcsncpy(info->images[i], img->GetFileName(), CTRL_INFO_NAME_LEN - 1);
            info->images[i][CTRL_INFO_NAME_LEN - 1] = 0;
        }
    }
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        XFONT* f = ctrl->GetFont(i);
        if (!f)
            break;
        f->GetLOGFONT(info->fonts[i]);
    }
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        info->colors[i] = ctrl->GetColor(i);
        info->shadow_colors[i] = ctrl->GetShadowColor(i);
    }
    if (info->type == CTRL_TYPE_RADIO) {
        CHMIRadioCtrl* radio = static_cast<CHMIRadioCtrl*>(ctrl);
        info->item_count = radio->GetItemCount();
        info->item_offset = radio->GetItemOffset();
        // The caller may leave item_offsets null to skip the spaces; otherwise it must have room
        // for CTRL_INFO_SLOTS entries.
        if (info->item_offsets)
            for (int i = 0; i < info->item_count && i < CTRL_INFO_SLOTS; ++i)
                info->item_offsets[i] = radio->GetRadioSpace(i);
    }
    if (info->type == CTRL_TYPE_SHOTITEM) {
        CHMIListShotItem* row = static_cast<CHMIListShotItem*>(ctrl);
        info->item_count = row->GetCellCount();
        // The horizontal offset is enough, because SetupShotItem gives the one record value to
        // both directions.
        info->item_offset = row->GetItemOffsetX();
    }
}
