/*
 * Gives the window tests a small application to run against and the means to drive and observe it.
 * WindowTest writes a layout, a language file and a button image, then loads the first two into
 * the main instance, which TearDown deletes. ScriptWnd logs its events and runs queued steps one
 * per posted kStep message, so a script advances only while messages are pumped. LoopWatchdog ends
 * a loop that runs too long.
 */
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

#include "page/Frame.h"
#include "TestImages.h"

std::string EncodeBmp(int w, int h, const std::vector<unsigned char>& bgra)
{
    // Rows are padded to a multiple of four bytes: w = 5 gives 15 + 3 = 18, masked to 16.
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + (uint32_t)stride * (uint32_t)h;
    std::string out(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = (char)((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    out[26] = 1;
    out[28] = 24;
    // A positive height means rows are stored bottom up, so y = 0 lands in the last one; alpha is
    // dropped, and bgra must hold w * h * 4 bytes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[54 + (size_t)(h - 1 - y) * stride + (size_t)x * 3 + c] = (char)bgra[((size_t)y * w + x) * 4 + c];
    return out;
}

namespace {
// Fill-colour controls: visible, enabled, background kind colour.
const char kFill[] = "536870915";
// Buttons draw images.
const char kImage[] = "268435459";
const char kGreen[] = "<Image0 name=\"green.png\"/>";

// A control of the layout: the fill colour travels as font 0's colour (COLORREF).
std::string Ctrl(const char* kind, const char* name, int id, const char* style, int l, int t, int w, int h,
                 unsigned colour, const char* extra = "", const char* inner = "")
{
    // snprintf cuts longer text without notice, so a control with its extra and inner must fit in
    // 599 characters.
    char buf[600];
    snprintf(buf, sizeof(buf),
             "<%s name=\"%s\" id=\"%d\" style=\"%s\" left=\"%d\" top=\"%d\" width=\"%d\" height=\"%d\" %s>"
             "<Font0 name=\"Tahoma\" height=\"-13\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\""
             " color=\"%u\" shadow_color=\"0\"/>%s</%s>\n",
             kind, name, id, style, l, t, w, h, extra, colour, inner, kind);
    return buf;
}
}  // namespace

std::string WindowTest::LayoutText()
{
    std::string b = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FrameMgr version=\"1.6\">\n";
    b += "<Frame name=\"Tp_Main\" id=\"0\" style=\"3\" left=\"0\" top=\"0\" width=\"300\" height=\"200\">\n";
    b += Ctrl("CtrlRect", "Rect_Bg", 9, kFill, 0, 0, 300, 200, 0xF4F4F4);
    // Colours are 0x00BBGGRR: 0xA06030 is red 0x30, green 0x60, blue 0xA0.
    b += Ctrl("CtrlRect", "Rect_Back", 10, kFill, 0, 0, 300, 40, 0xA06030);
    b += Ctrl("CtrlLabel", "lb_Title", 11, "3", 10, 150, 170, 24, 0x202020, "text_enabled=\"1\"");
    b += Ctrl("CtrlBtn", "btn_OK", 30, kImage, 200, 150, 80, 30, 0x40A020, "text_enabled=\"0\"", kGreen);
    b += "</Frame>\n";
    b += "<Frame name=\"Tp_Child\" id=\"0\" style=\"3\" left=\"0\" top=\"0\" width=\"120\" height=\"80\">\n";
    b += Ctrl("CtrlRect", "Rect_Child", 20, kFill, 0, 0, 120, 80, 0x20B0E0);
    b += Ctrl("CtrlBtn", "btn_Child", 40, kImage, 10, 40, 70, 30, 0x40A020, "text_enabled=\"0\"", kGreen);
    b += "</Frame>\n";
    b += "<Frame name=\"Tp_NoTip\" id=\"0\" style=\"3\" ex_Style=\"32\" left=\"0\" top=\"0\" width=\"100\""
         " height=\"60\"/>\n";
    b += "</FrameMgr>\n";
    return b;
}

std::string WindowTest::LangText()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TEXT>\n"
           "<res keyname=\"lb_Title\" value=\"Framework window\"/>\n"
           "<res keyname=\"btn_OK\" value=\"OK\"/>\n"
           "<res keyname=\"Msg_Box_Hint\" value=\"Hint from the language file\"/>\n"
           "<Fonts><Font0 name=\"Tahoma\" height=\"-13\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\"/>"
           "</Fonts>\n</TEXT>\n";
}

void WindowTest::SetUp()
{
    CoInitialize(nullptr);
    layoutPath = dir.file(L"Window.xml");
    langPath = dir.file(L"Lang.xml");
    ASSERT_TRUE(testsupport::WriteFileBytes(layoutPath, LayoutText()));
    ASSERT_TRUE(testsupport::WriteFileBytes(langPath, LangText()));
    // Buttons take presses where their image is solid: an opaque PNG.
    std::vector<uint8_t> green;
    for (int i = 0; i < 80 * 30; ++i)
        green.insert(green.end(), {0x20, 0xA0, 0x40, 0xFF});
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"green.png"), MakePng(80, 30, 6, 8, green)));
    // The executable loads into the main instance.
    ASSERT_EQ(1, XApp::LoadFileEx(&app, layoutPath.c_str(), langPath.c_str()));
    ASSERT_EQ(app, XApp::GetInstance(nullptr));
}

void WindowTest::TearDown()
{
    XApp::DeleteInstance();
    CoUninitialize();
}

LRESULT ScriptWnd::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT w, LONG l)
{
    // Logged before anything is handled, so a step already finds its own event in heard.
    heard.push_back({ctrl != nullptr, ctrl, code, w, l});
    if (!ctrl && code == (int)kStep) {
        if (next < steps.size()) {
            // Copied and counted off before it runs: a step may pump messages and re-enter here,
            // or grow steps through Then, which can move the elements.
            auto step = steps[next++];
            step();
            // The step may have closed the window, and a post to a null handle would go to the
            // thread instead.
            if (GetSafeHwnd() && next < steps.size())
                PostMessageW(GetSafeHwnd(), kStep, 0, 0);
        }
        return 0;
    }
    if (!ctrl && code == XWND_EVENT_CREATE && onCreate) {
        XWnd::OnXWndEvent(ctrl, code, w, l);   // keep the default (tooltip)
        return onCreate();
    }
    if (!ctrl) {
        // A fixed answer replaces the base handling, except for XWND_EVENT_QUERYCLOSE, where the
        // base runs too and its result is dropped.
        auto it = answers.find(code);
        if (it != answers.end()) {
            if (code == XWND_EVENT_QUERYCLOSE)
                XWnd::OnXWndEvent(ctrl, code, w, l);
            return it->second;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, w, l);
}

// Only queues. A step added from within a running step still gets its turn; one added after the
// queue has run out needs another Start.
void ScriptWnd::Then(std::function<void()> step)
{
    steps.push_back(step);
}

void ScriptWnd::Start()
{
    if (GetSafeHwnd())
        PostMessageW(GetSafeHwnd(), kStep, 0, 0);
}

int ScriptWnd::Count(int code, bool withCtrl) const
{
    int n = 0;
    for (const auto& h : heard)
        if (h.code == code && h.withCtrl == withCtrl)
            ++n;
    return n;
}

int ScriptWnd::CountCtrl(CHMICtrlBase* ctrl, int code) const
{
    int n = 0;
    for (const auto& h : heard)
        if (h.withCtrl && h.ctrl == ctrl && h.code == code)
            ++n;
    return n;
}

// Static because the timer callback is given no object; each new watchdog resets it.
bool LoopWatchdog::fired = false;

LoopWatchdog::LoopWatchdog(DWORD ms)
{
    fired = false;
    // Without a window the system picks the id, so the returned one is kept for KillTimer; the
    // callback runs only while this thread dispatches messages.
    m_id = SetTimer(nullptr, 0, ms, Fire);
}

LoopWatchdog::~LoopWatchdog()
{
    KillTimer(nullptr, m_id);
}

void CALLBACK LoopWatchdog::Fire(HWND, UINT, UINT_PTR, DWORD)
{
    fired = true;
    PostQuitMessage(-99);
}

// Packs x low and y high, as mouse messages carry them: a rectangle 200,150,280,180 gives 240,165.
LPARAM CentreOf(CHMICtrlBase* ctrl)
{
    RECT rc = ctrl->GetCtrlRect();
    return MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}
