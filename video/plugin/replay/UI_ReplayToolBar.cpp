/*
 * Paints and drives the progress sliders and buttons of the two playback toolbars. A slider is a
 * native trackbar whose messages pass through one shared procedure. That procedure paints it and
 * turns drags into seeks, which travel by way of the toolbar to its container and on to the pane
 * of that kind. The answer comes back on a timer: a tick asks the container for the position, and
 * ShowProgress moves the thumb. What differs between the remote and the local toolbar sits in a
 * small Kind record and a few overrides. A toolbar needs its container set before buttons or seeks
 * have any effect, and its controls looked up before its slider is created.
 */
#include "replay/UI_ReplayToolBar.h"
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "page/CtrlBase.h"
#include "page/Frame.h"
#include "panelbus/PanelBus.h"
#include "replay/PlaybackLists.h"
#include "window/PluginUi.h"
#include "ModuleThreads.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "ctrls/CtrlBtn.h"

namespace {

// One window procedure serves every slider; it finds its slider here.
std::map<HWND, MySlider*>& Sliders()
{
    // Being local to the function, the map is built at its first use, whatever the order in which
    // other statics are set up.
    static std::map<HWND, MySlider*> m;
    return m;
}
// The trackbar class's own procedure, saved by the first slider created and shared by the later
// ones, which are windows of the same class.
WNDPROC g_trackBarProc = nullptr;
// The pointer x at which a drag last refreshed its tip. All sliders share it, and repeated moves
// at that x are skipped.
int g_lastTipX = -1;

// Lets the slider see a message first and then, for most messages, hands it to the trackbar's own
// procedure, which still moves the thumb and tracks the mouse. A window no longer in the map gets
// the plain trackbar behaviour.
LRESULT CALLBACK SliderProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    auto it = Sliders().find(h);
    if (it == Sliders().end())
        return g_trackBarProc ? CallWindowProcW(g_trackBarProc, h, msg, w, l) : 0;
    MySlider* s = it->second;
    switch (msg) {
    case WM_SIZE:
        s->ComputeRatio();
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        s->Paint(dc);
        // EndPaint validates the window, so the trackbar's own WM_PAINT handling that follows
        // finds no update region and does not draw over this picture.
        EndPaint(h, &ps);
        break;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased. Paint covers the whole client area, and erasing first
        // would flicker.
        return 1;
    case WM_MOUSEMOVE:
        // The cast to short keeps the sign: with the mouse captured, a pointer left of the window
        // gives a negative x, which would otherwise read as a number near 65535.
        s->OnPointerMove((short)LOWORD(l));
        break;
    case WM_LBUTTONDOWN:
        s->OnPointerDown();
        break;
    case WM_LBUTTONUP:
        s->OnRelease((short)LOWORD(l));
        break;
    case WM_MOUSELEAVE:
        if (s->GetToolTip())
            SendMessageW(s->GetToolTip(), TTM_TRACKACTIVATE, FALSE, 0);
        break;
    case WM_NCDESTROY: {
        // Destroyed with its parent before the toolbar let it go.
        WNDPROC saved = g_trackBarProc;
        // The entry goes before the last call, so a later window that gets the same handle value
        // cannot find this slider. The iterator is dead from here on.
        Sliders().erase(it);
        return CallWindowProcW(saved, h, msg, w, l);
    }
    default:
        break;
    }
    return CallWindowProcW(g_trackBarProc, h, msg, w, l);
}

// Ordered by level: index i belongs to level i + 1. Both ShowSpeed and SpeedButtonLevel rely on
// this order.
const wchar_t* const kSpeedButtons[] = {L"btn_Speed1", L"btn_Speed2", L"btn_Speed3", L"btn_Speed4", L"btn_Speed5"};

// Returns 1 to 5 for a speed button and 0 for other names, so the OnButton methods can use the
// result directly as a condition. The name must not be null.
int SpeedButtonLevel(const wchar_t* name)
{
    for (int i = 0; i < 5; ++i) {
        if (wcscmp(name, kSpeedButtons[i]) == 0)
            return i + 1;
    }
    return 0;
}

}  // namespace

// ---- slider ----

MySlider::MySlider()
    : m_strBackground(VideoBackImage(L"tb_background.png")), m_strThumb(VideoBackImage(L"tb_thumb.png")),
      m_strFileInfo(VideoBackImage(L"tb_fileinfo.png")), m_nTickFreq(1), m_nPageSize(1), m_nReserved(0), m_toolInfo(),
      m_hTrackBar(nullptr), m_hToolTip(nullptr), m_nLabelMode(0), m_bDragging(0), m_bReleased(0),
      m_nLastReleaseX(-1), m_fRatio(1.0f), m_gdiplusToken(ModuleGdiplusToken())
{
    // An empty tip until the first drag. The tooltip is given this buffer in Create, so it has to
    // hold a terminated string by then.
    m_szTip[0] = 0;
}

MySlider::~MySlider() { Destroy(); }

// Builds the trackbar, then its tooltip, then puts SliderProc in front of the class procedure. The
// range is still the trackbar's default afterwards, so Setup has to follow.
bool MySlider::Create(HWND parent, int x, int y, int width)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE inst = parent ? (HINSTANCE)GetWindowLongPtrW(parent, GWLP_HINSTANCE) : GetModuleHandleW(nullptr);
    m_hTrackBar = CreateWindowExW(0, TRACKBAR_CLASSW, L"Trackbar Control",
                                  WS_CHILD | WS_VISIBLE | TBS_ENABLESELRANGE | TBS_TOP | TBS_AUTOTICKS, x, y, width, 40,
                                  parent, (HMENU)(INT_PTR)1000, inst, nullptr);
    if (!m_hTrackBar)
        return false;
    m_hToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hTrackBar, nullptr, inst,
                                 nullptr);
    if (!m_hToolTip)
        return true;
    m_toolInfo.cbSize = sizeof(TOOLINFOW);
    // TTF_TRACK makes the tip appear and move just when told to by TTM_TRACKACTIVATE and
    // TTM_TRACKPOSITION, which OnPointerMove sends; hovering alone does not raise it.
    m_toolInfo.uFlags = TTF_IDISHWND | TTF_TRACK;
    m_toolInfo.hwnd = m_hTrackBar;
    m_toolInfo.uId = (UINT_PTR)m_hTrackBar;
    GetClientRect(m_hTrackBar, &m_toolInfo.rect);
    m_toolInfo.hinst = GetModuleHandleW(nullptr);
    m_toolInfo.lpszText = m_szTip;
    SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, (LPARAM)&m_toolInfo);
    // The map entry comes before the procedure is swapped, so the first message SliderProc
    // receives already finds its slider.
    Sliders()[m_hTrackBar] = this;
    WNDPROC old = (WNDPROC)SetWindowLongPtrW(m_hTrackBar, GWLP_WNDPROC, (LONG_PTR)SliderProc);
    if (!g_trackBarProc)
        g_trackBarProc = old;
    ComputeRatio();
    ServeOperatorDuringStart();   // its first paint draws its pictures: a step of its own
    UpdateWindow(m_hTrackBar);
    ShowWindow(m_hTrackBar, SW_SHOW);
    return true;
}

// Sets the range 0 to maxValue with a tick and a page step of freq. The remote toolbar passes
// 86399 and 3600, one tick an hour; the local one 1000 and 100, one tick a tenth. The label
// settings are kept even without a trackbar.
void MySlider::Setup(int maxValue, int freq, int labelMode)
{
    m_nTickFreq = freq;
    m_nPageSize = freq;
    m_nLabelMode = labelMode;
    if (!m_hTrackBar)
        return;
    SendMessageW(m_hTrackBar, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(m_hTrackBar, TBM_SETRANGEMAX, FALSE, maxValue);
    SendMessageW(m_hTrackBar, TBM_SETTICFREQ, freq, 0);
    SendMessageW(m_hTrackBar, TBM_SETPAGESIZE, 0, freq);
    SendMessageW(m_hTrackBar, TBM_SETLINESIZE, 0, 1);
    // The range messages above do not redraw. This one does, once the range, ticks and steps are
    // all in place.
    SendMessageW(m_hTrackBar, TBM_SETPOS, TRUE, 0);
    ComputeRatio();
}

// May be called repeatedly: the toolbar calls it when its window goes and the destructor calls it
// again, by which time the handles are null. IsWindow covers a trackbar that already went with its
// parent.
void MySlider::Destroy()
{
    // The class's own procedure goes back first, so the trackbar cleans up
    // after itself as it is destroyed.
    if (m_hTrackBar) {
        Sliders().erase(m_hTrackBar);
        if (g_trackBarProc && IsWindow(m_hTrackBar))
            SetWindowLongPtrW(m_hTrackBar, GWLP_WNDPROC, (LONG_PTR)g_trackBarProc);
    }
    if (m_hToolTip && IsWindow(m_hToolTip))
        DestroyWindow(m_hToolTip);
    if (m_hTrackBar && IsWindow(m_hTrackBar))
        DestroyWindow(m_hTrackBar);
    m_hToolTip = nullptr;
    m_hTrackBar = nullptr;
}

void MySlider::SetRanges(const std::vector<RecordRange>& ranges)
{
    m_vecRanges = ranges;
    if (m_hTrackBar)
        InvalidateRect(m_hTrackBar, nullptr, FALSE);
}

int MySlider::GetPos() const { return m_hTrackBar ? (int)SendMessageW(m_hTrackBar, TBM_GETPOS, 0, 0) : 0; }

void MySlider::SetPos(int value)
{
    if (m_hTrackBar)
        SendMessageW(m_hTrackBar, TBM_SETPOS, TRUE, value);
}

int MySlider::GetMax() const { return m_hTrackBar ? (int)SendMessageW(m_hTrackBar, TBM_GETRANGEMAX, 0, 0) : 0; }

// Stores how many values one pixel of the client width covers, counting both ends of the range: a
// maximum of 86399 over 864 pixels gives 86400 / 864 = 100. Without a width the ratio is 1, which
// avoids a division by zero. It depends on range and size, so Setup and WM_SIZE both recompute it.
void MySlider::ComputeRatio()
{
    RECT rc = {0, 0, 0, 0};
    if (m_hTrackBar)
        GetClientRect(m_hTrackBar, &rc);
    const int w = rc.right - rc.left;
    m_fRatio = w > 0 ? (float)(GetMax() + 1) / (float)w : 1.0f;
}

// The value's meaning follows the label mode. As thousandths, 455 becomes "45%", cut down rather
// than rounded; as seconds of the day, 45296 becomes "12:34:56".
std::wstring MySlider::TipText(int value) const
{
    wchar_t buf[32];
    if (m_nLabelMode == SLIDER_LABELS_PERCENT)
        swprintf(buf, 32, L"%d%%", value / 10);
    else if (m_nLabelMode == SLIDER_LABELS_TIME)
        swprintf(buf, 32, L"%02d:%02d:%02d", value / 3600, value / 60 % 60, value % 60);
    else
        swprintf(buf, 32, L"%d", value);
    return buf;
}

// The trackbar puts the thumb's centre at the channel's left end for the
// minimum and at its right end for the maximum, linearly between.
int MySlider::ValueToPixel(int value) const
{
    if (!m_hTrackBar)
        return 0;
    RECT ch = {0, 0, 0, 0};
    SendMessageW(m_hTrackBar, TBM_GETCHANNELRECT, 0, (LPARAM)&ch);
    const int range = GetMax();
    if (range <= 0)
        return ch.left;
    // Multiplied in 64 bits and before dividing, so neither overflow nor early rounding spoils it.
    // With a channel from 10 to 730 and a maximum of 86399, value 43200 gives 10 + 360 = 370.
    return ch.left + (int)((int64_t)value * (ch.right - ch.left) / range);
}

// The inverse of ValueToPixel, rounded to the nearest value by adding half the width. With the
// channel from 10 to 730 and a maximum of 86399, x = 370 gives (360 * 86399 + 360) / 720 = 43200.
int MySlider::PixelToValue(int x) const
{
    if (!m_hTrackBar)
        return 0;
    RECT ch = {0, 0, 0, 0};
    SendMessageW(m_hTrackBar, TBM_GETCHANNELRECT, 0, (LPARAM)&ch);
    const int range = GetMax();
    const int w = ch.right - ch.left;
    if (w <= 0)
        return 0;
    int64_t v = ((int64_t)(x - ch.left) * range + w / 2) / w;
    // A pointer beside the channel, which a captured drag can report, lands on the nearer end of
    // the range.
    return (int)std::max<int64_t>(0, std::min<int64_t>(range, v));
}

void MySlider::OnPointerDown()
{
    m_bDragging = 1;
    m_bReleased = 0;
}

// Ends the drag by moving the thumb to the pointer and seeking there. Runs before the trackbar
// itself sees the button go up.
void MySlider::OnRelease(int x)
{
    ComputeRatio();
    if (x != m_nLastReleaseX) {
        SetPos(PixelToValue(x));
        m_nLastReleaseX = x;
        // Read back from the trackbar rather than taken from x, so the seek matches the position
        // the thumb really took.
        OnSeek(GetPos());
    }
    m_bReleased = 1;
    m_bDragging = 0;
}

// Shows the tip over the thumb while dragging and hides it otherwise, or once the pointer is past
// the window's right edge.
void MySlider::OnPointerMove(int x)
{
    RECT wr;
    GetWindowRect(m_hTrackBar, &wr);
    if (!m_bDragging || x > wr.right - wr.left) {
        if (m_hToolTip)
            SendMessageW(m_hToolTip, TTM_TRACKACTIVATE, FALSE, (LPARAM)&m_toolInfo);
        return;
    }
    if (x == g_lastTipX || m_bReleased)
        return;
    g_lastTipX = x;
    // SliderProc passes the move on to the trackbar after this call, so this is the thumb's
    // position from before the current move.
    const int pos = GetPos();
    if (m_hToolTip) {
        const std::wstring text = TipText(pos);
        wcsncpy(m_szTip, text.c_str(), 63);
        // wcsncpy leaves out the terminator when the text fills the count, so it is set by hand.
        m_szTip[63] = 0;
        m_toolInfo.lpszText = m_szTip;
        SendMessageW(m_hToolTip, TTM_UPDATETIPTEXTW, 0, (LPARAM)&m_toolInfo);
        RECT thumb = {0, 0, 0, 0};
        SendMessageW(m_hTrackBar, TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
        SIZE ts = {0, 0};
        if (HDC dc = GetDC(m_hToolTip)) {
            // Measured with the tooltip's own font, since the tip's size is needed to place it
            // before it is shown.
            HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(m_hToolTip, WM_GETFONT, 0, 0));
            GetTextExtentPoint32W(dc, m_szTip, (int)wcslen(m_szTip), &ts);
            SelectObject(dc, old);
            ReleaseDC(m_hToolTip, dc);
        }
        // Screen coordinates: the tip is centred on the thumb's left edge and kept within the
        // slider. With the window from 100 to 500, a thumb from 380 to 390 and a tip 40 wide, 100
        // + 390 + 20 passes 500, so the tip starts at 500 - 10 - 40 = 450.
        int tx = thumb.left + wr.left - ts.cx / 2;
        if (tx < wr.left)
            tx = wr.left;
        else if (wr.right < wr.left + thumb.right + ts.cx / 2)
            tx = wr.right + thumb.left - thumb.right - ts.cx;
        SendMessageW(m_hToolTip, TTM_TRACKPOSITION, 0, MAKELPARAM(tx, wr.top - ts.cy));
        SendMessageW(m_hToolTip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&m_toolInfo);
    }
    InvalidateRect(m_hTrackBar, nullptr, FALSE);
    // The other slider, labelled in hours, does not seek during a drag; its seek waits for
    // OnRelease.
    if (m_nLabelMode == SLIDER_LABELS_PERCENT)
        OnSeek(pos);   // local playback follows the thumb
}

// Draws background, channel, recorded ranges, thumb and labels in that order into a memory bitmap,
// later ones covering earlier ones, and copies the result to the window in one go so that no
// half-drawn state shows.
void MySlider::Paint(HDC dc)
{
    RECT rc;
    GetClientRect(m_hTrackBar, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    RECT ch = {0, 0, 0, 0}, thumb = {0, 0, 0, 0};
    SendMessageW(m_hTrackBar, TBM_GETCHANNELRECT, 0, (LPARAM)&ch);
    SendMessageW(m_hTrackBar, TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
    int baseline = rc.top + h;
    {
        // The Graphics object lives in its own block so that its drawing is finished before plain
        // GDI calls write the labels to the same DC.
        Gdiplus::Graphics g(mem);
        // Without the skin's images plain fills stand in, so the slider
        // still shows where it is and what is recorded.
        Gdiplus::Image back(m_strBackground.c_str());
        if (back.GetLastStatus() == Gdiplus::Ok) {
            g.DrawImage(&back, 0, 0, w, h);
            baseline = rc.top + std::max(h, (int)back.GetHeight());
        } else {
            Gdiplus::SolidBrush b(Gdiplus::Color(255, 0x30, 0x30, 0x30));
            g.FillRectangle(&b, 0, 0, w, h);
        }
        // The channel itself, where the trackbar has it.
        Gdiplus::SolidBrush c(Gdiplus::Color(255, 0x60, 0x60, 0x60));
        g.FillRectangle(&c, (int)ch.left, (int)ch.top, (int)(ch.right - ch.left), (int)std::max<LONG>(ch.bottom - ch.top, 4));
        Gdiplus::Image info(m_strFileInfo.c_str());
        const bool haveInfo = info.GetLastStatus() == Gdiplus::Ok;
        const int chH = std::max<int>(ch.bottom - ch.top, 4);
        for (const RecordRange& r : m_vecRanges) {
            const int x1 = ValueToPixel(r.nBegin);
            // A range whose end lies before its begin, such as 82800 to 3600, runs to the
            // channel's right end.
            const int x2 = r.nEnd < r.nBegin ? ch.right : ValueToPixel(r.nEnd);
            // At least one pixel wide, so a short recording stays visible: on a channel of 720
            // pixels one pixel stands for about 120 seconds of the day.
            const int rw = std::max(x2 - x1, 1);
            if (haveInfo) {
                g.DrawImage(&info, x1, (int)ch.top, rw, std::min(chH, (int)info.GetHeight()));
            } else {
                Gdiplus::SolidBrush b(Gdiplus::Color(255, 66, 187, 232));
                g.FillRectangle(&b, x1, (int)ch.top, rw, chH);
            }
        }
        Gdiplus::Image th(m_strThumb.c_str());
        const int thH = thumb.bottom - thumb.top;
        if (th.GetLastStatus() == Gdiplus::Ok) {
            g.DrawImage(&th, (int)thumb.left, (int)thumb.top - 2, (int)(thumb.right - thumb.left),
                        std::min(thH, (int)th.GetHeight()));
        } else {
            Gdiplus::SolidBrush b(Gdiplus::Color(255, 0xE0, 0xE0, 0xE0));
            g.FillRectangle(&b, (int)thumb.left, (int)thumb.top - 2, (int)(thumb.right - thumb.left), thH);
        }
    }
    // Tick labels under the channel: hours on the remote slider, tenths on the local one.
    HFONT font = CreateFontW(14, 0, 0, 0, 400, 0, 0, 0, 134, 0, 0, 0, DEFAULT_PITCH, L"\x5B8B\x4F53");
    HGDIOBJ oldFont = SelectObject(mem, font);
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, (COLORREF)15252290);
    const int ticks = (int)SendMessageW(m_hTrackBar, TBM_GETNUMTICS, 0, 0);
    const int max = GetMax();
    // x is the label's left edge, or its right edge when rightAligned is set. The text hangs from
    // the shared baseline, so the labels line up.
    auto put = [&](const wchar_t* text, int x, bool rightAligned) {
        SIZE ts = {0, 0};
        GetTextExtentPoint32W(mem, text, (int)wcslen(text), &ts);
        RECT t;
        t.left = rightAligned ? x - ts.cx : x;
        t.right = t.left + ts.cx;
        t.bottom = baseline + 2;
        t.top = t.bottom - ts.cy;
        DrawTextW(mem, text, -1, &t, DT_LEFT | DT_SINGLELINE | DT_NOCLIP);
    };
    // Starts at 1 because the zero label is drawn after the loop, flush with the channel's left
    // end.
    for (int i = 1; i < ticks; ++i) {
        wchar_t text[16];
        if (m_nLabelMode == SLIDER_LABELS_PERCENT)
            swprintf(text, 16, L"%d%%", 10 * i);
        else
            swprintf(text, 16, L"%d", i);
        const int value = i * m_nTickFreq;
        // The day ends at 86399, so its last label, 24 * 3600 = 86400, is one past the maximum;
        // the percent slider's last, 10 * 100 = 1000, is the maximum itself. Both are
        // right-aligned at the channel's end instead of centred, so they do not stick out.
        const int last = max + (m_nLabelMode == SLIDER_LABELS_TIME ? 1 : 0);
        if (value == last) {
            put(text, ch.right, true);
        } else {
            SIZE ts = {0, 0};
            GetTextExtentPoint32W(mem, text, (int)wcslen(text), &ts);
            put(text, ValueToPixel(value) - ts.cx / 2, false);
        }
    }
    put(m_nLabelMode == SLIDER_LABELS_PERCENT ? L"0%" : L"0", ch.left, false);
    // The font and, below, the bitmap are taken out of the DC before they are deleted: GDI does
    // not delete an object that is still selected.
    SelectObject(mem, oldFont);
    DeleteObject(font);
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// The maximum itself is refused along with values outside the range, so a drag to the far right
// end does not seek.
void TrackBarOperator::OnSeek(int value)
{
    if (value < 0 || value >= GetMax() || !m_pToolBar)
        return;
    // Kept before the seek goes out: ShowProgress falls back to it while no usable position comes
    // back.
    m_pToolBar->m_nLastUserPos = value;
    if (m_pToolBar->m_pContainer)
        m_pToolBar->m_pContainer->SeekPlay(PLAYBACK_PANE_REMOTE, value);
}

// Keeps no last position, unlike the remote one, because the local ShowProgress simply ignores
// readings outside the range.
void TrackBarOperator_Loc::OnSeek(int value)
{
    if (value < 0 || value >= GetMax() || !m_pToolBar || !m_pToolBar->m_pContainer)
        return;
    m_pToolBar->m_pContainer->SeekPlay(PLAYBACK_PANE_LOCAL, value);
}

// ---- toolbars ----

CPlaybackToolBarBase::CPlaybackToolBarBase(const Kind& kind)
    : m_pContainer(nullptr), m_kind(kind), m_pSpeedLabel(nullptr), m_pRectProgress(nullptr)
{
}

CHMICtrlBtn* CPlaybackToolBarBase::Button(const wchar_t* name) const
{
    // The cast drops const just to call GetFrame; nothing of the toolbar is changed here.
    CFrame* page = const_cast<CPlaybackToolBarBase*>(this)->GetFrame();
    return page ? static_cast<CHMICtrlBtn*>(page->GetCtrlByName(name)) : nullptr;
}

bool CPlaybackToolBarBase::IsButtonName(const wchar_t* name)
{
    return name && wcsncmp(name, L"btn_", 4) == 0;
}

// The pointers belong to the page and are merely borrowed. Without a page both become null, which
// their users check for.
void CPlaybackToolBarBase::LookUpControls()
{
    CFrame* page = GetFrame();
    m_pSpeedLabel = page ? page->GetCtrlByName(L"lb_speed") : nullptr;
    m_pRectProgress = page ? page->GetCtrlByName(L"Rect_Progress") : nullptr;
}

// Lights the speed buttons up to level and writes the factor, 2 to the power level - 1: level 3
// checks the first three and shows "4X", level 5 shows "16X". Level 0 is the stopped look, with no
// button lit, an empty label and pause checked. Levels outside 0 to 5 change nothing.
void CPlaybackToolBarBase::ShowSpeed(int level)
{
    if (level < 0 || level > 5)
        return;
    for (int i = 0; i < 5; ++i) {
        if (CHMICtrlBtn* b = Button(kSpeedButtons[i]))
            b->SetCheck(i < level ? 1 : 0);
    }
    wchar_t text[16] = L"";
    if (level == 0) {
        if (CHMICtrlBtn* pause = Button(L"btn_RemotePause"))
            pause->SetCheck(1);
    } else {
        swprintf(text, 16, L"%dX", 1 << (level - 1));
    }
    if (m_pSpeedLabel)
        m_pSpeedLabel->SetText(text, 1);
}

std::wstring CPlaybackToolBarBase::GetSpeedText() const
{
    const wchar_t* t = m_pSpeedLabel ? m_pSpeedLabel->GetText() : nullptr;
    return t ? t : L"";
}

void CPlaybackToolBarBase::UncheckPause()
{
    if (CHMICtrlBtn* pause = Button(L"btn_RemotePause"))
        pause->SetCheck(0);
}

void CPlaybackToolBarBase::ShowWithSlider(int show)
{
    if (IsCreate())
        ShowWindow(show ? SW_SHOW : SW_HIDE);
    // The trackbar is a window of its own and is switched separately, so that it appears and
    // disappears together with the toolbar.
    if (HWND tb = Slider().GetTrackBar())
        ::ShowWindow(tb, show ? SW_SHOW : SW_HIDE);
}

void CPlaybackToolBarBase::ShowStarted(int pos, int speedLevel)
{
    Slider().SetPos(pos);
    StartProgressTimer();
    // Must come before ShowSpeed, which checks the pause button again when the level is 0. A level
    // of -1 leaves the shown speed as it is.
    UncheckPause();
    if (speedLevel != -1)
        ShowSpeed(speedLevel);
}

void CPlaybackToolBarBase::ShowStopped(int pos)
{
    Slider().SetPos(pos);
    ShowSpeed(0);
}

void CPlaybackToolBarBase::CreateSlider(int maxValue, int freq, int labelMode)
{
    // The slider lies over the page's Rect_Progress control. Without that control there is no
    // slider, and the slider's methods then do nothing or return 0.
    if (!m_pRectProgress)
        return;
    RECT rc = m_pRectProgress->GetCtrlRect();
    if (!Slider().Create(GetSafeHwndEx(), rc.left, rc.top, rc.right - rc.left))
        return;
    ::ShowWindow(Slider().GetTrackBar(), SW_HIDE);
    // Create has shown the trackbar; it is hidden again above until ShowWithSlider brings it up.
    ServeOperatorDuringStart();
    Slider().Setup(maxValue, freq, labelMode);
}

// Looks the rectangle up afresh and gives the trackbar its place and full size, height included.
// The resulting WM_SIZE makes the slider recompute its ratio.
void CPlaybackToolBarBase::MoveSlider()
{
    CFrame* page = GetFrame();
    m_pRectProgress = page ? page->GetCtrlByName(L"Rect_Progress") : nullptr;
    HWND tb = Slider().GetTrackBar();
    if (!m_pRectProgress || !tb)
        return;
    RECT rc = m_pRectProgress->GetCtrlRect();
    ::MoveWindow(tb, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
}

void CPlaybackToolBarBase::DestroySlider() { Slider().Destroy(); }

// A missing container or pane counts as idle. A pane whose start is still queued does not, so the
// stop button can already act on it.
bool CPlaybackToolBarBase::PaneIdle() const
{
    CUI_RePlayVideoWnd* pane = nullptr;
    if (m_pContainer)
        pane = m_kind.nPane == PLAYBACK_PANE_REMOTE ? m_pContainer->GetRemotePlayPane() : m_pContainer->GetLocalPlayPane();
    return !pane || (pane->m_bIdle && !pane->Starting());
}

void CPlaybackToolBarBase::StartProgressTimer()
{
    if (IsCreate())
        SetTimer(m_kind.nTimer, g_nProgressMs, nullptr);
}

void CPlaybackToolBarBase::ProgressTick()
{
    // The timer is stopped while the position is asked for and set again afterwards, so the
    // interval counts from the end of this tick.
    KillTimer(m_kind.nTimer);
    if (m_pContainer)
        m_pContainer->AskPlayProgress(m_kind.nPane);
    else
        ShowProgress(0);
    SetTimer(m_kind.nTimer, g_nProgressMs, nullptr);
}

// Events without a control are the window's own; the rest come from controls on the page. Events
// handled here return 0, the others go on to XWnd.
LRESULT CPlaybackToolBarBase::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE) {
            XWnd::OnCreate(wParam, lParam);
            // CreateSlider and ShowSpeed below use the controls found here, so this has to precede
            // them.
            LookUpControls();
            ShowSpeed(0);
            ServeOperatorDuringStart();   // the page and the slider: two steps of the module's start
            CreateSlider(m_kind.nSliderMax, m_kind.nSliderFreq, m_kind.nLabelMode);
            return 0;
        }
        if (code == XWND_EVENT_DESTROY) {
            // The slider goes first, while its window still exists and can get its own procedure
            // back.
            DestroySlider();
            XWnd::OnDestroy(wParam, lParam);
            return 0;
        }
        if (code == XWND_EVENT_TIMER) {
            if (wParam == m_kind.nTimer)
                ProgressTick();
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_RESIZED && IsCtrl(ctrl, L"Rect_Progress")) {
        MoveSlider();
        return 0;
    }
    const wchar_t* name = ctrl->GetCtrlName();
    if (IsButtonName(name)) {
        if (code == CTRL_EVENT_MOUSEMOVE) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return 0;
        }
        if (code == CTRL_EVENT_CLICK) {
            OnButton(name, static_cast<CHMICtrlBtn*>(ctrl));
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

// Remote: the slider spans the seconds of the day.

CUI_ReplayToolBar::CUI_ReplayToolBar()
    : CPlaybackToolBarBase({PLAYBACK_PANE_REMOTE, REPLAY_PROGRESS_TIMER, 86399, 3600, SLIDER_LABELS_TIME}),
      m_nLastUserPos(0)
{
    // The slider reaches the container through this pointer; with it null, OnSeek drops the seek.
    m_slider.m_pToolBar = this;
}

// A speed of -1 leaves the display as it is.
void CUI_ReplayToolBar::RefreshSpeed()
{
    const int speed = m_pContainer ? m_pContainer->GetPlaySpeed() : -1;
    if (speed != -1)
        ShowSpeed(speed);
}

void CUI_ReplayToolBar::ShowProgress(int v)
{
    // A reading of 0, or one at or past the maximum, does not throw the thumb to an end: after a
    // seek to 43200 it stays at 43200 until a position within the range arrives.
    if (v <= 0 || v >= m_slider.GetMax())
        v = m_nLastUserPos;
    m_slider.SetPos(v);
}

void CUI_ReplayToolBar::OnButton(const wchar_t* name, CHMICtrlBtn* btn)
{
    CUI_RightUIContainer* c = m_pContainer;
    if (!c || !name)
        return;
    // Taken once, before a command can change the pane's state, so the whole click is judged by
    // what the user saw.
    const bool idle = PaneIdle();
    if (wcscmp(name, L"btn_ProDay") == 0) {
        c->RunPlaybackCommand(REPLAY_CMD_PREV_DAY, 0);
    } else if (wcscmp(name, L"btn_NextDay") == 0) {
        c->RunPlaybackCommand(REPLAY_CMD_NEXT_DAY, 0);
    } else if (wcscmp(name, L"btn_FileList") == 0) {
        c->RunPlaybackCommand(REPLAY_CMD_FILE_LIST, 0);
    } else if (wcscmp(name, L"btn_RemotePrev") == 0) {
        c->RunPlaybackCommand(REPLAY_CMD_PREV_FILE, 0);
        RefreshSpeed();
    } else if (wcscmp(name, L"btn_RemoteNext") == 0) {
        c->RunPlaybackCommand(REPLAY_CMD_NEXT_FILE, 0);
        RefreshSpeed();
    } else if (wcscmp(name, L"btn_RemotePause") == 0) {
        if (idle) {
            // Nothing plays, so the click must not leave pause unchecked: checked is how
            // ShowSpeed(0) shows the stopped state.
            if (btn)
                btn->SetCheck(1);
        } else if (btn && btn->IsChecked()) {
            c->RunPlaybackCommand(REPLAY_CMD_PAUSE, 0);
            RefreshSpeed();
        } else {
            c->RunPlaybackCommand(REPLAY_CMD_RESUME, 0);
        }
    } else if (wcscmp(name, L"btn_RemoteStopPlay") == 0) {
        if (!idle) {
            c->RunPlaybackCommand(REPLAY_CMD_STOP, 0);
            ShowSpeed(0);
        }
    } else if (wcscmp(name, L"btn_RemoteGetPic") == 0) {
        c->RunPlaybackCommand(REPLAY_CMD_SNAPSHOT, 0);
    } else if (wcscmp(name, L"btn_FastForward") == 0) {
        if (!idle) {
            // Passes 0 instead of a level from 1 to 5. The resulting speed is not known here, so
            // it is read back, whereas a numbered button shows its own level directly.
            c->RunPlaybackCommand(REPLAY_CMD_SPEED, 0);
            RefreshSpeed();
        }
    } else if (int n = SpeedButtonLevel(name)) {
        if (idle) {
            ShowSpeed(0);
        } else {
            c->RunPlaybackCommand(REPLAY_CMD_SPEED, n);
            ShowSpeed(n);
        }
    }
}

// Local: the slider spans thousandths of the file.

CUI_LocalPlayToolBar::CUI_LocalPlayToolBar()
    : CPlaybackToolBarBase({PLAYBACK_PANE_LOCAL, LOCAL_PROGRESS_TIMER, 1000, 100, SLIDER_LABELS_PERCENT})
{
    m_slider.m_pToolBar = this;
}

void CUI_LocalPlayToolBar::ShowProgress(int v)
{
    // Unlike the remote slider, 0 is accepted as a real position; a reading outside the range
    // leaves the thumb where it is.
    if (v >= 0 && v < m_slider.GetMax())
        m_slider.SetPos(v);
}

void CUI_LocalPlayToolBar::OnButton(const wchar_t* name, CHMICtrlBtn* btn)
{
    CUI_RightUIContainer* c = m_pContainer;
    if (!c || !name)
        return;
    const bool idle = PaneIdle();
    if (wcscmp(name, L"btn_RemotePrev") == 0) {
        c->RunPlaybackCommand(LOCAL_CMD_PREV, 0);
        // The same step is also sent as a panel message, after the command. The display then goes
        // to level 1, "1X".
        c->OnPanelMsg(PANEL_MSG_LOCAL_LIST_NAV, LOCAL_CMD_PREV, 0);
        ShowSpeed(1);
    } else if (wcscmp(name, L"btn_RemoteNext") == 0) {
        c->RunPlaybackCommand(LOCAL_CMD_NEXT, 0);
        c->OnPanelMsg(PANEL_MSG_LOCAL_LIST_NAV, LOCAL_CMD_NEXT, 0);
        ShowSpeed(1);
    } else if (wcscmp(name, L"btn_RemotePause") == 0) {
        if (idle) {
            if (btn)
                btn->SetCheck(1);
        } else {
            // The button's check state decides: checked pauses, unchecked resumes. Without a
            // button it resumes.
            c->RunPlaybackCommand(btn && btn->IsChecked() ? LOCAL_CMD_PAUSE : LOCAL_CMD_RESUME, 0);
        }
    } else if (wcscmp(name, L"btn_RemoteStopPlay") == 0) {
        if (!idle) {
            c->RunPlaybackCommand(LOCAL_CMD_STOP, 0);
            c->OnPanelMsg(PANEL_MSG_LOCAL_LIST_NAV, LOCAL_CMD_STOP, 0);
            ShowSpeed(0);
        }
    } else if (wcscmp(name, L"btn_RemoteGetPic") == 0) {
        c->RunPlaybackCommand(LOCAL_CMD_SNAPSHOT, 0);
    } else if (wcscmp(name, L"btn_FastForward") == 0) {
        if (!idle) {
            c->RunPlaybackCommand(LOCAL_CMD_SPEED, 0);
            LocalMediaEntry* e = FindPlayingLocalFile();
            // The speed comes from the playing file's entry. With no file playing, or a level of
            // -1, the shown speed stays.
            if (e && e->nSpeedLevel != -1)
                ShowSpeed(e->nSpeedLevel);
        }
    } else if (int n = SpeedButtonLevel(name)) {
        if (idle) {
            ShowSpeed(0);
        } else {
            c->RunPlaybackCommand(LOCAL_CMD_SPEED, n);
            ShowSpeed(n);
        }
    }
}
