// Helpers of the plug-in's window tests: the module's layout and language
// loaded from the source tree, finding this thread's framework windows, and
// driving a modal window from a timer that runs inside its loop.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "page/CtrlBase.h"
#include "page/Frame.h"
#include "TestSupport.h"
#include "XApp.h"
#include "XWnd.h"

namespace plugin_test {

// The plug-in's own resource files in the source tree, as Windows paths.
std::wstring ResLayout();
std::wstring ResLanguage(const wchar_t* file = L"Quillon_Lang.xml");

// The topmost visible top-level framework window of this thread but except.
HWND FindThreadWindow(HWND except = nullptr);

// A click on the centre of a control of the page a top-level window shows.
void ClickCtrl(HWND window, CHMICtrlBase* ctrl);
void ClickAt(HWND window, int x, int y);

// Calls tick every 50 ms from a timer of this thread, inside whatever message
// loop runs then (a modal box's), until it goes.
class ThreadTicker
{
public:
    explicit ThreadTicker(std::function<void()> tick);
    ~ThreadTicker();
    ThreadTicker(const ThreadTicker&) = delete;
    ThreadTicker& operator=(const ThreadTicker&) = delete;

private:
    static void CALLBACK Proc(HWND, UINT, UINT_PTR id, DWORD);
    std::function<void()> m_tick;
    UINT_PTR m_id;
};

// Runs act once a visible framework window of this thread exists, from a
// timer inside whatever loop runs then (a modal box's). When no window shows
// or act leaves it open, the window is closed after boundMs and *timedOut set.
class ModalDriver
{
public:
    // want (when given) picks the window to act on.
    ModalDriver(std::function<void(HWND)> act, DWORD boundMs = 30000, std::function<bool(HWND)> want = nullptr);
    HWND window() const { return m_hWnd; }
    ~ModalDriver();
    bool acted() const { return m_acted; }
    bool timedOut() const { return m_timedOut; }

private:
    void Tick();
    std::function<void(HWND)> m_act;
    std::function<bool(HWND)> m_want;
    DWORD m_start, m_bound;
    bool m_acted = false, m_timedOut = false;
    HWND m_hWnd = nullptr;
    ThreadTicker m_ticker;
};

// Reads the shared message box that window shows (its text and, when asked,
// its caption) and clicks the button of that name on it.
void AnswerBox(HWND window, const wchar_t* button, std::wstring* text, std::wstring* caption = nullptr);

// Clicks the row of that order (0 the first) of the open shared menu shown
// in window, and reports its text and whether it showed checked.
bool ClickMenuRow(HWND window, int row, std::wstring* text = nullptr, int* checked = nullptr);

// Answers every shared message box that opens, from a timer inside whatever
// loop runs then, and keeps what each said. Box n is answered with
// answers[n], with `answer` once they run out; host is never taken for a box.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(HWND host = nullptr, std::vector<const wchar_t*> answers = {});

    std::vector<std::wstring> texts, captions;
    const wchar_t* answer = L"btn_Ok";
    HWND host;

private:
    void Tick();
    std::vector<const wchar_t*> m_answers;
    HWND m_answered = nullptr;
    ThreadTicker m_ticker;
};

// A framework window made without a parent closes on WM_CLOSE only
// (Destroy(..., TRUE) just stores the value): closes it, when it is open, and
// checks that it is gone.
void CloseParentless(XWnd& window);

// The shared bounded pump: this thread's messages until done() or the bound
// passed; false on time-out.
using testsupport::PumpUntil;

// One of the plug-in's settings (VideoState.h) set while this lives; the value
// it had is given back at the end.
class ScopedSetting
{
public:
    ScopedSetting(int& setting, int value) : m_setting(setting), m_saved(setting) { setting = value; }
    ~ScopedSetting() { m_setting = m_saved; }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;
private:
    int& m_setting;
    int m_saved;
};

// The plug-in's layout and language loaded for each test (with COM on the
// thread); both go after it.
class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        XApp* app = nullptr;
        ASSERT_EQ(1, XApp::LoadFileEx(&app, ResLayout().c_str(), ResLanguage().c_str()));
    }
    void TearDown() override
    {
        XApp::DeleteInstance();
        CoUninitialize();
    }
};

// Hosted tests need the program folder of a real installation (the plug-in
// reads its files beside the executable): the test starts a copy of this
// program in a private installation (the libraries, the shell's and the
// plug-in's resource files but those named in omit, e.g. L"MuiLang\\x.xml")
// and runs itself there. In the copy IsHosted() is true. With together, one
// copy runs the case and the later cases of its suite that this run selected
// (each case of such a suite is hosted the same way); those that need another
// installation skip there and start a copy of their own. Each case reports
// its own result. A copy still running after boundMs is ended and the case
// fails.
bool IsHosted();
::testing::AssertionResult RunHosted(const std::vector<std::wstring>& omit = {}, bool together = false,
                                     DWORD boundMs = 240000);
// In the copy: whether its installation leaves out just omit.
bool HostedWithout(const std::vector<std::wstring>& omit);
// Where a hosted test leaves screenshots: the artefacts folder of the build.
std::wstring ArtefactsFolder();

#define RUN_HOSTED_AS(together, ...)                                       \
    if (!plugin_test::IsHosted()) {                                       \
        ASSERT_TRUE(plugin_test::RunHosted({__VA_ARGS__}, together));     \
        return;                                                           \
    }                                                                     \
    if (!plugin_test::HostedWithout({__VA_ARGS__}))                       \
        GTEST_SKIP() << "needs an installation of its own";
// A copy of its own for the case.
#define RUN_HOSTED(...) RUN_HOSTED_AS(false, __VA_ARGS__)
// One copy for the case and the later cases of its suite.
#define RUN_HOSTED_TOGETHER(...) RUN_HOSTED_AS(true, __VA_ARGS__)
// A copy of its own that must end within boundMs: for a case whose failure
// is a hang, which then fails the case instead of the whole run.
#define RUN_HOSTED_WITHIN(boundMs)                                      \
    if (!plugin_test::IsHosted()) {                                     \
        ASSERT_TRUE(plugin_test::RunHosted({}, false, boundMs));        \
        return;                                                         \
    }                                                                   \
    if (!plugin_test::HostedWithout({}))                                \
        GTEST_SKIP() << "needs an installation of its own";

// The host window's pixels as a 24-bit BMP file.
bool SaveWindowBmp(HWND window, const std::wstring& path, std::vector<unsigned char>* bgra = nullptr,
                   int* width = nullptr, int* height = nullptr);

}  // namespace plugin_test
