// The shell's side of the bridge under test: this program binds Saffrel.dll
// through CCEF_Mgr at start, as the shell does, and is also the render
// process CEF starts again (the bind then answers -1 and main ends it). Module
// windows live in a parent window on the test thread, whose callback records
// every event and answers synchronous page calls through `Answer`.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "cef/CEF_Mgr.h"

namespace saffrel_test {

const char kPages[] = "http://saffrel.test/";
inline std::string Page(const char* name) { return std::string(kPages) + name; }
// The same pages under another origin.
const char kOtherSite[] = "http://other.test/";

struct Event
{
    std::string module;
    std::string name;
    std::vector<std::string> args;
    void* context;
};
extern std::vector<Event> g_events;
// Answers "ExcuteFunction" events (the page's synchronous calls); null leaves the result empty.
extern std::function<std::string(const JSEventRecord&)> g_answer;

int OnModuleEvent(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info, JSEventRecord* event);

// The result of binding at start (1 bound and started).
int BindResult();
CCEF_Mgr* Mgr();
// A call with answer through the binder, asked again while it times out: the
// bridge waits 200 ms, which a loaded machine's render process may miss.
// Gives the last code (1 answered, 0 not sent, -1 no answer for 30 s).
int RetValueOnceAnswered(const std::string& module, const char* function, CEF_ArgList& args, std::string& result);
// An export of the loaded bridge, by name.
FARPROC BridgeExport(const char* name);
template <class Fn> Fn Bridge(const char* name) { return reinterpret_cast<Fn>(BridgeExport(name)); }

using testsupport::PumpFor;
using testsupport::PumpUntil;
std::vector<Event> Events(const std::string& module, const std::string& name);
// The texts of the page's reports (Evt_ReturnSpecialPoint) that start with prefix.
std::vector<std::string> Reports(const std::string& module, const std::string& prefix);
bool WaitForEvents(const std::string& module, const std::string& name, size_t count, int timeoutMs = 30000);
bool WaitForReport(const std::string& module, const std::string& prefix, size_t count = 1, int timeoutMs = 30000);
std::string Describe();

// A top-level window holding the module windows.
HWND CreateParentWindow();
// Registers the recording callback (context = &contextTag), creates the module
// with `url` and waits for its first "Evt_CompletedPageLoaded". Empty on failure
// (the module is destroyed then).
std::string OpenModule(HWND parent, const std::string& url, RECT rect = RECT{0, 0, 400, 300});

// Lines of today's log of `module` ("Saffrel", "CefBrowser"; every process of
// this program writes to it) holding `filter`.
std::vector<std::string> ModuleLogLines(const wchar_t* module, const std::string& filter);
// Lines this process (or `pid`) wrote to today's Saffrel log.
std::vector<std::string> SaffrelLogLines(DWORD pid);
// The InitCount of the last "[OUT CEF_InitEnvir]" line of `pid`, or -1000.
int LastInitCount(DWORD pid);

using testsupport::RunSelf;

extern int g_contextTag;

// Tests that open modules in a parent window of their own; every module
// opened through OpenIn is destroyed at the end, the parent window with them.
class ModuleFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::string OpenIn(const std::string& url, RECT rc);
    HWND parent_ = nullptr;
    std::vector<std::string> opened_;
};

std::string Utf8(const std::wstring& w);
std::string Ansi(const std::wstring& w);

}  // namespace saffrel_test
