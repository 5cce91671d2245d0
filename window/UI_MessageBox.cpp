/*
 * Shows a modal message box built on a layout page. ShowMessageBox fills the fields of a
 * CUI_MessageBox on the stack and then enters DoModal; the create event copies the fields into the
 * page's controls, so they must be set before that call. A click on one of the known buttons
 * destroys the window with its result code, which ends the modal call.
 */
#include "UI_MessageBox.h"

#include <cwchar>

#include "page/CtrlBase.h"
#include "page/Frame.h"
#include "XApp.h"
#include "draw/XFont.h"

namespace {

const wchar_t kLayout[] = L"Cons_MessageBox";
const DWORD kBoxStyle = 128;

// Names are compared exactly, including case; a null control or a null name matches nothing.
bool IsCtrl(CHMICtrlBase* ctrl, const wchar_t* name)
{
    const wchar_t* n = ctrl ? ctrl->GetCtrlName() : nullptr;
    return n && wcscmp(n, name) == 0;
}

int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

CUI_MessageBox::CUI_MessageBox()
    : m_nButtonMode(MSGBOX_MODE_OK), m_bTopMost(0), m_bActivate(1), m_bFitHeight(0)
{
}

CUI_MessageBox::~CUI_MessageBox() {}

LRESULT CUI_MessageBox::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    // An event without a control comes from the window itself; of these only the creation is
    // handled here.
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnBoxCreate(wParam, lParam);
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK) {
        if (IsCtrl(ctrl, L"btn_Ok")) {
            Destroy(MSGBOX_RESULT_OK, 0);
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Cancel")) {
            Destroy(MSGBOX_RESULT_CANCEL, 0);
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_CloseTip")) {
            Destroy(MSGBOX_RESULT_CLOSE, 0);
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_MessageBox::OnBoxCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    CFrame* page = GetFrame();
    CHMICtrlBase* ok = page ? page->GetCtrlByName(L"btn_Ok") : nullptr;
    CHMICtrlBase* cancel = page ? page->GetCtrlByName(L"btn_Cancel") : nullptr;
    CHMICtrlBase* caption = page ? page->GetCtrlByName(L"lb_Caption") : nullptr;
    CHMICtrlBase* text = page ? page->GetCtrlByName(L"lb_Text") : nullptr;
    // The controls are filled only when all four exist. Otherwise the page stays as the layout
    // made it, and the box is still shown.
    if (ok && cancel && caption && text) {
        if (!m_strOkText.empty())
            ok->SetText(m_strOkText.c_str(), 0);
        if (!m_strCancelText.empty())
            cancel->SetText(m_strCancelText.c_str(), 0);
        // Both are hidden first, so a mode other than the two below leaves neither button visible.
        ok->SetVisible(0);
        cancel->SetVisible(0);
        if (m_nButtonMode == MSGBOX_MODE_OK) {
            // One button sits where Cancel would be: the right of the strip.
            RECT rc = cancel->GetCtrlRect();
            ok->SetCtrlRect(&rc, false);
            ok->SetVisible(1);
        } else if (m_nButtonMode == MSGBOX_MODE_OKCANCEL) {
            ok->SetVisible(1);
            cancel->SetVisible(1);
        }
        text->SetText(m_strText.c_str(), 0);
        if (m_bFitHeight)
            FitTextHeight(text);
        caption->SetText(m_strCaption.c_str(), 0);
    }
    // Comes last, so that texts, button places and height are settled before the window is shown
    // and raised.
    Activate();
    return 0;
}

// Measures the text at the label's present width and changes label, page and window by the
// difference. With a label from 40 to 80 and a text 100 high, diff is 60: a strip at 90 to 130
// moves to 150 to 190, a background from 0 to 130 ends at 190, and the window grows by 60. A
// shorter text gives a negative diff and shrinks them.
void CUI_MessageBox::FitTextHeight(CHMICtrlBase* text)
{
    const RECT old = text->GetCtrlRect();
    RECT calc = {0, 0, old.right - old.left, 0};
    // Single-line format would keep the text from wrapping, and the vertical alignments only work
    // with it, so they are dropped for measuring.
    UINT format = text->GetTextStyle() & ~(UINT)(DT_VCENTER | DT_BOTTOM | DT_SINGLELINE);
    format |= DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL;
    HDC dc = CreateCompatibleDC(nullptr);
    XFONT* font = text->GetFont(0);
    // Without the label's font the DC would measure with its default font and give a wrong height.
    HGDIOBJ oldFont = (font && font->GetFont()) ? SelectObject(dc, font->GetFont()) : nullptr;
    DrawTextW(dc, m_strText.c_str(), -1, &calc, format);
    if (oldFont)
        SelectObject(dc, oldFont);
    DeleteDC(dc);
    const int diff = Height(calc) - Height(old);
    if (diff == 0)
        return;
    // The label takes the text's height; what lies below it (the button
    // strip) moves with its bottom edge and what spans it (the background)
    // stretches, so a longer text never runs under the buttons.
    CFrame* page = GetFrame();
    const int n = (int)page->GetCtrlSize();
    for (int i = 0; i < n; ++i) {
        CHMICtrlBase* c = page->GetAt(i);
        if (!c || c == text)
            continue;
        RECT r = c->GetCtrlRect();
        // Positions are compared with the label's old rectangle. A control that neither lies below
        // it nor spans it keeps its place.
        if (r.top >= old.bottom) {
            OffsetRect(&r, 0, diff);
            c->SetCtrlRect(&r, false);
        } else if (r.top <= old.top && r.bottom >= old.bottom) {
            r.bottom += diff;
            c->SetCtrlRect(&r, false);
        }
    }
    RECT grown = old;
    grown.bottom += diff;
    text->SetCtrlRect(&grown, false);
    if (HWND h = GetSafeHwnd()) {
        RECT wr;
        GetWindowRect(h, &wr);
        SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top + diff,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CUI_MessageBox::Activate()
{
    EnableClientDrag(1);
    HWND h = GetSafeHwnd();
    if (!h)
        return;
    ::ShowWindow(h, SW_SHOWNORMAL);
    if (m_bActivate) {
        SetActiveWindow(h);
        SetForegroundWindow(h);
    }
    SetWindowPos(h, m_bTopMost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Taking the capture and releasing it ends one that another window of this thread may still
    // hold.
    SetCapture(h);
    ReleaseCapture();
}

int ShowMessageBox(XWnd* owner, const wchar_t* text, const wchar_t* caption, int buttonMode, int fitHeight)
{
    CUI_MessageBox box;
    box.m_nButtonMode = buttonMode;
    box.m_bFitHeight = fitHeight;
    box.m_strText = text ? text : L"";
    // The key is looked up for the module that contains this function, since GetMuiLangByKey goes
    // by its return address.
    box.m_strCaption = caption ? caption : XApp::GetMuiLangByKey(L"Msg_Box_Hint");
    return box.DoModal(kLayout, owner, nullptr, nullptr, kBoxStyle, 0);
}
