// The panel bus with real receivers: who receives a broadcast, which codes
// pass, a nested broadcast on the same thread, a broadcast from another
// thread waiting for the running delivery, the right panel's relays, and
// work handed from a worker to the UI thread.
#include <winsock2.h>
#include <windows.h>
#include <process.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "panelbus/PanelBus.h"
#include "TestSupport.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "panelbus/UiDispatch.h"
namespace {

// Everything the receivers heard, in order, from any thread.
struct Journal
{
    // Guards lines, since some deliveries run on threads other than the test's.
    std::mutex m;
    std::vector<std::string> lines;
    void Add(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(s);
    }
    // Swapping leaves the journal empty, so each check sees only what was heard since the last
    // Take.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

// The code and w are printed in hex without a prefix and l in decimal, so code 0xB002 with w
// 0x10000 and l 7 from a reads "a B002 10000 7".
std::string Line(const char* who, int code, unsigned w, int l)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s %X %X %d", who, code, w, l);
    return buf;
}

struct Recorder : CUI_Base_UseMsg
{
    Recorder(const char* n, Journal* j) : name(n), journal(j) {}
    // The line is written before the hook runs, so anything the hook broadcasts appears after the
    // message that caused it.
    int OnPanelMsg(int code, unsigned int w, int l) override
    {
        journal->Add(Line(name, code, w, l));
        if (onMsg)
            onMsg(code);
        return 0;
    }
    const char* name;
    Journal* journal;
    std::function<void(int)> onMsg;
};

class PanelBus : public ::testing::Test
{
protected:
    // The list of receivers is shared by the whole process and holds pointers to the fixture's
    // members. It must be emptied before they are destroyed, and also at the start in case
    // something is still registered.
    void SetUp() override { ClearPanelMsg(); }
    void TearDown() override { ClearPanelMsg(); }
    Journal journal;
    Recorder a{"a", &journal}, b{"b", &journal}, c{"c", &journal};
    // The order matters: the expected lines in the tests follow the order of registration.
    void RegisterAll()
    {
        RegisterPanelMsg(&a);
        RegisterPanelMsg(&b);
        RegisterPanelMsg(&c);
    }
};

TEST_F(PanelBus, ReachesEveryReceiverButTheSenderForItsOwnCodesOnly)
{
    RegisterAll();
    EXPECT_EQ(3, GetPanelMsgCount());
    // Codes 0xB000 to 0xB011 pass, both ends included. The rows just outside, 0xAFFF and 0xB012,
    // must reach nobody even with a null sender.
    struct Row
    {
        const char* what;
        CUI_Base_UseMsg* sender;
        int code;
        std::vector<std::string> heard;
    } rows[] = {
        {"null sender reaches all", nullptr, 0xB002, {"a B002 10000 7", "b B002 10000 7", "c B002 10000 7"}},
        {"the sender is left out", &b, 0xB000, {"a B000 10000 7", "c B000 10000 7"}},
        {"last code", &a, 0xB011, {"b B011 10000 7", "c B011 10000 7"}},
        {"below the range", nullptr, 0xAFFF, {}},
        {"above the range", nullptr, 0xB012, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The channel travels in the upper 16 bits, so channel 1 shows up as 10000 in the expected
        // lines.
        BroadcastPanelMsg(r.sender, r.code, PanelChannelParam(1), 7);
        EXPECT_EQ(r.heard, journal.Take());
    }
    ClearPanelMsg();
    EXPECT_EQ(0, GetPanelMsgCount());
    BroadcastPanelMsg(nullptr, 0xB002, 0, 0);
    EXPECT_TRUE(journal.Take().empty());
}

TEST_F(PanelBus, NestedBroadcastOnTheSameThreadCompletesBeforeTheOuterOneGoesOn)
{
    RegisterAll();
    // Receiver a names itself as the sender, so its own 0xB003 doesn't come back to it.
    a.onMsg = [&](int code) {
        if (code == 0xB002)
            BroadcastPanelMsg(&a, 0xB003, 0, 1);
    };
    BroadcastPanelMsg(nullptr, 0xB002, 0, 0);
    // a hears B002 first and sends B003 from inside that call. b and c get B003 before the outer
    // loop reaches them with B002.
    const std::vector<std::string> expected = {"a B002 0 0", "b B003 0 1", "c B003 0 1", "b B002 0 0", "c B002 0 0"};
    EXPECT_EQ(expected, journal.Take());
}

struct Broadcast
{
    CUI_Base_UseMsg* sender;
    int code;
    // Set once the broadcast has returned, so the test can tell a waiting broadcast from a
    // finished one.
    HANDLE done;
};

unsigned __stdcall BroadcastThread(void* p)
{
    Broadcast* b = static_cast<Broadcast*>(p);
    BroadcastPanelMsg(b->sender, b->code, 0, 0);
    SetEvent(b->done);
    return 0;
}

TEST_F(PanelBus, BroadcastFromAnotherThreadWaitsForTheRunningDelivery)
{
    RegisterPanelMsg(&a);
    RegisterPanelMsg(&b);
    HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Only 0xB004 blocks, which keeps the first delivery inside a while the second broadcast is
    // tried.
    a.onMsg = [&](int code) {
        if (code != 0xB004)
            return;
        SetEvent(inside);
        // Held until the test has seen the second broadcast wait.
        WaitForSingleObject(release, 20000);
        journal.Add("a leaves");
    };
    // The senders are chosen so that each broadcast has one receiver: the first skips b and
    // reaches a, the second skips a and reaches b.
    Broadcast first = {&b, 0xB004, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Broadcast second = {&a, 0xB005, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE t1 = (HANDLE)_beginthreadex(nullptr, 0, BroadcastThread, &first, 0, nullptr);
    // The second thread may start only once a is inside its handler; otherwise it could get the
    // bus first and finish without waiting.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inside, 20000)) << "the first delivery never started";
    HANDLE t2 = (HANDLE)_beginthreadex(nullptr, 0, BroadcastThread, &second, 0, nullptr);
    // The second broadcast cannot finish while the first holds the bus.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(second.done, 300));
    SetEvent(release);
    testsupport::JoinThreadOrEnd(t1, 20000, "first broadcast");
    testsupport::JoinThreadOrEnd(t2, 20000, "second broadcast");
    // "a leaves" stands before b's line, so the second delivery began only after the first handler
    // had returned.
    const std::vector<std::string> expected = {"a B004 0 0", "a leaves", "b B005 0 0"};
    EXPECT_EQ(expected, journal.Take());
    // The threads use these events, so the handles are closed only after both joins.
    for (HANDLE h : {inside, release, first.done, second.done, t1, t2})
        CloseHandle(h);
}

TEST_F(PanelBus, RightPanelRelaysChannelStatesAndListMovesButKeepsPaneReleases)
{
    CUI_LeftUIContainer left;
    // The right panel is given a pointer to the left one, so left is declared first and destroyed
    // last.
    CUI_RightUIContainer right(&left);
    RegisterPanelMsg(&a);
    RegisterPanelMsg(&right);
    struct Row
    {
        int code;
        std::vector<std::string> heard;
    } rows[] = {
        {0xB000, {"a B000 20000 5"}},
        {0xB011, {"a B011 20000 5"}},
        {0xB001, {}},
        {0xB002, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // The handler is called directly, as if a message had arrived. Whatever a hears was
        // therefore sent on by the right panel, with the same code, channel and value.
        right.OnPanelMsg(r.code, PanelChannelParam(2), 5);
        EXPECT_EQ(r.heard, journal.Take());
    }
    EXPECT_EQ(0, right.IsAnyVideoOpen());
}

}  // namespace

namespace {

struct Posted
{
    std::vector<std::pair<int, DWORD>> ran;   // (item, thread)
};

unsigned __stdcall PostFromWorker(void* p)
{
    Posted* posted = static_cast<Posted*>(p);
    // The work runs after this loop and perhaps after this thread has ended, so i is captured by
    // value. The pointer stays valid because posted belongs to the test.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(PostToUiThread([posted, i]() { posted->ran.push_back({i, GetCurrentThreadId()}); }));
    return 0;
}

TEST(UiHandOver, WorkFromAWorkerRunsOnTheUiThreadInOrderAndNothingAfterStop)
{
    Posted posted;
    EXPECT_FALSE(PostToUiThread([&]() { posted.ran.push_back({-1, 0}); })) << "not running yet";
    ASSERT_TRUE(StartUiDispatch());
    HANDLE t = (HANDLE)_beginthreadex(nullptr, 0, PostFromWorker, &posted, 0, nullptr);
    // The worker is joined before any message is pumped, so all three items are queued by then.
    // The list needs no lock, since the queued work touches it only on the UI thread.
    testsupport::JoinThreadOrEnd(t, 20000, "posting worker");
    CloseHandle(t);
    EXPECT_TRUE(posted.ran.empty()) << "nothing runs before the UI thread takes its messages";
    ASSERT_TRUE(testsupport::PumpUntil([&]() { return posted.ran.size() == 3; }, 20000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, posted.ran[i].first);
        EXPECT_EQ(GetCurrentThreadId(), posted.ran[i].second);
    }
    // Queued but not yet run when the dispatch stops: dropped.
    ASSERT_TRUE(PostToUiThread([&]() { posted.ran.push_back({7, 0}); }));
    StopUiDispatch();
    EXPECT_FALSE(PostToUiThread([&]() { posted.ran.push_back({8, 0}); }));
    ASSERT_TRUE(testsupport::PumpPosted());   // the dropped one's message has come and gone
    // Neither 7, which was queued before the stop, nor 8, which was refused after it, has run.
    EXPECT_EQ(3u, posted.ran.size());
}

}  // namespace
