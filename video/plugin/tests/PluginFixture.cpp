/*
 * Drives the plug-in's windows from the test's own thread and, for cases that need a real program
 * folder, runs the test program again in a temporary installation. Clicks are posted and tickers
 * are thread timers, so both act only while some message loop runs; that is how a modal box gets
 * its answer while the test is still blocked in the call that opened it. RunHosted builds the
 * folder, describes it to the child through environment variables and reads the child's log into a
 * process-wide map, from which later cases take their results without another start.
 */
#include "PluginFixture.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "FileCopy.h"
#include "TestSupport.h"
#include "ctrls/CtrlBtn.h"

namespace plugin_test {

namespace {

BOOL CALLBACK Newest(HWND h, LPARAM lp)
{
    HWND* io = reinterpret_cast<HWND*>(lp);   // in: the window passed over, out: the one found
    wchar_t cls[64] = {0};
    GetClassNameW(h, cls, 64);
    // The 63 characters kept are more than the compared name has, so a longer class name cut short
    // cannot match by accident. A null io[0] passes over nothing.
    if (h == io[0] || !IsWindowVisible(h) || wcscmp(cls, L"ToskarWindowClass") != 0)
        return TRUE;
    io[1] = h;   // the enumeration runs from the top of the z-order
    return FALSE;
}

}  // namespace

std::wstring ResLayout() { return testsupport::UnixPathToWine(QUILLON_RES_DIR) + L"\\Layout\\LayoutQuillon.xml"; }

std::wstring ResLanguage(const wchar_t* file)
{
    return testsupport::UnixPathToWine(QUILLON_RES_DIR) + L"\\MuiLang\\" + file;
}

HWND FindThreadWindow(HWND except)
{
    HWND io[2] = {except, nullptr};
    // The call also returns FALSE when the callback stops it, so the result says nothing about
    // failure; io[1] is the answer and stays null without a match.
    EnumThreadWindows(GetCurrentThreadId(), Newest, reinterpret_cast<LPARAM>(io));
    return io[1];
}

void ClickAt(HWND window, int x, int y)
{
    // Client coordinates of window. The messages are posted, so the click has not been handled on
    // return: the caller has to pump before it checks the effect.
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

void ClickCtrl(HWND window, CHMICtrlBase* ctrl)
{
    // The rectangle is used as client coordinates without conversion, so window must be the one
    // whose page holds ctrl. Edges 100 and 141 give 120.
    const RECT rc = ctrl->GetCtrlRect();
    ClickAt(window, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

namespace {

// The shared box's page: in the test's own layout, or, in a hosted copy, in
// the layout the loaded plug-in keeps for its windows.
CFrame* BoxPage()
{
    CFrame* page = XApp::GetInstance()->GetFrameByName(L"Cons_MessageBox");
    if (page && page->IsVisible())
        return page;
    // GetModuleHandleW neither loads the library nor takes a reference, so a test without the
    // plug-in simply falls through.
    if (HMODULE plugin = GetModuleHandleW(L"Quillon.dll")) {
        XApp* own = XApp::FindInstance(plugin);
        CFrame* hosted = own && own != XApp::GetInstance() ? own->GetFrameByName(L"Cons_MessageBox") : nullptr;
        if (hosted && hosted->IsVisible())
            return hosted;
    }
    // May be null or a hidden page, so a caller that polls has to test both.
    return page;
}

}  // namespace

void AnswerBox(HWND window, const wchar_t* button, std::wstring* text, std::wstring* caption)
{
    // Call this only while the box's page exists: the page and its named controls are used
    // directly. text must be given, caption may be null.
    CFrame* page = BoxPage();
    const wchar_t* t = page->GetCtrlByName(L"lb_Text")->GetText();
    *text = t ? t : L"";
    if (caption) {
        const wchar_t* c = page->GetCtrlByName(L"lb_Caption")->GetText();
        *caption = c ? c : L"";
    }
    ClickCtrl(window, page->GetCtrlByName(button));
}

// m_ticker is declared last, so its timer is killed before the members Tick uses go away. The
// lambda keeps this, so the object has to stay where it was built.
BoxAnswerer::BoxAnswerer(HWND hostWindow, std::vector<const wchar_t*> answers)
    : host(hostWindow), m_answers(std::move(answers)), m_ticker([this] { Tick(); })
{
}

void BoxAnswerer::Tick()
{
    CFrame* page = BoxPage();
    if (!page || !page->IsVisible())
        return;
    const HWND box = FindThreadWindow(host);
    // The click is only posted, so the same box may still be open at the next tick; remembering
    // its handle keeps it from being answered and recorded twice.
    if (!box || box == m_answered)
        return;
    // The number of boxes recorded so far is the index of this one: with a single entry in
    // m_answers, the first box takes m_answers[0] and the second takes answer.
    const size_t n = texts.size();
    std::wstring text, caption;
    AnswerBox(box, n < m_answers.size() ? m_answers[n] : answer, &text, &caption);
    texts.push_back(text);
    captions.push_back(caption);
    m_answered = box;
}

bool ClickMenuRow(HWND window, int row, std::wstring* text, int* checked)
{
    CFrame* page = XApp::GetInstance()->GetFrameByName(L"Cons_CommonMenu");
    // Without a page the loop ends at once and the result is false, the same as for a row that is
    // not there.
    for (unsigned i = 0; page && i < page->GetCtrlSize(); ++i) {
        CHMICtrlBase* c = page->GetAt((int)i);
        if (!c || !c->GetCtrlName() || wcscmp(c->GetCtrlName(), L"btn_Menu") != 0 || c->GetID() != row)
            continue;
        if (text)
            *text = c->GetText() ? c->GetText() : L"";
        // The cast rests on the name test above: controls named btn_Menu are taken to be buttons.
        if (checked)
            *checked = static_cast<CHMICtrlBtn*>(c)->IsChecked() ? 1 : 0;
        ClickCtrl(window, c);
        return true;
    }
    return false;
}

void CloseParentless(XWnd& window)
{
    if (!window.IsCreate())
        return;
    // The handle is kept because window no longer has it once it is closed, and the check below
    // still needs it.
    HWND h = window.GetSafeHwnd();
    // Sent rather than posted, so the close has been handled before the checks run.
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(window.IsCreate());
}

namespace {

// The live tickers by timer id: a timer without a window has no other place
// for its owner.
std::map<UINT_PTR, ThreadTicker*>& Tickers()
{
    static std::map<UINT_PTR, ThreadTicker*> m;
    return m;
}

}  // namespace

ThreadTicker::ThreadTicker(std::function<void()> tick) : m_tick(std::move(tick))
{
    // Without a window SetTimer ignores the id passed in and returns a new one, which becomes the
    // map key. Proc runs only when messages are dispatched, so the entry below is in place before
    // the first tick.
    m_id = SetTimer(nullptr, 0, 50, Proc);
    Tickers()[m_id] = this;
}

ThreadTicker::~ThreadTicker()
{
    // KillTimer leaves a WM_TIMER that is already queued; with the entry erased, such a late call
    // finds no owner and does nothing.
    KillTimer(nullptr, m_id);
    Tickers().erase(m_id);
}

void CALLBACK ThreadTicker::Proc(HWND, UINT, UINT_PTR id, DWORD)
{
    auto it = Tickers().find(id);
    if (it != Tickers().end())
        it->second->m_tick();
}

// The bound counts from construction, not from the moment a window opens.
ModalDriver::ModalDriver(std::function<void(HWND)> act, DWORD boundMs, std::function<bool(HWND)> want)
    : m_act(std::move(act)), m_want(std::move(want)), m_start(GetTickCount()), m_bound(boundMs),
      m_ticker([this] { Tick(); })
{
}

ModalDriver::~ModalDriver() {}

void ModalDriver::Tick()
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. This comes before the m_acted test so that a window act left open is closed too, and
    // each later tick closes the next one still showing.
    if (GetTickCount() - m_start > m_bound) {
        m_timedOut = true;
        if (HWND h = FindThreadWindow())
            PostMessageW(h, WM_CLOSE, 0, 0);
        return;
    }
    if (m_acted)
        return;
    HWND h = FindThreadWindow();
    // Only the topmost window is offered to m_want; when it is refused, the next tick asks again.
    if (!h || (m_want && !m_want(h)))
        return;
    // Set before the call, since m_act may run a message loop of its own in which this ticker
    // fires again.
    m_acted = true;
    m_hWnd = h;
    m_act(h);
}

}  // namespace plugin_test

namespace plugin_test {

namespace {

using testsupport::LinkOrCopy;

std::wstring Widen(const std::string& s)
{
    std::wstring w;
    // One byte becomes one character, with no UTF-8 decoding. The unsigned step matters where char
    // is signed: 0xE9 stays 0x00E9 and does not become 0xFFE9.
    for (char c : s)
        w += (wchar_t)(unsigned char)c;
    return w;
}

std::wstring OmitKey(const std::vector<std::wstring>& omit)
{
    // {a, b} gives "a|b|". The order counts, so cases that want to share a copy have to list their
    // files in the same order.
    std::wstring key;
    for (const std::wstring& o : omit)
        key += o + L"|";
    return key;
}

// A case's result as a hosted copy reported it: its lines of the copy's
// output, from its start to its result line.
struct HostedResult
{
    bool passed;
    std::string lines;
};

// Results of the cases the copies ran, by "Suite.Case". A case that skipped
// in a copy (another installation) or that the copy never reached has none.
std::map<std::string, HostedResult>& HostedResults()
{
    static std::map<std::string, HostedResult> results;
    return results;
}

bool FindResult(const std::string& log, const std::string& name, HostedResult* out)
{
    const std::string run = "[ RUN      ] " + name;
    size_t at = 0;
    for (;; at += run.size()) {
        at = log.find(run, at);
        if (at == std::string::npos)
            return false;
        const size_t after = at + run.size();
        // The name must end its line, or the search for Suite.Open would stop at Suite.OpenTwice.
        // A rejected match is stepped over by the loop's increment.
        if (after < log.size() && (log[after] == '\r' || log[after] == '\n'))
            break;
    }
    size_t end = std::string::npos;
    int result = 0;
    const char* tags[] = {"[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "};
    for (int i = 0; i < 3; ++i) {
        // The " (" opens the elapsed time on the result line and also keeps longer names out. npos
        // is the largest size_t, so a tag that is not found never wins and the earliest one found
        // does.
        const size_t p = log.find(tags[i] + name + " (", at);
        if (p < end) {
            end = p;
            result = i;
        }
    }
    // A skipped case counts as having no result, so it starts a copy of its own when its turn
    // comes.
    if (end == std::string::npos || result == 2)
        return false;
    const size_t lineEnd = log.find('\n', end);
    out->passed = result == 0;
    // From the run line through the line break after the result; with at 100 and lineEnd 180 that
    // is 81 characters.
    out->lines = log.substr(at, (lineEnd == std::string::npos ? log.size() : lineEnd + 1) - at);
    return true;
}

}  // namespace

bool IsHosted()
{
    wchar_t v[8] = {0};
    return GetEnvironmentVariableW(L"QUILLON_HOSTED", v, 8) > 0 && v[0] == L'1';
}

bool HostedWithout(const std::vector<std::wstring>& omit)
{
    wchar_t v[1024] = {0};
    GetEnvironmentVariableW(L"QUILLON_HOSTED_OMIT", v, 1024);
    return OmitKey(omit) == v;
}

std::wstring ArtefactsFolder()
{
    wchar_t v[MAX_PATH] = {0};
    // In a copy the program's folder is the temporary installation, so the parent passes its own
    // folder down. There is no trailing backslash.
    if (GetEnvironmentVariableW(L"QUILLON_ARTEFACTS", v, MAX_PATH) > 0)
        return v;
    return testsupport::ExeFolder() + L"artefacts";
}

::testing::AssertionResult RunHosted(const std::vector<std::wstring>& omit, bool together, DWORD boundMs)
{
    // Works only inside a running test; elsewhere there is no current test info.
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::string(t->test_suite_name()) + "." + t->name();
    auto done = HostedResults().find(self);
    if (done != HostedResults().end()) {
        if (!done->second.passed)
            return ::testing::AssertionFailure() << "failed in the hosted copy:\n" << done->second.lines;
        // Its result line without gtest's tag, so that each case's own line stays the only one.
        const std::string& lines = done->second.lines;
        const size_t last = lines.rfind(self + " (");
        printf("in the hosted copy of an earlier case: %s", lines.substr(last).c_str());
        return ::testing::AssertionSuccess();
    }
    // This case and the later ones of its suite without a result yet.
    std::vector<std::string> cases;
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    bool reached = false;
    for (int i = 0; i < suite->total_test_count(); ++i) {
        const ::testing::TestInfo* c = suite->GetTestInfo(i);
        reached = reached || c == t;
        const std::string name = std::string(suite->name()) + "." + c->name();
        // Cases before this one are left out, as are those the filter deselected and those with a
        // stored result. Without together only this case remains.
        if (reached && c->should_run() && !HostedResults().count(name) && (together || c == t))
            cases.push_back(name);
    }

    // The child's program and its log lie in here, so it has to outlive both the child and the
    // reading of the log.
    testsupport::TempDir dir;
    const std::wstring root = dir.path() + L"\\";
    const std::wstring bin = testsupport::ExeFolder();
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((bin + L"*.dll").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            LinkOrCopy(bin + fd.cFileName, root + fd.cFileName);
        } while (FindNextFileW(f, &fd));
        FindClose(f);
    }
    // The Dahua stand-ins, for hosted tests that open streams.
    const std::wstring dh = L"VideoDependsDLL\\DH\\";
    // CreateDirectoryW makes one level at a time, so the outer folder comes first.
    CreateDirectoryW((root + L"VideoDependsDLL").c_str(), nullptr);
    CreateDirectoryW((root + dh).c_str(), nullptr);
    f = FindFirstFileW((bin + dh + L"*.dll").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            LinkOrCopy(bin + dh + fd.cFileName, root + dh + fd.cFileName);
        } while (FindNextFileW(f, &fd));
        FindClose(f);
    }
    wchar_t exe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const wchar_t* base = wcsrchr(exe, L'\\');
    const std::wstring copy = root + (base ? base + 1 : exe);
    if (!LinkOrCopy(exe, copy))
        return ::testing::AssertionFailure() << "no copy of the test program";
    const std::wstring shellRes = testsupport::UnixPathToWine(VANTREL_RES_DIR);
    const std::wstring ownRes = testsupport::UnixPathToWine(QUILLON_RES_DIR);
    for (const wchar_t* sub : {L"Layout", L"MuiLang"}) {
        // omit names files from the installation's root.
        const std::wstring prefix = std::wstring(sub) + L"\\";
        // For L"MuiLang\\x.xml" the prefix has 8 characters, so L"x.xml" is left out below MuiLang
        // and nothing below Layout. Both trees get the same list, or one could bring back what the
        // other leaves out.
        std::vector<std::wstring> below;
        for (const std::wstring& o : omit)
            if (_wcsnicmp(o.c_str(), prefix.c_str(), prefix.size()) == 0)
                below.push_back(o.substr(prefix.size()));
        testsupport::CopyTree(shellRes + L"\\" + sub, root + sub, below);
        testsupport::CopyTree(ownRes + L"\\" + sub, root + sub, below);
    }

    std::string filter;
    for (const std::string& c : cases)
        filter += (filter.empty() ? "" : ":") + c;
    std::wstring cmd = L"\"" + copy + L"\" --gtest_filter=" + Widen(filter);
    const std::wstring outPath = root + L"hosted.log";
    // The log handle must be inheritable, and CreateProcessW must be told to inherit, for the
    // child to write to it.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si = {sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    // The child gets a copy of this environment at its start. The variables are cleared right
    // after, or IsHosted() would turn true here and later cases would run in the parent.
    SetEnvironmentVariableW(L"QUILLON_HOSTED", L"1");
    SetEnvironmentVariableW(L"QUILLON_HOSTED_OMIT", OmitKey(omit).c_str());
    SetEnvironmentVariableW(L"QUILLON_ARTEFACTS", (bin + L"artefacts").c_str());
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    const BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, root.c_str(), &si, &pi);
    SetEnvironmentVariableW(L"QUILLON_HOSTED", nullptr);
    SetEnvironmentVariableW(L"QUILLON_HOSTED_OMIT", nullptr);
    SetEnvironmentVariableW(L"QUILLON_ARTEFACTS", nullptr);
    CloseHandle(out);
    if (!started)
        return ::testing::AssertionFailure() << "the hosted copy did not start (" << GetLastError() << ")";
    CloseHandle(pi.hThread);
    const DWORD waited = WaitForSingleObject(pi.hProcess, boundMs);
    DWORD code = STILL_ACTIVE;
    if (waited == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 99);
    // TerminateProcess only begins the end; this wait lets the child let go of its files before
    // the log is read and the folder goes.
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    std::string log;
    testsupport::ReadFileBytes(outPath, &log);
    // Done after a time-out as well: cases that finished before the hang keep their results, and
    // only those without one have to run again.
    for (const std::string& c : cases) {
        HostedResult r;
        if (FindResult(log, c, &r))
            HostedResults()[c] = r;
    }
    done = HostedResults().find(self);
    if (waited != WAIT_OBJECT_0 && done == HostedResults().end())
        return ::testing::AssertionFailure() << "the hosted copy did not end in " << boundMs / 1000 << " s:\n"
                                             << log;
    if (done == HostedResults().end())
        return ::testing::AssertionFailure() << "no result from the hosted copy (exit " << code << "):\n" << log;
    if (!done->second.passed)
        return ::testing::AssertionFailure() << "hosted run failed (exit " << code << "):\n" << log;
    return ::testing::AssertionSuccess();
}

bool SaveWindowBmp(HWND window, const std::wstring& path, std::vector<unsigned char>* bgra, int* width, int* height)
{
    std::vector<unsigned char> px;
    int w = 0, h = 0;
    if (!testsupport::CaptureWindow(window, &px, &w, &h))
        return false;
    // Bottom-up 24-bit rows padded to 4 bytes.
    const int stride = (w * 3 + 3) & ~3;
    // 14 bytes of file header and 40 of info header come before the pixels; fields not set below
    // stay zero.
    std::string file(54 + (size_t)stride * h, '\0');
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, (uint32_t)file.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    file[26] = 1;
    file[28] = 24;
    put32(34, (uint32_t)(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            memcpy(&file[54 + (size_t)(h - 1 - y) * stride + x * 3], &px[((size_t)y * w + x) * 4], 3);
    // Makes the last folder only, and one that already exists is no error. path needs a folder
    // part.
    CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    // The outputs are filled before the file is written, so they hold the capture even if the
    // write then fails.
    if (bgra)
        *bgra = px;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return testsupport::WriteFileBytes(path, file);
}

}  // namespace plugin_test
