// Synchronous page calls: a page's ExcuteFunction answered by the host's
// callback across processes, and the shell's side against hand-made blocks.
#include "SaffrelTestHost.h"
#include "SaffrelApi.h"
#include "SyncCallTransport.h"

#include "shared/SharedBlock.h"

#include <gtest/gtest.h>


using namespace saffrel_test;

namespace {

class SaffrelSyncCalls : public ModuleFixture
{
protected:
    std::string Open(RECT rc = RECT{0, 0, 300, 200}) { return OpenIn(Page("module.html"), rc); }
    // The page calls ExcuteFunction(json) and reports "sync:<length>:<answer>".
    std::string CallFromPage(const std::string& id, const std::string& json)
    {
        size_t before = Reports(id, "sync:").size();
        CEF_ArgList args{json};
        if (Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "doSync", args) != 1) return "not sent";
        if (!WaitForReport(id, "sync:", before + 1)) return "no report\n" + Describe();
        return Reports(id, "sync:").back();
    }
};

// The page's report of an answer: its length in script characters, then the text.
std::string Sync(const std::string& answer)
{
    int units = answer.empty() ? 0 : MultiByteToWideChar(CP_UTF8, 0, answer.data(), (int)answer.size(), nullptr, 0);
    return "sync:" + std::to_string(units) + ":" + answer;
}

// Any result file still holding `text` (none should survive its call).
bool ResultFileHolds(const std::string& text)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((ResultFolderPath() + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string bytes;
        HANDLE f = CreateFileW((ResultFolderPath() + L"\\" + fd.cFileName).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
        CloseHandle(f);
        if (bytes.find(text) != std::string::npos) found = true;
    } while (!found && FindNextFileW(h, &fd));
    FindClose(h);
    return found;
}

}  // namespace

TEST_F(SaffrelSyncCalls, PageGetsTheCallbacksAnswerSynchronously)
{
    std::string id = Open();
    ASSERT_FALSE(id.empty()) << Describe();
    // the first load's call came before the page knew its host window; its
    // report travels apart from the load event and may come after it
    ASSERT_TRUE(WaitForReport(id, "early:", 1)) << Describe();
    ASSERT_EQ(1u, Reports(id, "early:").size()) << Describe();
    EXPECT_EQ("early:", Reports(id, "early:")[0]);
    EXPECT_TRUE(Events(id, "ExcuteFunction").empty()) << Describe();

    g_answer = [](const JSEventRecord& e) { return "{\"method\":\"gpsinfo\",\"result\":[" + e.vecArgs.at(0) + "]}"; };
    std::string json = Ansi(L"{\"method\":\"gpsinfo\",\"param\":\"粤B-1234\"}");
    std::string utf8 = Utf8(L"{\"method\":\"gpsinfo\",\"param\":\"粤B-1234\"}");
    std::string answer = "{\"method\":\"gpsinfo\",\"result\":[" + utf8 + "]}";
    EXPECT_EQ(Sync(answer), CallFromPage(id, json));
    auto calls = Events(id, "ExcuteFunction");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(std::vector<std::string>{utf8}, calls[0].args);
    EXPECT_EQ(&g_contextTag, calls[0].context);
    EXPECT_FALSE(ResultFileHolds("gpsinfo\",\"result\"")) << "the page deleted its result file";

    struct { const char* what; std::string argument; std::function<std::string(const JSEventRecord&)> answer; std::string expected; } cases[] = {
        {"an empty result", "{}", nullptr, ""},
        {"a 20,000-byte answer", "{}", [](const JSEventRecord&) {
             std::string s(20000, ' ');
             for (size_t i = 0; i < s.size(); ++i) s[i] = (char)('a' + i % 26);
             s.replace(19990, 10, "0123456789");
             return s; }, ""},
        {"a 6,000-byte argument arrives whole", std::string(6000, 'q'),
         [](const JSEventRecord& e) { return std::to_string(e.vecArgs.at(0).size()) + e.vecArgs.at(0).substr(5990); }, "6000qqqqqqqqqq"},
    };
    for (auto& c : cases) {
        g_answer = c.answer;
        std::string expected = c.expected;
        if (expected.empty() && c.answer) {
            JSEventRecord none;
            expected = c.answer(none);
        }
        EXPECT_EQ(Sync(expected), CallFromPage(id, c.argument)) << c.what;
    }
    EXPECT_EQ(4u, Events(id, "ExcuteFunction").size());
    for (auto& line : SaffrelLogLines(GetCurrentProcessId()))
        if (line.find("WM_WEB_CALLBACK_JSFUNC_RET  ,fun=ExcuteFunction RetValue size=20000") != std::string::npos)
            return;
    ADD_FAILURE() << "the shell logs the answer's size";
}

TEST_F(SaffrelSyncCalls, TwoRenderProcessesCallingAtOnceEachGetTheirOwnAnswer)
{
    std::string a = Open(RECT{0, 0, 300, 200});
    std::string b = Open(RECT{320, 0, 620, 200});
    ASSERT_FALSE(a.empty() || b.empty()) << Describe();
    // A's call waits in its callback until B's arrives: both blocks and both
    // result files exist at the same time, and B is answered first
    bool nested = false;
    g_answer = [&](const JSEventRecord& e) {
        const std::string& arg = e.vecArgs.at(0);
        if (arg == "{\"from\":\"A\"}")
            nested = PumpUntil([&] { return Events(b, "ExcuteFunction").size() == 1; }, 20000);
        return "answer to " + arg;
    };
    CEF_ArgList fromA{"{\"from\":\"A\"}"}, fromB{"{\"from\":\"B\"}"};
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(a.c_str(), "doSync", fromA));
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(b.c_str(), "doSync", fromB));
    ASSERT_TRUE(WaitForReport(a, "sync:") && WaitForReport(b, "sync:")) << Describe();
    EXPECT_TRUE(nested) << Describe();
    EXPECT_EQ(Sync("answer to {\"from\":\"A\"}"), Reports(a, "sync:")[0]);
    EXPECT_EQ(Sync("answer to {\"from\":\"B\"}"), Reports(b, "sync:")[0]);
}

// Another process of the session writes a call into a block of its own and
// names it to the module window, as the render process does: well-formed,
// with a token it guessed, or none at all.
TEST(SaffrelForeignCaller, DISABLED_NamesBlocksOfItsOwn)
{
    wchar_t text[64] = {0};
    ASSERT_NE(0u, GetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", text, 64));
    HWND sub = (HWND)(UINT_PTR)_wcstoui64(text, nullptr, 10);
    const std::vector<std::vector<std::string>> calls = {
        {"{\"method\":\"logout\",\"param\":{}}"},
        {"00000000-0000-0000-0000-000000000000", "{\"method\":\"logout\",\"param\":{}}"},
    };
    for (auto& items : calls) {
        int id = 0;
        ASSERT_TRUE(NewSyncCallId(&id));
        SharedBlock block;
        ASSERT_EQ(1, block.Create(SyncCallBlockName(id).c_str(), kSharedBlockDefaultSize));
        ASSERT_EQ(1, block.WriteList(items, "ExcuteFunction"));
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutW(sub, WM_WEB_CALLBACK_JSFUNC_RET, (WPARAM)id, 0, SMTO_NORMAL, 30000, &result));
        std::string answer = "unread";
        ReadResultFile(id, &answer);
        DeleteFileW(ResultFilePath(id).c_str());
        EXPECT_EQ("", answer) << "the shell answered a call of another process";
    }
}

TEST_F(SaffrelSyncCalls, CallsOfAnotherProcessAndHandMadeBlocksAreRefused)
{
    std::string id = Open();
    ASSERT_FALSE(id.empty()) << Describe();
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    // the page's own load-time report may come after the load: in before the count starts
    ASSERT_TRUE(WaitForReport(id, "early:", 1)) << Describe();
    g_answer = [](const JSEventRecord& e) { return "seen " + std::to_string(e.vecArgs.size()); };
    g_events.clear();

    // a second process names blocks of its own to the module window
    SetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", std::to_wstring((UINT_PTR)sub).c_str());
    const DWORD childExit = testsupport::RunOwnCasePumping(L"SaffrelForeignCaller.DISABLED_NamesBlocksOfItsOwn");
    SetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", nullptr);
    EXPECT_EQ(0u, childExit) << "the other process was answered";
    EXPECT_TRUE(Events(id, "ExcuteFunction").empty()) << Describe();

    // hand-made blocks in this process: no event, no crash; an empty result
    // file is written (the page gets the empty answer) and the block is zeroed
    struct { const char* what; std::string raw; } cases[] = {
        {"a well-formed call without the browser's token",
         std::string("\x25\0\0\0\x02\0\0\0\x0E\0\0\0ExcuteFunction\x0B\0\0\0{\"pwd\":\"S\"}", 41)},
        {"length beyond the mapping", std::string("\xFF\xFF\x00\x00", 4) + std::string("\x01\0\0\0\x01\0\0\0x", 9)},
        {"negative length", std::string("\xF0\xFF\xFF\xFF", 4)},
        {"item count beyond the payload", std::string("\x08\0\0\0", 4) + std::string("\xFF\xFF\0\0\x01\0\0\0", 8)},
        {"item longer than the payload", std::string("\x09\0\0\0", 4) + std::string("\x01\0\0\0\x40\0\0\0x", 9)},
        {"empty name", std::string("\x08\0\0\0", 4) + std::string("\x01\0\0\0\0\0\0\0", 8)},
    };
    for (auto& c : cases) {
        int bad = 0;
        ASSERT_TRUE(NewSyncCallId(&bad));
        HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedBlockDefaultSize,
                                      SharedBlock::SystemName(SyncCallBlockName(bad).c_str()).c_str());
        ASSERT_TRUE(m) << c.what;
        char* w = (char*)MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        memcpy(w, c.raw.data(), c.raw.size());
        SendMessageW(sub, WM_WEB_CALLBACK_JSFUNC_RET, (WPARAM)bad, 0);
        EXPECT_EQ(std::string(c.raw.size(), '\0'), std::string(w, c.raw.size())) << c.what;
        UnmapViewOfFile(w);
        CloseHandle(m);
        std::string got = "unread";
        EXPECT_TRUE(ReadResultFile(bad, &got)) << c.what;
        EXPECT_EQ("", got) << c.what;
        DeleteFileW(ResultFilePath(bad).c_str());
    }
    EXPECT_TRUE(g_events.empty()) << Describe();

    // no block of that name: nothing is answered, no file is written
    int missing = 0;
    ASSERT_TRUE(NewSyncCallId(&missing));
    SendMessageW(sub, WM_WEB_CALLBACK_JSFUNC_RET, (WPARAM)missing, 0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ResultFilePath(missing).c_str()));

    // the page itself is answered as before
    CEF_ArgList args{"{\"method\":\"x\"}"};
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "doSync", args));
    ASSERT_TRUE(WaitForReport(id, "sync:")) << Describe();
    EXPECT_EQ(Sync("seen 1"), Reports(id, "sync:").back());
}
