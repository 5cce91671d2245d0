// Shared pieces of the window framework's tests: pages described in code and
// read through a layout reader of the test's own, a screen that records what
// its one handler hears and runs a script of steps inside its modal loop, and
// bounded waits.
#pragma once
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "layout/CtrlInfo.h"
#include "XApp.h"
#include "XWnd.h"

// The main application object loaded from a layout file with the pages
// "Tp_Main" (300 x 200: a light background, a blue strip "Rect_Back", the
// label "lb_Title" and the button "btn_OK"), "Tp_Child" (120 x 80, a yellow
// rectangle and the button "btn_Child") and "Tp_NoTip" (ex-style 0x20), and
// a language file with texts and the language font "Tahoma" -13. Made in
// SetUp, deleted in TearDown.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    static std::string LayoutText();
    static std::string LangText();
    XApp* app = nullptr;
    testsupport::TempDir dir;
    std::wstring layoutPath, langPath;
};

struct Heard
{
    bool withCtrl;
    CHMICtrlBase* ctrl;
    int code;
    UINT w;
    LONG l;
};

// A screen that records its events; steps run one per posted message inside
// its own loop, so a modal window is driven from within DoModal.
class ScriptWnd : public XWnd
{
public:
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT w, LONG l) override;

    // Queues a step, run when the window's loop takes it.
    void Then(std::function<void()> step);
    void Start();   // posts the first step (call once the native window exists)
    int Count(int code, bool withCtrl = false) const;
    int CountCtrl(CHMICtrlBase* ctrl, int code) const;

    std::vector<Heard> heard;
    std::function<LRESULT()> onCreate;                     // answers 0x9001 instead of the default
    std::map<int, LRESULT> answers;                        // fixed answers by code (null control)
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    static const UINT kStep = WM_APP + 77;
};

// Ends a modal loop that a broken step would leave running.
class LoopWatchdog
{
public:
    explicit LoopWatchdog(DWORD ms);
    ~LoopWatchdog();
    static bool fired;

private:
    static void CALLBACK Fire(HWND, UINT, UINT_PTR, DWORD);
    UINT_PTR m_id;
};

// The shared bounded pump under this suite's name.
template <class F>
bool PumpWhile(F notDone, DWORD boundMs)
{
    return testsupport::PumpUntil([&] { return !notDone(); }, (int)boundMs);
}

// A 24-bit BMP file of a top-down 32-bit BGRA picture.
std::string EncodeBmp(int w, int h, const std::vector<unsigned char>& bgra);

// The client-area centre of a control of a page, as a mouse lParam.
LPARAM CentreOf(CHMICtrlBase* ctrl);
