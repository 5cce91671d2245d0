// The window's native tooltip.
#include "ToolTipEx.h"

#include <cwctype>

#include "page/Frame.h"
#include "XApp.h"
#include "XWnd.h"

namespace {
// The tip-text request a control with ex-style 0x40 sends to its window.
const DWORD kAskWindowForTip = 0x40;

// Null and empty strings count as blank too.
bool IsBlank(const wchar_t* s)
{
    if (!s)
        return true;
    for (; *s; ++s)
        if (!iswspace(*s))
            return false;
    return true;
}

// Trims a copy: the control's own text is left as it is.
std::wstring Trimmed(const wchar_t* s)
{
    std::wstring t(s ? s : L"");
    size_t b = 0, e = t.size();
    while (b < e && iswspace(t[b]))
        ++b;
    while (e > b && iswspace(t[e - 1]))
        --e;
    // For two spaces, "Play" and two spaces, b stops at 2 and e at 6, which leaves "Play". In an
    // all-space text b meets e and the result is empty.
    return t.substr(b, e - b);
}
}  // namespace

CHMICtrl_EX_ToolTip::CHMICtrl_EX_ToolTip() : m_hTipWnd(nullptr), m_bTipEntered(0), m_hOwner(nullptr) {}

CHMICtrl_EX_ToolTip::~CHMICtrl_EX_ToolTip()
{
    // A child page's tooltip would otherwise live on until its top-level window goes.
    if (m_hTipWnd && IsWindow(m_hTipWnd))
        DestroyWindow(m_hTipWnd);
}

int CHMICtrl_EX_ToolTip::GetCtrlType() const
{
    return CTRL_TYPE_TOOLTIP;
}

// Hwnd and uId together identify the tool, so adding, updating and deleting all build them here.
// The client rectangle is read anew on each call and follows the owner's size. Text is only
// pointed to and must live until the message has been sent.
TOOLINFOW CHMICtrl_EX_ToolTip::ToolInfo(wchar_t* text) const
{
    TOOLINFOW ti = {};
    ti.cbSize = sizeof(ti);
    ti.hwnd = m_hOwner;
    ti.uId = TOOLTIP_TOOL_ID;
    ti.hinst = XApp::ModuleOfAddress(reinterpret_cast<const void*>(&XApp::ModuleOfAddress));
    ti.lpszText = text;
    if (m_hOwner)
        GetClientRect(m_hOwner, &ti.rect);
    return ti;
}

HWND CHMICtrl_EX_ToolTip::Create(XWnd* wnd, RECT* rect, const wchar_t* name, DWORD style, DWORD exStyle, HMENU id,
                                 void* param)
{
    if (!wnd)
        return nullptr;
    // Set before ToolInfo runs, which takes the tool's window and rectangle from it.
    m_hOwner = wnd->GetSafeHwndEx();
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
    if (rect) {
        x = rect->left;
        y = rect->top;
        cx = rect->right - rect->left;
        cy = rect->bottom - rect->top;
    }
    m_hTipWnd = CreateWindowExW(exStyle, TOOLTIPS_CLASSW, name, style, x, y, cx, cy, m_hOwner, id,
                                XApp::ModuleOfAddress(reinterpret_cast<const void*>(&XApp::ModuleOfAddress)), param);
    if (!m_hTipWnd)
        return nullptr;
    m_hCtrlWnd = m_hTipWnd;
    m_hParent = m_hOwner;
    // The tool starts with a blank; ShowTipFor puts in the real text when a control is entered.
    wchar_t blank[] = L" ";
    TOOLINFOW ti = ToolInfo(blank);
    if (!SendMessageW(m_hTipWnd, TTM_ADDTOOLW, 0, (LPARAM)&ti)) {
        // A tooltip without its tool is of no use. Clearing both handles lets the null checks in
        // the other methods and in the destructor skip it.
        DestroyWindow(m_hTipWnd);
        m_hTipWnd = m_hCtrlWnd = nullptr;
        return nullptr;
    }
    // Setting a maximum width also makes the tooltip break longer texts into several lines, here
    // at 500 pixels.
    SetMaxTipWidth(500);
    SetEventSink(static_cast<CEventSink*>(wnd));
    AttachPages(wnd->GetFrame(), true);
    return m_hTipWnd;
}

// Child pages are registered whether or not they have been created, the page itself only once it
// has been. Removal does not ask for that state.
void CHMICtrl_EX_ToolTip::AttachPages(CFrame* page, bool attach)
{
    if (!page)
        return;
    CEventSink* me = static_cast<CEventSink*>(this);
    for (unsigned i = 0; i < page->GetCtrlSize(); ++i) {
        CHMICtrlBase* c = page->GetCtrlByIndex((int)i);
        // The type test is what makes the downcast to CFrame valid.
        if (c && c->GetCtrlType() == CTRL_TYPE_FRAMETEMPLATE) {
            CFrame* sub = static_cast<CFrame*>(c);
            attach ? sub->RegisterEventSink(me) : sub->UnRegisterEventSink(me);
        }
    }
    if (!attach)
        page->UnRegisterEventSink(me);
    else if (page->IsCreate())
        page->RegisterEventSink(me);
}

// Detaches the sinks and removes the tool, but leaves the tooltip window itself to the destructor.
// A null wnd skips only the pages.
void CHMICtrl_EX_ToolTip::Destroy(XWnd* wnd)
{
    if (wnd)
        AttachPages(wnd->GetFrame(), false);
    SetEventSink(nullptr);
    if (m_hTipWnd && IsWindow(m_hTipWnd)) {
        TOOLINFOW ti = ToolInfo(nullptr);
        SendMessageW(m_hTipWnd, TTM_DELTOOLW, 0, (LPARAM)&ti);
    }
}

void CHMICtrl_EX_ToolTip::RelayEvent(MSG* msg)
{
    if (!msg || !m_hTipWnd)
        return;
    SendMessageW(m_hTipWnd, TTM_RELAYEVENT, 0, (LPARAM)msg);
    // Ends the protection that ShowTipFor gave the tip. Entering B sets the flag, so a leave of A
    // that follows keeps B's tip; after the next relayed move a leave hides it.
    if (msg->message == WM_MOUSEMOVE)
        m_bTipEntered = 0;
}

void CHMICtrl_EX_ToolTip::Activate(BOOL on)
{
    if (m_hTipWnd)
        SendMessageW(m_hTipWnd, TTM_ACTIVATE, on, 0);
}

void CHMICtrl_EX_ToolTip::SetMaxTipWidth(int width)
{
    if (m_hTipWnd)
        SendMessageW(m_hTipWnd, TTM_SETMAXTIPWIDTH, 0, width);
}

long CHMICtrl_EX_ToolTip::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT, LONG)
{
    switch (event) {
    case CTRL_EVENT_LBUTTONDOWN:
        Activate(FALSE);
        break;
    case CTRL_EVENT_MOUSEENTER:
        ShowTipFor(ctrl);
        break;
    case CTRL_EVENT_MOUSELEAVE:
        if (!m_bTipEntered)   // an enter in the same mouse move keeps its tip
            Activate(FALSE);
        break;
    default:
        break;
    }
    return 0;
}

// Picks the text in order: the window's answer if the control asks for it, else the control's own
// text if it is a button that does not draw it or if it overflows. Otherwise there is no tip.
void CHMICtrl_EX_ToolTip::ShowTipFor(CHMICtrlBase* ctrl)
{
    if (!ctrl || !m_hTipWnd)
        return;
    std::wstring text;
    bool chosen = false;
    if (ctrl->GetExStyle() & kAskWindowForTip) {
        NMTTDISPINFOW info = {};
        info.hdr.hwndFrom = nullptr;
        // The control's address travels as the id, so the receiver can tell which control is
        // meant.
        info.hdr.idFrom = (UINT_PTR)ctrl;
        info.hdr.code = TTN_GETDISPINFOW;
        // Preset to the built-in buffer, so the window may either fill szText or point lpszText at
        // a string of its own.
        info.lpszText = info.szText;
        FireEvent(CTRL_EVENT_GETTIPTEXT, 0, (LONG)(LONG_PTR)&info);
        info.szText[79] = 0;   // the window may have filled the whole buffer
        text = Trimmed(info.lpszText);
        chosen = true;
    } else if ((ctrl->GetCtrlType() == CTRL_TYPE_BUTTON && !ctrl->IsTextEnabled()) ||
               ctrl->IsTextOverflow(nullptr, nullptr, 0)) {
        text = Trimmed(ctrl->GetText());
        chosen = true;
    }
    TOOLINFOW ti = ToolInfo(const_cast<wchar_t*>(text.c_str()));
    // An empty text keeps the previous control's tip from showing here. The flag is still set, as
    // the control was entered all the same.
    if (!chosen || IsBlank(text.c_str())) {
        wchar_t empty[] = L"";
        ti.lpszText = empty;
        SendMessageW(m_hTipWnd, TTM_UPDATETIPTEXTW, 0, (LPARAM)&ti);
        m_bTipEntered = 1;
        return;
    }
    // Text and rectangle are brought up to date before the tooltip is switched on, so it does not
    // come up with the previous control's text.
    SendMessageW(m_hTipWnd, TTM_UPDATETIPTEXTW, 0, (LPARAM)&ti);
    SendMessageW(m_hTipWnd, TTM_NEWTOOLRECTW, 0, (LPARAM)&ti);
    Activate(TRUE);
    m_bTipEntered = 1;
}
