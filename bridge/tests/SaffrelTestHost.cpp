/*
 * Binds the bridge once for the whole program and gives the cases what they share: a recording
 * callback, waits on it, windows and log readers. OnModuleEvent appends each event to g_events,
 * and Events, Reports and the waits only read that list, so a wait has to pump messages for it to
 * grow. g_answer is asked inside the same callback, so a case sets it before its page calls. main
 * binds before gtest runs and unbinds after the last case; the fixture clears the shared state in
 * between.
 */
#include "SaffrelTestHost.h"
#include "SaffrelApi.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace saffrel_test {

std::vector<Event> g_events;
std::function<std::string(const JSEventRecord&)> g_answer;
int g_contextTag = 0;

namespace {
int g_bindResult = 0;
}

std::string Utf8(const std::wstring& w)
{
    // Length -1 makes n count the terminating zero, which the last resize cuts off: L"ab" gives n
    // = 3 and a result of 2 bytes. A failed conversion gives n = 0, a buffer of one zero byte and
    // so an empty result.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? (size_t)n : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

std::string Ansi(const std::wstring& w)
{
    // Sized as in Utf8, but the bytes depend on the machine's ANSI code page, and a character it
    // lacks is replaced.
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? (size_t)n : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

int OnModuleEvent(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info, JSEventRecord* event)
{
    // Recorded before the answer is made: an answer that pumps messages can be entered again, and
    // the outer call must already be in the list then.
    g_events.push_back(Event{moduleId ? moduleId : "", event->strName, event->vecArgs, info ? info->pContext : nullptr});
    if (event->strName == "ExcuteFunction" && g_answer) event->strResult = g_answer(*event);
    return 0;
}

int BindResult() { return g_bindResult; }
CCEF_Mgr* Mgr() { return CCEF_Mgr::GetCEFInstance(); }

int RetValueOnceAnswered(const std::string& module, const char* function, CEF_ArgList& args, std::string& result)
{
    int code = -1;
    // The predicate stores each code, so the one that ended the wait is returned: 0 and 1 stop it,
    // -1 asks again. The page's function may therefore run more than once for one call of this
    // helper.
    PumpUntil([&] { return (code = Mgr()->CEF_EXECUTEJSFUNCTIONFORRETVALUE(module.c_str(), function, args, result)) != -1; },
              30000);
    return code;
}

FARPROC BridgeExport(const char* name)
{
    HMODULE m = GetModuleHandleW(L"Saffrel.dll");
    return m ? GetProcAddress(m, name) : nullptr;
}

std::vector<Event> Events(const std::string& module, const std::string& name)
{
    std::vector<Event> out;
    for (auto& e : g_events)
        if ((module.empty() || e.module == module) && e.name == name) out.push_back(e);
    return out;
}

std::vector<std::string> Reports(const std::string& module, const std::string& prefix)
{
    std::vector<std::string> out;
    for (auto& e : Events(module, "Evt_ReturnSpecialPoint"))
        if (!e.args.empty() && e.args[0].compare(0, prefix.size(), prefix) == 0) out.push_back(e.args[0]);
    return out;
}

bool WaitForEvents(const std::string& module, const std::string& name, size_t count, int timeoutMs)
{
    // The count is the total since g_events was cleared, so a caller waiting for one more passes
    // the old count plus 1.
    return PumpUntil([&] { return Events(module, name).size() >= count; }, timeoutMs);
}

bool WaitForReport(const std::string& module, const std::string& prefix, size_t count, int timeoutMs)
{
    return PumpUntil([&] { return Reports(module, prefix).size() >= count; }, timeoutMs);
}

std::string Describe()
{
    std::string s;
    for (auto& e : g_events) {
        s += e.module.substr(0, 8) + " " + e.name;
        for (auto& a : e.args) s += " [" + a.substr(0, 80) + (a.size() > 80 ? "..." : "") + "]";
        s += "\n";
    }
    return s;
}

HWND CreateParentWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SaffrelTestParent";
    // Each fixture registers the class again; the repeat fails, is ignored, and the first
    // registration serves.
    RegisterClassW(&wc);
    return CreateWindowW(L"SaffrelTestParent", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                         700, 500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::string OpenModule(HWND parent, const std::string& url, RECT rect)
{
    std::string id = Mgr()->GetCEFModeID();
    tagCEF_REGISTER_CALLBACK_INFO info = {&g_contextTag, 0, 0, 1, OnModuleEvent};
    if (Mgr()->CEF_REGISTERCALLBACK(id.c_str(), &info) != 1) return std::string();
    if (Mgr()->CEF_CREATEMODULE(id.c_str(), parent, rect, url.c_str(), GetModuleHandleW(nullptr), 0) != 1)
        return std::string();
    // The first page waits for the start of a render process, which the browser
    // itself allows 60 s on a loaded emulated machine. A module whose page did not
    // come is closed here: left open, CEF would not shut down at the end and its
    // render process, still starting, would outlive this program.
    if (!WaitForEvents(id, "Evt_CompletedPageLoaded", 1, 120000)) {
        Mgr()->CEF_DESTROYMODULE(id.c_str());
        return std::string();
    }
    return id;
}

std::vector<std::string> ModuleLogLines(const wchar_t* module, const std::string& filter)
{
    std::vector<std::string> out;
    std::istringstream in(testsupport::TodaysModuleLog(module));
    std::string line;
    while (std::getline(in, line))
        if (line.find(filter) != std::string::npos) out.push_back(line);
    return out;
}

std::vector<std::string> SaffrelLogLines(DWORD pid)
{
    char tag[32];
    // The pid is padded to five places, so 812 looks for "[PID=  812]"; the log's own tag must
    // have the same form or no line matches.
    snprintf(tag, sizeof tag, "[PID=%5lu]", (unsigned long)pid);
    return ModuleLogLines(L"Saffrel", tag);
}

int LastInitCount(DWORD pid)
{
    int count = -1000;
    for (auto& line : SaffrelLogLines(pid)) {
        size_t at = line.find("[OUT CEF_InitEnvir]");
        size_t c = line.find("InitCount=");
        // 10 is the length of "InitCount="; later lines overwrite earlier ones, so the last one
        // counts.
        if (at != std::string::npos && c != std::string::npos) count = atoi(line.c_str() + c + 10);
    }
    return count;
}

void ModuleFixture::SetUp()
{
    // A failed bind skips the case's body, but TearDown still runs and copes with no modules and a
    // null parent.
    ASSERT_EQ(1, BindResult());
    g_events.clear();
    g_answer = nullptr;
    parent_ = CreateParentWindow();
}

void ModuleFixture::TearDown()
{
    for (auto& id : opened_) Bridge<PFN_CEF_DestroyModule>("CEF_DestroyModule")(id.c_str());
    if (IsWindow(parent_)) DestroyWindow(parent_);
    g_answer = nullptr;
}

std::string ModuleFixture::OpenIn(const std::string& url, RECT rc)
{
    std::string id = OpenModule(parent_, url, rc);
    // A module whose page did not load was already destroyed by OpenModule and must not be
    // destroyed again in TearDown.
    if (!id.empty()) opened_.push_back(id);
    return id;
}

}  // namespace saffrel_test

int main(int argc, char** argv)
{
    using namespace saffrel_test;
    // most cases start browsers: their render processes are started while the case before runs
    SetEnvironmentVariableW(L"CEF_SPARE_RENDER_PROCESSES", L"2");
    CCEF_Mgr::InitCEFInstance();
    g_bindResult = Mgr()->LoadCEF(testsupport::ExeFolder() + L"Saffrel.dll", GetModuleHandleW(nullptr));
    // a CEF sub-process has done its work: ended as the shell ends it
    if (g_bindResult == -1) return 1;

    testsupport::TempDir temp;
    std::string folder = Utf8(testsupport::UnixPathToWine(SAFFREL_TEST_PAGES));
    // Both origins lead to one folder, so a case can load the same page as the host's own and as
    // another site's.
    std::string map = std::string(kPages) + " = " + folder + "\r\n" + kOtherSite + " = " + folder + "\r\n";
    testsupport::WriteFileBytes(temp.file(L"pagemap.txt"), map);
    SetEnvironmentVariableW(L"CEF_PAGE_MAP", temp.file(L"pagemap.txt").c_str());

    ::testing::InitGoogleTest(&argc, argv);
    int r = RUN_ALL_TESTS();
    if (Mgr()) Mgr()->UnLoadCEF();
    CCEF_Mgr::DeleteCEFInatance();
    return r;
}
