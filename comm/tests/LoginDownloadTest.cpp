// The login handshake, link supervision, command dispatch and the department
// and vehicle downloads: wire layouts and truncated frames without a network,
// then whole sessions against the login server (tools/gps_sim_login.py) on
// loopback, with the intranet login through the Crestoll stand-in.
#include <gtest/gtest.h>

#include "ExportTable.h"
#include "SessionSeams.h"
#include "TestFrames.h"
#include "TestSupport.h"
#include "login/LinkWire.h"
#include "session/BaseLoginInfo.h"
#include "session/LoginInfoText.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace logintest {

typedef std::vector<unsigned char> Bytes;

// Gives the frame in the unescaped form that Dispatch hands straight to DispatchFrame, so these
// tests need no socket and no receive buffer.
Bytes Frame(int command, int subCode, const Bytes& payload)
{
    return testsupport::UnescapedFrame(command, subCode, payload);
}

// Writes v at off in host byte order and grows the buffer when it is too short; a gap opened by
// the growth is filled with zeros. With 17 bytes present, PutI32(p, 17, 1) grows p to 21.
void PutI32(Bytes& b, size_t off, int v)
{
    if (b.size() < off + 4) b.resize(off + 4);
    memcpy(&b[off], &v, 4);
}

// One recorded callback. What a and b hold depends on the callback, as the overrides in
// CLoginSession show. The object pointer is kept for identity and null checks; the session owns
// what it points to.
struct Event
{
    std::string name;
    int a = 0;
    int b = 0;
    std::string text;
    const void* object = nullptr;
};

// What the session's callbacks recorded. A base listed before the session, so
// it outlives the session's threads, which run until the session's own
// destructor has stopped them.
struct LoginRecord
{
    // Guards m_events, which the session's threads append to while the test thread reads.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
    tagWarn_OnlineNotifyWarn lastNotice;
};

// A session that records the callbacks of these parts and keeps copies of
// what they carried (the objects stay owned by the session).
class CLoginSession : public LoginRecord, public CBaseLoginInfo
{
public:
    using CBaseLoginInfo::ConnectServerForWCF;
    using CBaseLoginInfo::DispatchFrame;
    using CBaseLoginInfo::m_listMenu;

    void Dispatch(const Bytes& f)
    {
        // DispatchFrame takes a writable pointer, so it works on a copy and the caller's const
        // frame stays as it was built.
        Bytes copy(f);
        DispatchFrame(copy.data(), (int)copy.size());
    }
    std::vector<Event> Events()
    {
        // Returns a copy made under the lock, so the caller can walk the list while the session
        // goes on recording.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int Count(const std::string& name)
    {
        int n = 0;
        for (auto& e : Events()) n += e.name == name;
        return n;
    }
    // Searches from the newest event back, so repeated callbacks give their latest values. Returns
    // nullptr when the callback has not come yet, which is why the tests wait for or count the
    // event first.
    const Event* Last(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }
    // Counts the matching events since the session was created, not since this call, so an event
    // that came before the wait still satisfies it. The predicate runs with m_mutex held: match
    // must look at its argument alone, because calling Count, Events or Last from it would lock
    // the same mutex again.
    bool WaitFor(const std::string& name, int count, int timeoutMs, std::function<bool(const Event&)> match = {})
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            int n = 0;
            // An empty match accepts every event of that name; otherwise the comparison adds 1
            // only for the events that match accepts.
            for (auto& e : m_events) n += e.name == name && (!match || match(e));
            return n >= count;
        });
    }
    // Completion is a state of the session and not a recorded event, so it is polled instead of
    // waited for on m_cv.
    bool WaitComplete(int timeoutMs)
    {
        return testsupport::WaitUntil([&] { return IsSuccessDownDepBus(); }, timeoutMs, 50);
    }
private:
    // Common end of the callback overrides. The inner scope releases the mutex before the waiters
    // are woken, so a woken WaitFor can take it at once.
    void Add(const char* name, int a = 0, int b = 0, const std::string& text = std::string(),
             const void* object = nullptr)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Event e;
            e.name = name;
            e.a = a;
            e.b = b;
            e.text = text;
            e.object = object;
            m_events.push_back(e);
        }
        m_cv.notify_all();
    }
    void CB_ConnectReturn(int code) override { Add("CB_ConnectReturn", code); }
    int CB_SoftwareBasicInfo(unsigned char a, unsigned char b, int t) override
    {
        // The two bytes are joined low byte first, and the shift binds tighter than the or: a = 1
        // and b = 2 give 1 | 512 = 513. The third argument, the update type, goes to Event::b.
        Add("CB_SoftwareBasicInfo", a | b << 8, t);
        return 1;
    }
    int CB_ValidateResult(int r, const char* text) override
    {
        // A null text is recorded as an empty string, since a std::string must not be built from a
        // null pointer.
        Add("CB_ValidateResult", r, 0, text ? text : "");
        return 1;
    }
    void CB_EndConnectServer(int code) override { Add("CB_EndConnectServer", code); }
    // The callback also comes without an object, for instance when no departments were announced.
    // That is recorded as an empty name and a null object, so a test can tell records from
    // completion calls.
    void CB_RecvDepartment2(CBaseDepartmentInfo* d, int n) override
    {
        Add("CB_RecvDepartment2", n, 0, d ? std::string(d->GetDepartmentBasic()->szName) : "", d);
    }
    void CB_RecvBusinfo2(CBaseBusInfo* bus, int n) override
    {
        Add("CB_RecvBusinfo2", n, 0, bus ? std::string(bus->GetOriginBusBasicInfo()->szBusNumber) : "", bus);
    }
    void CB_ReponseChangePassword(CBaseUserInfo* user) override
    {
        // The first value is 1 or 0 for whether a user object came with the answer; the password
        // is copied now because the object belongs to the session.
        Add("CB_ReponseChangePassword", user != nullptr, 0,
            user ? std::string(user->GetOriginUserBasicInfo()->szPassword) : "");
    }
    void CB_ReponseDetailinfo(const unsigned char*, int n, int) override { Add("CB_ReponseDetailinfo", n); }
    void CB_NotifyMessage(const char*, int n) override { Add("CB_NotifyMessage", n); }
    void CB_ReponseUdpInfo(const unsigned char*) override { Add("CB_ReponseUdpInfo"); }
    void CB_ReponseSearchCommand(int subCode) override { Add("CB_ReponseSearchCommand", subCode); }
    void CB_ReponseOtherInfo(const unsigned char*, int n) override { Add("CB_ReponseOtherInfo", n); }
    void CB_ReponseOnlineDownHis(const unsigned char*, int n) override { Add("CB_ReponseOnlineDownHis", n); }
    void CB_ReponseGetGPSVer(const unsigned char*, int n) override { Add("CB_ReponseGetGPSVer", n); }
    void CB_ReponseReturnProtocol(int command, const unsigned char* data, int n) override
    {
        // The explicit length keeps the first two bytes even when one of them is zero, so data
        // must hold at least two.
        Add("CB_ReponseReturnProtocol", command, n, data ? std::string((const char*)data, 2) : "");
    }
    void CB_ConnectClose(int code) override { Add("CB_ConnectClose", code); }
    void CB_DownMenuResult(int state) override { Add("CB_DownMenuResult", state); }
    void CB_Warn_ReponseOnlineNotify(tagWarn_OnlineNotifyWarn* r) override
    {
        // Copied before the event is added. A test that has seen the event through the mutex
        // therefore also sees the complete notice.
        lastNotice = *r;
        Add("CB_Warn_ReponseOnlineNotify");
    }
};

// The login server with its event log.
class LoginServer : public testsupport::SimulatorPeer
{
public:
    bool Start(const std::string& options = std::string(), const std::string& scriptJson = std::string())
    {
        return SimulatorPeer::Start("gps_sim_login.py", options, scriptJson);
    }
};

const unsigned char kShellOptions[5] = {0, 1, 0, 0, 0};   // no menu download

// Everything a session needs before StartConnectServer. Call it after sim.Start, because it reads
// the port the simulator listens on.
void Configure(CLoginSession& s, LoginServer& sim, const char* user = "op", const char* password = "secret")
{
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.SetUserInfo(user, password, 0);
    s.SetLoginGPSServerParam(kShellOptions);
    s.SetAutoConnectFlag(1);
}

// Common ground of the tests that run a real connection. The members are built before SetUp and
// destroyed after the test body, so the fast link and the working folder outlast the session,
// which is a local of the body.
class LoginLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The client token is a setting beside the executable.
        std::wstring dir = testsupport::ExeFolder() + L"Config";
        // The result is not checked because the folder may exist already; if it could not be made,
        // writing the file below fails the assertion.
        CreateDirectoryW(dir.c_str(), NULL);
        ASSERT_TRUE(testsupport::ReplaceFileBytes(dir + L"\\Corbisk.ini",
                                                  "[Server]\r\nClientToken=1234567890123456\r\n"));
    }
    // Cleared here as well as in the intranet test, so a failed assertion that leaves that test
    // early does not pass its configuration on to the next one.
    void TearDown() override { SetEnvironmentVariableA("CRESTOLL_CONFIG", NULL); }
    testsupport::FastSessionLink link_;
    // The menu tree dump (MenuXML.log) goes to the working folder.
    testsupport::ScopedWorkingFolder workFolder_;
    // Lets the download supervision see more than 7 s without progress.
    void SkipQuietTime(int seconds = 8) { testsupport::FastSessionLink::SkipQuietTime(seconds); }
};

}  // namespace logintest

using namespace logintest;

// ---------------------------------------------------------------------------
// Wire layouts (no network)

TEST(LinkWire, VersionPacketFieldsAreCappedAndPadded)
{
    // The last two rows show that an empty and a null MAC text lead to the same substitute text.
    struct Case
    {
        const char* computer;
        const char* mac;
        const char* expectComputer;
        const char* expectMac;
    } cases[] = {
        {"HOST", "00A0C914C829", "HOST", "00A0C914C829"},
        {"ABCDEFGHIJKLMNOPQRST", "", "ABCDEFGHIJKLMNO", "Ambrith"},   // 15 characters at most
        {"", nullptr, "", "Ambrith"},
    };
    for (const Case& c : cases)
    {
        unsigned char time[16];
        // Distinct values from 1 to 16, so a shifted or partly copied time field shows up in the
        // memcmp below.
        for (int i = 0; i < 16; ++i) time[i] = (unsigned char)(i + 1);
        // Left uninitialised on purpose of the checks below: the zero bytes they expect must have
        // been written by BuildVersionPacket itself.
        unsigned char p[linkwire::VERSION_PACKET_BYTES];
        linkwire::BuildVersionPacket(p, c.computer, time, "1234567890123456", c.mac, "3.1.0");
        EXPECT_EQ(5, p[0]);
        EXPECT_EQ(5, p[1]);
        EXPECT_EQ(std::string(c.expectComputer), std::string((const char*)p + 2));
        // The name field covers bytes 2 to 21. For "HOST" this checks bytes 6 to 21, the
        // terminator and all the padding behind it.
        for (int i = 2 + (int)strlen(c.expectComputer); i < 22; ++i) EXPECT_EQ(0, p[i]) << i;
        EXPECT_EQ(0, memcmp(p + 22, time, 16));
        // The token fills its 16 bytes, 38 to 53, without needing a terminator, so the length is
        // given explicitly; byte 54 must be zero.
        EXPECT_EQ(std::string("1234567890123456"), std::string((const char*)p + 38, 16));
        EXPECT_EQ(0, p[54]);
        EXPECT_EQ(std::string(c.expectMac), std::string((const char*)p + 58));
        EXPECT_EQ(std::string("3.1.0"), std::string((const char*)p + 78));
    }
}

TEST(LinkWire, DownloadRequestsOfEveryType)
{
    std::vector<unsigned char> out;
    // Type 1 asks for everything and is the type byte alone. Type 2 adds one number to start from,
    // type 3 a count followed by that many numbers.
    linkwire::BuildDownloadRequest(out, 1, nullptr, 0);
    EXPECT_EQ(Bytes({1}), out);
    int from = 4;
    linkwire::BuildDownloadRequest(out, 2, &from, 1);
    EXPECT_EQ(Bytes({2, 4, 0, 0, 0}), out);
    std::vector<int> many(3000);
    for (int i = 0; i < 3000; ++i) many[i] = i + 1;
    linkwire::BuildDownloadRequest(out, 3, many.data(), 3000);
    // One type byte, 4 count bytes and 1248 numbers of 4 bytes make 4997; a 1249th number would
    // make 5001.
    ASSERT_EQ(1u + 4 + 4 * 1248, out.size());   // stays within 5000 bytes
    EXPECT_LE(out.size(), 5000u);
    int n = 0, last = 0;
    // Copied with memcpy because the count starts at offset 1, which is not aligned for an int.
    memcpy(&n, &out[1], 4);
    memcpy(&last, &out[out.size() - 4], 4);
    EXPECT_EQ(1248, n);
    // many[i] is i + 1, so a last number of 1248 shows that the list was cut at its end and the
    // lowest numbers were kept.
    EXPECT_EQ(1248, last);
    linkwire::BuildDownloadRequest(out, 4, nullptr, 0);
    EXPECT_EQ(Bytes({4}), out);
}

TEST(LinkWire, ReceivedIndexSetKeepsMarksOnlyForTheSameDownload)
{
    linkwire::CRecvIndexSet set;
    // A count of zero is refused just like one above the limit, so a caller must handle an empty
    // download without a set.
    EXPECT_FALSE(set.Reset(0));
    EXPECT_FALSE(set.Reset(linkwire::MAX_ANNOUNCED_RECORDS + 1));   // refused before allocating
    ASSERT_TRUE(set.Reset(5));
    // Numbers run from 1 to the announced 5. The 0, 6 and -3 are ignored, which leaves four marks,
    // with 5 as the highest and 3 as the one gap.
    for (int n : {1, 2, 4, 5, 0, 6, -3}) set.Mark(n);
    EXPECT_EQ(4, set.SetCount());
    EXPECT_EQ(5, set.HighestSet());
    EXPECT_EQ(std::vector<int>({3}), set.Missing(2001));
    ASSERT_TRUE(set.Reset(5));        // 6 < 15: the marks stay
    EXPECT_EQ(4, set.SetCount());
    ASSERT_TRUE(set.Reset(14));       // 15 < 15 fails: a new, empty set
    EXPECT_EQ(0, set.SetCount());
    EXPECT_EQ(0, set.HighestSet());
    // Counts of 200000 and more download like any other.
    ASSERT_TRUE(set.Reset(250000));
    // One number is left out, so the count and the list of missing numbers must agree: 249999
    // marks and the single gap 123457.
    for (int n = 1; n <= 250000; ++n)
        if (n != 123457) set.Mark(n);
    EXPECT_EQ(249999, set.SetCount());
    EXPECT_EQ(std::vector<int>({123457}), set.Missing(2001));
}

// ---------------------------------------------------------------------------
// Dispatch without a network

namespace {

// Accepted login answer: result byte, user id at 1, a byte at 5, integers at 6 and 10, then 300
// rights as the characters '0' and '1' from byte 14. Right 81 is therefore byte 14 + 81 = 95.
Bytes LoginAccepted53(const std::vector<int>& rights)
{
    Bytes p(315, 0);
    p[0] = 1;
    PutI32(p, 1, 4242);
    p[5] = 22;
    PutI32(p, 6, 33);
    PutI32(p, 10, 11);
    for (int i = 0; i < 300; ++i) p[14 + i] = '0';
    for (int r : rights) p[14 + r] = '1';
    // Byte 314 would carry the update type. 314 bytes is the shortest accepted form here, and the
    // truncation test sends 313.
    p.resize(314);   // no update type
    return p;
}

// Departments first, vehicles second, 8 bytes in all; the truncation test sends 7.
Bytes Counts(int deps, int buses)
{
    Bytes p;
    PutI32(p, 0, deps);
    PutI32(p, 4, buses);
    return p;
}

// Builds a department record: 16 bytes of integers, the kind, another integer, then the name with
// a one-byte length and 25 bytes behind it. The length byte limits name to 255 characters.
Bytes Department(int no, int id, const std::string& name, int kind = 1)
{
    Bytes p;
    PutI32(p, 0, no);
    PutI32(p, 4, id);
    PutI32(p, 8, 0);
    PutI32(p, 12, 0);
    // Lands at offset 16 because the four integers above have filled exactly 16 bytes. The appends
    // and the PutI32 offsets depend on each other, so a new field must keep this order.
    p.push_back((unsigned char)kind);
    PutI32(p, 17, 1);
    p.push_back((unsigned char)name.size());
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(7);
    Bytes tail(24, 0);
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

// Fixed record of 212 bytes, zeroed first so that unused text bytes are padding.
Bytes Vehicle(int no, int id, int depID, const char* number)
{
    Bytes p(212, 0);
    PutI32(p, 0, no);
    PutI32(p, 4, id);
    // Only the low byte of the id is stored: 9001 is 35 * 256 + 41, so the byte is 41.
    p[19] = (unsigned char)id;   // SIM id
    // strncpy adds no terminator when the text has 20 characters or more, which lets a test fill
    // the whole wire field.
    strncpy((char*)&p[20], number, 20);
    strncpy((char*)&p[40], "PLATE1", 20);
    strncpy((char*)&p[60], "THIRD", 20);
    PutI32(p, 114, depID);
    PutI32(p, 186, 1);   // in service
    return p;
}

}  // namespace

// Each payload stops short of what its command needs. Such a frame must be dropped whole: no
// callback, no change of state and no record created.
TEST(LoginDispatch, TruncatedPayloadsOfEveryHandledCommandAreDropped)
{
    CLoginSession s;
    struct Case
    {
        int command;
        int subCode;
        Bytes payload;
    } cases[] = {
        {1, 0, Bytes(34, 1)},                  // version answer without its 16 echoed bytes
        {5, 0, Bytes(15, 0)},                  // heartbeat without the whole time
        {15, 1, Bytes(43, '9')},               // password answer without the echoed password
        {31, 0, Bytes(76, 0)},                 // notice ending before its second text
        {50, 1, Bytes(316, 1)},                // accepted second form without the rights
        {53, 0, Bytes(313, 1)},                // accepted login without the rights
        {56, 0, Bytes(7, 1)},                  // counts without the vehicle count
        {51, 0, Bytes(7, 1)},                  // department without its id
        {52, 0, Bytes(211, 1)},                // vehicle without its last field
    };
    for (const Case& c : cases) s.Dispatch(Frame(c.command, c.subCode, c.payload));
    // A department whose name runs past the payload.
    Bytes dep = Department(1, 77, "ABCDE");
    // The full record is 22 bytes before the name, 5 of name and 25 after it, 52 in all. With 51
    // the block behind the name is incomplete, and department 77 must not appear.
    dep.resize(dep.size() - 1);
    s.Dispatch(Frame(51, 0, dep));
    // A notice whose third text length runs past the payload.
    Bytes notice(76, 0);
    // The 76 bytes are the fixed part of a notice: 1 + 8 + 36 + 30 + 1. Text lengths follow as two
    // bytes, low byte first: here a text of one character, then a length of 200 with nothing
    // behind it.
    notice.push_back(1);
    notice.push_back(0);
    notice.push_back('x');
    notice.push_back(200);
    notice.push_back(0);
    s.Dispatch(Frame(31, 0, notice));

    // The streamed message is evaluated only when the check fails, so Events()[0] is not reached
    // with an empty list.
    EXPECT_TRUE(s.Events().empty()) << s.Events()[0].name;
    EXPECT_EQ(-1, s.GetLinkState());
    EXPECT_EQ(0, s.GetConnectPhase());
    EXPECT_EQ(nullptr, s.FindDepartment(77));
    // Starting from -1 shows that the zeros below were written by GetDepBusCount and are not left
    // over.
    int deps = -1, buses = -1;
    s.GetDepBusCount(&deps, &buses);
    EXPECT_EQ(0, deps);
    EXPECT_EQ(0, buses);
}

TEST(LoginDispatch, CommandTableRoutesAnswersDropsAndTheRest)
{
    CLoginSession s;
    s.Dispatch(Frame(55, 0, Bytes(4, 1)));    // dropped
    s.Dispatch(Frame(2, 0, Bytes()));
    s.Dispatch(Frame(240, 0, Bytes()));
    EXPECT_TRUE(s.Events().empty());
    // The sub-code travels low byte first, so 0x0201 arrives as the bytes 1 and 2. With the 3
    // payload bytes behind them the callback gets a length of 5.
    s.Dispatch(Frame(57, 0x0201, Bytes(3, 9)));
    s.Dispatch(Frame(21, 0, Bytes(10, 0)));
    s.Dispatch(Frame(23, 0, Bytes(5, 'a')));
    s.Dispatch(Frame(237, 0, Bytes(1, 0)));
    s.Dispatch(Frame(241, 0, Bytes(6, 0)));
    s.Dispatch(Frame(15, 0, Bytes(64, 0)));    // sub-code 0: no user object
    // Dispatch runs the callbacks before it returns, so the events can be read without waiting and
    // stand in the order of the frames.
    std::vector<Event> ev = s.Events();
    ASSERT_EQ(6u, ev.size());
    EXPECT_EQ("CB_ReponseReturnProtocol", ev[0].name);
    EXPECT_EQ(57, ev[0].a);
    EXPECT_EQ(5, ev[0].b);                     // length - 5
    EXPECT_EQ(std::string("\x01\x02", 2), ev[0].text);   // points at the sub-code
    EXPECT_EQ("CB_ReponseDetailinfo", ev[1].name);
    // The 10 payload bytes plus the 2 bytes of the sub-code.
    EXPECT_EQ(12, ev[1].a);
    EXPECT_EQ("CB_NotifyMessage", ev[2].name);
    EXPECT_EQ("CB_ReponseGetGPSVer", ev[3].name);
    EXPECT_EQ("CB_ReponseOtherInfo", ev[4].name);
    // Here the length covers the payload alone, unlike the 12 above.
    EXPECT_EQ(6, ev[4].a);
    EXPECT_EQ("CB_ReponseChangePassword", ev[5].name);
    EXPECT_EQ(0, ev[5].a);
}

TEST(LoginDispatch, RefusedReasonIsEndedInsideTheFrameAndUpdateTypeThreeStopsTheLogin)
{
    CLoginSession s;
    Bytes refused = {0, 'n', 'o', 'p', 'e'};   // no terminator
    s.Dispatch(Frame(53, 0, refused));
    ASSERT_NE(nullptr, s.Last("CB_ValidateResult"));
    EXPECT_EQ(0, s.Last("CB_ValidateResult")->a);
    EXPECT_EQ("nope", s.Last("CB_ValidateResult")->text);
    // A refused login gives link state 0, distinct from the -1 of a session that has had no
    // answer.
    EXPECT_EQ(0, s.GetLinkState());

    // A version answer of exactly 35 bytes has update type 0; byte 35 = 3 stops.
    s.Dispatch(Frame(1, 0, Bytes(35, 0)));
    EXPECT_EQ(0, s.Last("CB_SoftwareBasicInfo")->b);
    EXPECT_TRUE(s.IsAllowConnect());
    Bytes answer(36, 0);
    answer[35] = 3;
    s.Dispatch(Frame(1, 0, answer));
    EXPECT_EQ(3, s.Last("CB_SoftwareBasicInfo")->b);
    EXPECT_FALSE(s.IsAllowConnect());
    EXPECT_EQ(2, s.GetConnectPhase());
}

// With rights 81 and 83 granted, names and numbers are stored as asterisks of the same length. The
// test then follows completion against the announced counts, and how repeated records update
// existing objects.
TEST(LoginDispatch, RightsMaskNumbersPlatesAndDepartmentNames)
{
    CLoginSession s;
    s.Dispatch(Frame(53, 0, LoginAccepted53({81, 83})));
    ASSERT_EQ(1, s.GetLinkState());
    EXPECT_EQ(4242, s.GetLoginUserInfo()->nUserID);
    // The three values are sent in another order, 22 at byte 5, 33 at byte 6 and 11 at byte 10, so
    // different numbers are used to expose a swapped field.
    EXPECT_EQ(11, s.GetLoginUserInfo()->nValue1);
    EXPECT_EQ(22, s.GetLoginUserInfo()->nValue2);
    EXPECT_EQ(33, s.GetLoginUserInfo()->nValue3);
    // The counts come first because completion is measured against them: the second department
    // sets flag 0, and the second vehicle completes the whole download.
    s.Dispatch(Frame(56, 0, Counts(2, 2)));

    s.Dispatch(Frame(51, 0, Department(1, 501, "ABCDE", 2)));
    std::string longName(150, 'N');   // longer than the stored name
    s.Dispatch(Frame(51, 0, Department(2, 502, longName)));
    CBaseDepartmentInfo* d1 = s.FindDepartment(501);
    CBaseDepartmentInfo* d2 = s.FindDepartment(502);
    ASSERT_TRUE(d1 && d2);
    EXPECT_STREQ("*****", d1->GetDepartmentBasic()->szName);
    EXPECT_EQ(std::string(99, '*'), d2->GetDepartmentBasic()->szName);   // capped at the field
    EXPECT_EQ(1u, s.GetCompanyList()->size());
    EXPECT_TRUE(s.GetHasCompletedDownDataFlag(0));

    s.Dispatch(Frame(52, 0, Vehicle(1, 9001, 501, "ABC123")));
    // Twenty digits fill the wire field and leave no terminator. The stored number keeps 19
    // characters and a terminating zero, as checked below.
    s.Dispatch(Frame(52, 0, Vehicle(2, 9002, 501, "12345678901234567890")));
    CBaseBusInfo* b1 = s.FindBusInfo(9001);
    CBaseBusInfo* b2 = s.FindBusInfo(9002);
    ASSERT_TRUE(b1 && b2);
    EXPECT_STREQ("******", b1->GetOriginBusBasicInfo()->szBusNumber);
    EXPECT_STREQ("******", b1->GetOriginBusBasicInfo()->szBusBrand);
    EXPECT_STREQ("", b1->GetOriginBusBasicInfo()->szSIMNumber);
    EXPECT_EQ(std::string(19, '*'), std::string(b2->GetOriginBusBasicInfo()->szBusNumber, 19));
    EXPECT_EQ(0, b2->GetOriginBusBasicInfo()->szBusNumber[19]);
    EXPECT_TRUE(s.IsSuccessDownDepBus());

    // A known vehicle with a new department moves between the lists.
    s.Dispatch(Frame(52, 0, Vehicle(1, 9001, 502, "ABC123")));
    EXPECT_EQ(1u, d1->GetBusList()->size());
    EXPECT_EQ(1u, d2->GetBusList()->size());
    EXPECT_EQ(b1, s.FindBusInfo(9001));
    // A known department id updates without a second object.
    s.Dispatch(Frame(51, 0, Department(1, 501, "XY", 2)));
    EXPECT_EQ(d1, s.FindDepartment(501));
    EXPECT_STREQ("**", d1->GetDepartmentBasic()->szName);
    EXPECT_EQ(2u, s.GetDepartmentList()->size());
}

// The number is sent as eight decimal digits, so "00012345" must be read as 12345. The fixed part
// is followed by three texts with two-byte lengths and one last byte.
TEST(LoginDispatch, OnlineAlarmNoticeFieldsInOrder)
{
    CLoginSession s;
    Bytes p = {3};
    const char digits[] = "00012345";
    p.insert(p.end(), digits, digits + 8);
    Bytes text(36, 0);
    memcpy(text.data(), "alarm", 5);
    p.insert(p.end(), text.begin(), text.end());
    for (int i = 0; i < 30; ++i) p.push_back((unsigned char)i);   // values 1-6 and the six bytes
    p.push_back(9);
    for (const char* t : {"a", "bb", "ccc"})
    {
        p.push_back((unsigned char)strlen(t));
        p.push_back(0);
        p.insert(p.end(), t, t + strlen(t));
    }
    // Taken before the last byte is added, so the same notice serves as the truncated case: the
    // count must still be 1 after it is sent.
    Bytes withoutLast(p);
    p.push_back(5);
    s.Dispatch(Frame(31, 0, p));
    ASSERT_EQ(1, s.Count("CB_Warn_ReponseOnlineNotify"));
    EXPECT_EQ(3, s.lastNotice.byValue);
    EXPECT_EQ(12345u, s.lastNotice.nNumber);
    EXPECT_EQ("alarm", s.lastNotice.strText);
    EXPECT_EQ("ccc", s.lastNotice.strText4);
    EXPECT_EQ(9, s.lastNotice.byValue2);
    EXPECT_EQ(5, s.lastNotice.nLast);
    s.Dispatch(Frame(31, 0, withoutLast));
    EXPECT_EQ(1, s.Count("CB_Warn_ReponseOnlineNotify"));
}

// ---------------------------------------------------------------------------
// Whole sessions against the login server

TEST_F(LoginLink, AcceptedLoginDownloadsTheFleetAndAnswersHeartbeats)
{
    // Declared before the session, so the session is destroyed first and closes its link while the
    // server still runs.
    LoginServer sim;
    ASSERT_TRUE(sim.Start("--departments 3 --vehicles 5 --heartbeat-every 0.3"));
    CLoginSession s;
    Configure(s, sim);
    s.SetClientVersion("3.1.0.7");
    // The session works on its own threads from here on, so every result below is waited for.
    s.StartConnectServer(nullptr, 0, false);

    ASSERT_TRUE(s.WaitFor("CB_ValidateResult", 1, 15000)) << sim.Log();
    EXPECT_EQ(1, s.Last("CB_ValidateResult")->a);
    // The bytes after an accepted answer's result are its counts and ids, no text.
    EXPECT_EQ("", s.Last("CB_ValidateResult")->text);
    EXPECT_EQ(1, s.GetLinkState());
    EXPECT_TRUE(s.IsConnectAndHasValidateSuccess());
    EXPECT_TRUE(sim.WaitForLog("LOGIN op 6 echo-ok accepted", 5000)) << sim.Log();
    // The version packet: 98 bytes, the token from the settings, MAC text, version.
    std::string log = sim.Log();
    // The line is split at single spaces into the tag, the length, the computer name, the token,
    // the MAC text and the version.
    size_t at = log.find("VERSION 98 ");
    ASSERT_NE(std::string::npos, at);
    std::string line = log.substr(at, log.find('\n', at) - at);
    std::vector<std::string> fields;
    // The <= keeps an empty last field: a line ending in a space still gives six fields, and the
    // comparison of the version then fails, not the count.
    for (size_t pos = 0; pos <= line.size();)
    {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    ASSERT_EQ(6u, fields.size()) << line;
    EXPECT_LE(fields[2].size(), 15u);
    EXPECT_EQ("1234567890123456", fields[3]);
    const std::string& mac = fields[4];
    EXPECT_TRUE(mac == "Ambrith" || (mac.size() == 12 && mac.find_first_not_of("0123456789ABCDEF") == std::string::npos))
        << mac;
    EXPECT_EQ("3.1.0.7", fields[5]);

    ASSERT_TRUE(sim.WaitForLog("COUNTS-REQ", 5000));
    // The totals are read after flag 2 is set, since the request in the server's log does not yet
    // mean that the answer has been handled.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return s.GetHasCompletedDownDataFlag(2); }, 5000));
    EXPECT_EQ(3, s.GetTotalDownDepartCount());
    EXPECT_EQ(5, s.GetTotalDownBusCount());
    // Moves the session's clock 8 s ahead, so the supervision sends the first full request without
    // a real wait.
    SkipQuietTime();
    ASSERT_TRUE(s.WaitComplete(15000)) << sim.Log();
    EXPECT_TRUE(sim.WaitForLog("REQ 51 1 0", 1000));
    EXPECT_TRUE(sim.WaitForLog("REQ 52 1 0", 1000));
    EXPECT_EQ(0, s.GetRemainDepartCount());
    EXPECT_EQ(0, s.GetRemainBusCount());
    EXPECT_EQ(0, s.Last("CB_RecvBusinfo2")->a);
    CBaseBusInfo* bus = s.FindBusInfo(100003);
    ASSERT_NE(nullptr, bus);
    EXPECT_STREQ("V000003", bus->GetOriginBusBasicInfo()->szBusNumber);
    EXPECT_EQ("13800000003", bus->m_strSIMID);
    EXPECT_EQ(BUS_STATE_ONLINE, bus->m_nOnlineStatus);
    EXPECT_GT(bus->GetOriginBusBasicInfo()->nLastLocLongitude, 113 * 3600000);
    CBaseDepartmentInfo* company = s.FindDepartment(1001);
    ASSERT_NE(nullptr, company);
    // The stored names are narrow text in the ANSI code page, so the wide literal is converted
    // before the comparison.
    EXPECT_EQ(LoginInfoText::ToAcp(L"公司1"), company->GetDepartmentBasic()->szName);

    // The server's heartbeats (sub-code 0) are answered with sub-code 1.
    EXPECT_TRUE(sim.WaitForLog("HEARTBEAT 1", 5000)) << sim.Log();

    // Password change: the server echoes the request; the new password is kept.
    EXPECT_GT(s.SendChangeUserPassword("n3w"), 0);
    ASSERT_TRUE(s.WaitFor("CB_ReponseChangePassword", 1, 5000));
    EXPECT_EQ("n3w", s.Last("CB_ReponseChangePassword")->text);
    EXPECT_TRUE(sim.WaitForLog("PASSWORD 4242 op", 2000));
}

TEST_F(LoginLink, RefusedLoginEndsTheRetriesWithTwo)
{
    LoginServer sim;
    ASSERT_TRUE(sim.Start("--refuse"));
    CLoginSession s;
    Configure(s, sim);
    s.StartConnectServer(nullptr, 0, false);
    // Waits for code 2 itself, so an end callback with another code would not satisfy the test.
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000, [](const Event& e) { return e.a == 2; })) << sim.Log();
    EXPECT_EQ(0, s.Last("CB_ValidateResult")->a);
    EXPECT_EQ(LoginInfoText::ToAcp(L"密码错误"), s.Last("CB_ValidateResult")->text);
    EXPECT_EQ(0, s.GetLinkState());
}

TEST_F(LoginLink, UpdateTypeThreeSendsNoLoginAndNeverConnectsAgain)
{
    LoginServer sim;
    ASSERT_TRUE(sim.Start("--update-type 3"));
    CLoginSession s;
    Configure(s, sim);
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_SoftwareBasicInfo", 1, 15000));
    EXPECT_EQ(3, s.Last("CB_SoftwareBasicInfo")->b);
    EXPECT_FALSE(s.IsAllowConnect());
    // Proving that nothing happens takes two steps: 30 s on the session's clock, well past the
    // usual reconnect delay, and then five cycles in which the connection thread could act on it.
    // The log must still show one connection.
    SkipQuietTime(30);
    ASSERT_TRUE(testsupport::WaitConnectCycles(s, 5)) << "the connection thread stopped cycling";
    EXPECT_EQ(std::string::npos, sim.Log().find("LOGIN"));
    EXPECT_EQ(1, sim.Occurrences("ACCEPT"));
    EXPECT_EQ(0, s.Count("CB_ValidateResult"));
}

// Shows how the next request is chosen after an incomplete full send: type 2 when just the end is
// missing, type 3 when there are gaps below the highest number received.
TEST_F(LoginLink, CountsZeroAndFiveThenTypeTwoAndTypeThreeReRequests)
{
    struct Case
    {
        const char* options;
        // The log gives command, type, count, first and last number. With 1 to 3 received, "52 2 1
        // 4 4" continues from 4; with 3 dropped, "52 3 1 3 3" asks for that one alone.
        const char* firstRequest;   // what follows the first full send
        int quietSkips;
    } cases[] = {
        {"--departments 0 --vehicles 5 --bus-stop-after 3", "REQ 52 2 1 4 4", 1},
        {"--departments 0 --vehicles 5 --drop-bus 3", "REQ 52 3 1 3 3", 1},
        // 3000 missing of 3001: the list request carries 1248 numbers.
        {"--departments 0 --vehicles 3001 --bus-only 3001", "REQ 52 3 1248 1 1248", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        // The skipped time is shared by all sessions, so each case starts again from zero.
        testsupport::g_sessionClockAhead = 0;
        LoginServer sim;
        ASSERT_TRUE(sim.Start(c.options));
        CLoginSession s;
        Configure(s, sim);
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_RecvDepartment2", 1, 15000)) << sim.Log();
        EXPECT_EQ(nullptr, s.Last("CB_RecvDepartment2")->object);   // none announced: complete at once
        EXPECT_TRUE(s.GetHasCompletedDownDataFlag(0));
        // No vehicle request may be out yet, because the clock has not passed the quiet time.
        EXPECT_FALSE(sim.Log().find("REQ 52 1") != std::string::npos);
        SkipQuietTime();
        ASSERT_TRUE(sim.WaitForLog("SENT 52", 10000)) << sim.Log();   // type 1 after the quiet time
        // Every record of the full send arrives before the next quiet time.
        std::string log = sim.Log();
        // The 8 is the length of "SENT 52 ", so atoi reads the number of records behind it.
        int sent = atoi(log.c_str() + log.find("SENT 52 ") + 8);
        // Calls without an object are not records and must not count. Skipping time while records
        // are still on their way would make the session ask for numbers that are about to arrive.
        ASSERT_TRUE(s.WaitFor("CB_RecvBusinfo2", sent, 15000, [](const Event& e) { return e.object != nullptr; }))
            << sent << " records sent\n" << sim.Log();
        SkipQuietTime();
        ASSERT_TRUE(sim.WaitForLog(c.firstRequest, 10000)) << sim.Log();
        // The large case ends with its first list, since 3000 missing numbers would need lists of
        // 1248, 1248 and 504.
        if (std::string(c.options).find("3001") == std::string::npos)
        {
            ASSERT_TRUE(s.WaitComplete(10000));
            EXPECT_EQ(0, s.GetRemainBusCount());
        }
    }
}

TEST_F(LoginLink, AckTimeOutWhileDownloadingReconnectsToTheSameServer)
{
    LoginServer sim;
    ASSERT_TRUE(sim.Start("--departments 2 --vehicles 5 --silent-downloads --no-heartbeat-answer"));
    CLoginSession s;
    Configure(s, sim);
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_ValidateResult", 1, 15000));
    // Waits until the counts are in, so the session is in its download phase when the time is
    // skipped.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return s.GetHasCompletedDownDataFlag(2); }, 5000));
    SkipQuietTime(12);   // no frame for more than 11 s
    EXPECT_TRUE(testsupport::WaitUntil([&] { return s.GetLinkState() != 1; }, 5000));
    EXPECT_EQ(-1, s.GetLinkState());
    SkipQuietTime();     // about 7 s later the session reconnects by itself
    // The first connection has already logged one line, so the second occurrence is what proves
    // the reconnect; the same holds for the accepted login.
    EXPECT_TRUE(sim.WaitForLog("ACCEPT", 10000, 2)) << sim.Log();
    EXPECT_TRUE(sim.WaitForLog("accepted", 10000, 2)) << sim.Log();
}

TEST_F(LoginLink, HeartbeatTimeOutAfterTheDownloadsDisconnects)
{
    LoginServer sim;
    ASSERT_TRUE(sim.Start("--departments 0 --vehicles 0 --no-heartbeat-answer"));
    CLoginSession s;
    Configure(s, sim);
    s.StartConnectServer(nullptr, 0, false);
    // With nothing announced the vehicle download completes at once, which brings the session into
    // the phase after the downloads.
    ASSERT_TRUE(s.WaitFor("CB_RecvBusinfo2", 1, 15000)) << sim.Log();
    ASSERT_TRUE(s.IsSuccessDownDepBus());
    EXPECT_TRUE(sim.WaitForLog("HEARTBEAT 0", 5000)) << sim.Log();   // every 6th cycle
    // The subscription goes out with the first heartbeats; its answer (the
    // server's echo) is data, so the quiet time starts after it.
    ASSERT_TRUE(sim.WaitForLog("RECV 224", 5000));
    ASSERT_TRUE(s.WaitFor("CB_ReponseSearchCommand", 1, 10000)) << "the subscription's answer did not arrive\n"
                                                                 << sim.Log();
    // Checked before the clock moves, so the close that follows can be put down to the skipped
    // time.
    EXPECT_EQ(0, s.Count("CB_ConnectClose"));
    SkipQuietTime(63);
    ASSERT_TRUE(s.WaitFor("CB_ConnectClose", 1, 5000));
    EXPECT_TRUE(sim.WaitForLog("CLOSED", 5000));
}

// Goes through the answers of the intranet login one by one. Each session sits in its own block,
// so it has ended before the configuration file is rewritten for the next.
TEST_F(LoginLink, IntranetModeThroughTheStandIn)
{
    testsupport::TempDir dir;
    const std::wstring ini = dir.file(L"crestoll.ini");
    const std::string iniA = LoginInfoText::ToAcp(ini.c_str());
    tagERPParamInfo mode;
    // Cleared first, so the text fields that are not set here are empty strings.
    memset(&mode, 0, sizeof mode);
    mode.nMode = 1;
    strcpy(mode.szServiceAddr, "http://127.0.0.1/erp");

    // No configuration: the stand-in refuses (wrong password).
    {
        CLoginSession s;
        s.SetUserInfo("clerk", "IntraPw-5521", 0);
        s.SetLoginModeParam(mode);
        // Nothing listens on this port, so the result must come from the intranet login and not
        // from a GPS server.
        testsupport::ClosedLoopbackPort closed;
        s.AddServerList("Sim", "127.0.0.1", closed.port());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 10000));
        EXPECT_EQ(1, s.Last("CB_EndConnectServer")->a);
        EXPECT_EQ(0, s.Last("CB_ValidateResult")->a);
        EXPECT_EQ(LoginInfoText::ToAcp(L"密码错误"), s.Last("CB_ValidateResult")->text);
    }
    // Another failure: 10060.
    SetEnvironmentVariableA("CRESTOLL_CONFIG", iniA.c_str());
    testsupport::WriteFileBytes(ini, "[CheckUser]\r\nResult=0\r\n");
    {
        CLoginSession s;
        s.SetLoginModeParam(mode);
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 10000));
        EXPECT_EQ(10060, s.Last("CB_ConnectReturn")->a);
    }
    // Accepted without menus: no menu rights, result 0.
    testsupport::WriteFileBytes(ini, "[CheckUser]\r\nResult=1\r\nMainAccount=boss\r\nMainPassword=MainPw-9912\r\n");
    {
        CLoginSession s;
        s.SetLoginModeParam(mode);
        // Called directly on the test thread, so the menu result can be read straight after it
        // without waiting.
        EXPECT_EQ(0, s.ConnectServerForWCF());
        EXPECT_EQ(-1, s.Last("CB_DownMenuResult")->a);
    }
    // Accepted with menus: the GPS login uses the main account.
    testsupport::WriteFileBytes(ini,
                                "[CheckUser]\r\nResult=1\r\nMainAccount=boss\r\nMainPassword=MainPw-9912\r\n"
                                "Menus=10:0:1:MON:Monitor;11:10:3:SUB:Sub;10:0:1:DUP:Again\r\nOptions=11:view\r\n"
                                "[SetMainAccount]\r\nResult=1\r\n");
    LoginServer sim;
    ASSERT_TRUE(sim.Start("--user boss --password MainPw-9912 --departments 0 --vehicles 0"));
    CLoginSession s;
    // The session is given the clerk's account while the server is started with boss. An accepted
    // login therefore shows that the main account from the intranet answer was used.
    Configure(s, sim, "clerk", "IntraPw-5521");
    s.SetLoginModeParam(mode);
    s.AddChkJKPowerRightID(11);
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_ValidateResult", 1, 15000)) << sim.Log();
    EXPECT_EQ(1, s.Last("CB_ValidateResult")->a);
    EXPECT_TRUE(sim.WaitForLog("LOGIN boss 11 echo-ok accepted", 5000)) << sim.Log();
    EXPECT_STREQ("boss", s.GetLoginModeParam().szMainAccount);
    EXPECT_STREQ("clerk", s.GetInterNetUserInfo()->szLogonName);
    ASSERT_NE(nullptr, s.FindMenuNode(11));
    EXPECT_EQ(1u, s.m_listMenu.size());   // 11 hangs under 10; the duplicate 10 is dropped
    int has = 0;
    // A BSTR carries its length in front of the text, so a plain wide literal will not do; the
    // caller frees it.
    BSTR view = SysAllocString(L"view");
    s.CheckLoginPower(11, view, &has);
    SysFreeString(view);
    EXPECT_EQ(1, has);
    EXPECT_EQ(1, s.IsCompletedDownMenu());

    // The configuration accepts this change, so the stored main account follows it.
    EXPECT_EQ(1, s.SetMainAccount("http://127.0.0.1/erp", "boss2", "MainPw-0077"));
    EXPECT_STREQ("boss2", s.GetLoginModeParam().szMainAccount);
    EXPECT_EQ(0, s.SetMainAccount(nullptr, "x", "y"));
    SetEnvironmentVariableA("CRESTOLL_CONFIG", NULL);
    EXPECT_EQ(0, s.SetMainAccount("http://127.0.0.1/erp", "boss3", "z"));   // refused by default
    // Neither the call without an address nor the refused one may replace the stored account, so
    // boss2 is still there.
    EXPECT_STREQ("boss2", s.GetLoginModeParam().szMainAccount);
}

// After the sessions above: no password of theirs reached the module log.
TEST_F(LoginLink, LogScanShowsNoPassword)
{
    {
        LoginServer sim;
        ASSERT_TRUE(sim.Start("--user op --password Pw-7731-secret --departments 0 --vehicles 0"));
        CLoginSession s;
        Configure(s, sim, "op", "Pw-7731-secret");
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_ValidateResult", 1, 15000));
        s.SendChangeUserPassword("Pw-8842-new");
        // The result is not checked: the scan needs the request to have been handled, not a
        // particular answer.
        s.WaitFor("CB_ReponseChangePassword", 1, 5000);
    }
    WIN32_FIND_DATAW fd;
    std::wstring folder = testsupport::ExeFolder() + L"Log\\";
    HANDLE h = FindFirstFileW((folder + L"Corbisk*.log").c_str(), &fd);
    // Without a log file the test fails here instead of passing with nothing scanned.
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    int scanned = 0;
    // FindFirstFileW has already filled fd with the first match, so the body runs before
    // FindNextFileW is asked for another.
    do
    {
        std::string bytes;
        testsupport::ReadFileBytes(folder + fd.cFileName, &bytes);
        ++scanned;
        // The last three passwords belong to the intranet test, so they are looked for in what
        // that test has logged; run alone, this test exercises the first two.
        for (const char* secret : {"Pw-7731-secret", "Pw-8842-new", "IntraPw-5521", "MainPw-9912", "MainPw-0077"})
            EXPECT_EQ(std::string::npos, bytes.find(secret)) << secret;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    EXPECT_GT(scanned, 0);
}

// The intranet library is bound by ordinal only; the session's new operations
// are part of the exported class.
TEST(LoginExports, CrestollOrdinalsAndSessionOperations)
{
    // An empty name with an ordinal stands for an export without a name, so both entries must keep
    // their numbers.
    testsupport::ExpectOnlyExports(L"Crestoll.dll", {{"", 1}, {"", 2}});
    // The mangled names contain the parameter types, so a changed signature fails this check just
    // as a removed method does; the closing Ei, for example, is a single int.
    testsupport::ExpectExports(L"Corbisk.dll", {"_ZN14CBaseLoginInfo22CalResetNoRecvDataInfoEi",
                                                "_ZN14CBaseLoginInfo24ReSendQuestDownDepartBusEiiPKii",
                                                "_ZN14CBaseLoginInfo22SendQuestCmdDownDepBusEv",
                                                "_ZN14CBaseLoginInfo14SetMainAccountEPKcS1_S1_",
                                                "_ZN14CBaseLoginInfo22SendChangeUserPasswordEPKc",
                                                "_ZN14CBaseLoginInfo17SetLoginModeParamERK15tagERPParamInfo",
                                                "_ZN14CBaseLoginInfo15ReceiveBusInfo2EPhi",
                                                "_ZN14CBaseLoginInfo18ReceiveDepartment2EPKhi"});
}
