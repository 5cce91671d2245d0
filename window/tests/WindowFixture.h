// Shared pieces of the window framework's tests: pages described in code and
// read through a layout reader of the test's own, a screen that records what
// its one handler hears and runs a script of steps inside its modal loop, and
// bounded waits.
#pragma once
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CtrlInfo.h"
#include "XApp.h"
#include "XWnd.h"

// One page of the test layout: its own record and its direct controls.
struct TestPage
{
    CTRL_INFO frame;
    std::vector<CTRL_INFO> ctrls;
};

CTRL_INFO MakeInfo(int type, UINT id, RECT rc, const wchar_t* name, XCOLOR color = XCOLOR(0xC0, 0xC0, 0xC0));

// Pages by name (compared without case), read as a layout file would be.
class TestParser : public CParserBase
{
public:
    void AddPage(const wchar_t* name, RECT rc, const std::vector<CTRL_INFO>& ctrls, DWORD exStyle = 0);
    int GetFrameCount() override { return (int)m_order.size(); }
    int GetFrameName(int index, wchar_t* name) override;
    int SelectFrame(const wchar_t* name) override;
    int SelectFrameByIndex(int index) override;
    int GetFrameInfo(CTRL_INFO* info) override;
    int GetCtrlCount() override { return m_cur ? (int)m_cur->ctrls.size() : 0; }
    int GetCtrlInfo(int index, CTRL_INFO* info) override;
    int SelectSubNode(const wchar_t*) override { return 0; }

private:
    static std::wstring Key(const wchar_t* name);
    std::map<std::wstring, TestPage> m_pages;
    std::vector<std::wstring> m_order;
    TestPage* m_cur = nullptr;
};

// The main application object with the test pages "Tp_Main" (300 x 200, a grey
// image rectangle "Rect_Back" and a label "lb_Title"), "Tp_Child" (120 x 80
// child page content) and "Tp_NoTip" (ex-style 0x20). Made in SetUp, deleted
// in TearDown.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    XApp* app = nullptr;
    TestParser* parser = nullptr;   // owned by the test (the agent does not delete it)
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

void Pump(DWORD ms);
template <class F>
bool PumpWhile(F notDone, DWORD boundMs)
{
    DWORD start = GetTickCount();
    while (notDone()) {
        if (GetTickCount() - start > boundMs)
            return false;
        Pump(10);
    }
    return true;
}

// The client-area centre of a control of a page, as a mouse lParam.
LPARAM CentreOf(CHMICtrlBase* ctrl);
