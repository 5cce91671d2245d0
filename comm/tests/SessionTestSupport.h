// Shared by the session tests: a session that records every callback it
// hears, the short-cycle fixture and small fleet builders.
#pragma once
#include <gtest/gtest.h>

#include "SessionSeams.h"
#include "session/BaseLoginInfo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// A session that records every callback it hears, in order.

struct CallbackEvent
{
    std::string name;
    // Numbers taken from the callback's arguments. They stay 0 where the callback passes none to
    // Add, so a 0 alone does not prove that the callback was given one.
    int a = 0, b = 0;
    std::wstring text;
    DWORD threadId = 0;
    int linkState = 0;
};

class CRecordingSession;

// What the session's callbacks record and run. A base listed before the
// session, so it outlives the session's threads, which run until the
// session's own destructor has stopped them.
struct SessionRecord
{
    // Runs inside CB_ConnectReturn and CB_ConnectClose when set.
    std::function<void(CRecordingSession*)> onConnectReturn, onConnectClose;

protected:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<CallbackEvent> m_events;
};

class CRecordingSession : public SessionRecord, public CBaseLoginInfo
{
public:
    using CBaseLoginInfo::AddDepartmentToLists;
    using CBaseLoginInfo::DeleteAllDep_Bus;
    using CBaseLoginInfo::insert_BusInfoMap;
    using CBaseLoginInfo::insert_DepInfoMap;
    using CBaseLoginInfo::ReleaseMenuRights;
    using CBaseLoginInfo::m_InterNetUser;
    using CBaseLoginInfo::m_listMenu;
    using CBaseLoginInfo::m_mapMenuByID;
    using CBaseLoginInfo::m_mapMenuByName;
    using CBaseLoginInfo::m_nHandleCounter;
    using CBaseLoginInfo::m_pUserInfo;

    // The counter is optional and not owned; it must outlive the session, because the destructor
    // writes to it.
    explicit CRecordingSession(std::atomic<int>* destroyed = nullptr) : m_pDestroyed(destroyed) {}
    ~CRecordingSession() override
    {
        // This body runs before the destructor of CBaseLoginInfo, so the count shows that
        // destruction has begun, not that it has finished.
        if (m_pDestroyed) ++*m_pDestroyed;
    }

    std::vector<CallbackEvent> Events()
    {
        // The copy is made under the lock, so the caller can walk it while callbacks keep arriving
        // on other threads.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Only the callbacks of the given names, in order.
    std::vector<CallbackEvent> Events(const std::vector<std::string>& names)
    {
        // The outer loop runs over the events, which keeps the order of arrival whatever the order
        // of names. A name listed twice would put its events in twice.
        std::vector<CallbackEvent> out;
        for (auto& e : Events())
            for (auto& n : names)
                if (e.name == n) out.push_back(e);
        return out;
    }
    CallbackEvent Last(const std::string& name)
    {
        std::vector<CallbackEvent> all = Events({name});
        // A callback that was never heard gives a default event with an empty name and zeros, not
        // a failure.
        return all.empty() ? CallbackEvent() : all.back();
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (auto& e : Events()) out.push_back(e.name);
        return out;
    }
    // Waits until a callback of that name has been heard count times.
    bool WaitFor(const std::string& name, int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate recounts the whole record under the lock at each wake-up, and counts from
        // the session's construction, since events are not removed. After one CB_ConnectClose, a
        // wait for the next one needs a count of 2; a count of 1 returns true at once. On timeout
        // without enough events the result is false.
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            int n = 0;
            for (auto& e : m_events) n += e.name == name;
            return n >= count;
        });
    }

private:
    // Runs on the thread that makes the callback, which is why the thread id and link state are
    // taken here and not when a test looks at the event.
    void Add(const char* name, int a = 0, int b = 0, const wchar_t* text = nullptr)
    {
        CallbackEvent e;
        e.name = name;
        e.a = a;
        e.b = b;
        // Assigning a null pointer to a wstring is undefined, so without a text the event keeps
        // its empty string.
        if (text) e.text = text;
        e.threadId = GetCurrentThreadId();
        // Read before the mutex is taken, so m_mutex is not held during a call into the session.
        e.linkState = GetLinkState();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }
        m_cv.notify_all();
    }

    bool Return_New_BusInfo(CBaseBusInfo*&) override { Add("Return_New_BusInfo"); return true; }
    void End_ReceiveBusInfo(CBaseBusInfo*) override { Add("End_ReceiveBusInfo"); }
    void End_ReceiveDepInfo(CBaseDepartmentInfo*) override { Add("End_ReceiveDepInfo"); }
    void CB_ConnectReturn(int code) override
    {
        Add("CB_ConnectReturn", code);
        // Runs after the event is recorded and without the mutex, so the hook may itself call
        // Events. A test woken by WaitFor can therefore be ahead of the hook: the wake-up does not
        // show that the hook has finished.
        if (onConnectReturn) onConnectReturn(this);
    }
    int CB_SoftwareBasicInfo(unsigned char a, unsigned char b, int t) override
    {
        // The shift binds tighter than the or, so b becomes the high byte: a = 2 and b = 1 are
        // recorded as 258.
        Add("CB_SoftwareBasicInfo", a | b << 8, t);
        return 1;
    }
    int CB_ValidateResult(int r, const char*) override { Add("CB_ValidateResult", r); return 1; }
    void CB_EndConnectServer(int code) override { Add("CB_EndConnectServer", code); }
    void CB_RecvDepartment2(CBaseDepartmentInfo*, int n) override { Add("CB_RecvDepartment2", n); }
    void CB_RecvBusinfo2(CBaseBusInfo*, int n) override { Add("CB_RecvBusinfo2", n); }
    void CB_UpdateBusGpsData(CBaseBusInfo*, const unsigned char*, tagIDL_ExtendGPSPack*, const unsigned char*,
                             int) override
    {
        Add("CB_UpdateBusGpsData");
    }
    void CB_ReponseChangePassword(CBaseUserInfo*) override { Add("CB_ReponseChangePassword"); }
    void CB_ReponseDownload(int) override { Add("CB_ReponseDownload"); }
    void CB_ReponseDetailinfo(const unsigned char*, int, int) override { Add("CB_ReponseDetailinfo"); }
    void CB_NotifyMessage(const char*, int) override { Add("CB_NotifyMessage"); }
    void CB_ReponseCommand(int, const unsigned char*, int, int) override { Add("CB_ReponseCommand"); }
    void CB_ReponseSearchCommand(int) override { Add("CB_ReponseSearchCommand"); }
    void CB_ReponseUdpInfo(const unsigned char*) override { Add("CB_ReponseUdpInfo"); }
    void CB_SetConnectString(int phase, int index, const wchar_t* text) override
    {
        Add("CB_SetConnectString", phase, index, text);
    }
    void CB_ReponseBusUpload() override { Add("CB_ReponseBusUpload"); }
    void CB_ReponseOtherInfo(const unsigned char*, int) override { Add("CB_ReponseOtherInfo"); }
    void CB_ReponseSearchTerminal() override { Add("CB_ReponseSearchTerminal"); }
    void CB_ReponseCommonCommand(const unsigned char*, const unsigned char*, const unsigned char*, int) override
    {
        Add("CB_ReponseCommonCommand");
    }
    void CB_ReponseDownHistory() override { Add("CB_ReponseDownHistory"); }
    void CB_ReponseOnlineDownHis(const unsigned char*, int) override { Add("CB_ReponseOnlineDownHis"); }
    void CB_ReponseGetGPSVer(const unsigned char*, int) override { Add("CB_ReponseGetGPSVer"); }
    void CB_ReponseReturnProtocol(int, const unsigned char*, int) override { Add("CB_ReponseReturnProtocol"); }
    void CB_ConnectClose(int code) override
    {
        Add("CB_ConnectClose", code);
        if (onConnectClose) onConnectClose(this);
    }
    void CB_DownMenuResult(int) override { Add("CB_DownMenuResult"); }
    void CB_CompleteDownMenu(const char*, int) override { Add("CB_CompleteDownMenu"); }
    void CB_BusOnOfflineChangeNotify(CBaseBusInfo*, int, int) override { Add("CB_BusOnOfflineChangeNotify"); }
    void CB_Warn_ReponseOnlineNotify(tagWarn_OnlineNotifyWarn*) override { Add("CB_Warn_ReponseOnlineNotify"); }

    std::atomic<int>* m_pDestroyed;
};

// Short cycles so the tests need not wait real seconds; restored after.
class SessionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from the defaults so that only these two cycles change.
        tagLoginInfoTimings t = DefaultLoginInfoTimings();
        t.dwConnectCycleMs = 200;
        t.dwScanCycleMs = 200;
        CBaseLoginInfo::SetDefaultTimings(&t);
    }
    void TearDown() override
    {
        CBaseLoginInfo::SetDefaultTimings(nullptr);
        // Tests that need their own clock install it themselves. Clearing it here keeps it from
        // reaching the next test, even when a failed assertion ends the test early.
        CBaseLoginInfo::SetClock(nullptr);
    }
};

namespace session_test {
inline CBaseDepartmentInfo* MakeDepartment(CRecordingSession& s, int id, int kind)
{
    CBaseDepartmentInfo* d = s.NewOperatorDepartmentInfo();
    d->GetDepartmentBasic()->nDepID = id;
    d->GetDepartmentBasic()->byKind = (unsigned char)kind;
    bool isNew = false;
    // The id and kind are filled in by now, so the map and the lists receive a finished
    // department. The call needs isNew, but its answer is not used.
    s.insert_DepInfoMap(d, &isNew);
    s.AddDepartmentToLists(d);
    return d;
}

// dep must not be null: the vehicle is entered in the session's map and then handed to the
// department.
inline CBaseBusInfo* MakeBus(CRecordingSession& s, CBaseDepartmentInfo* dep, int id, const char* simText, int lon = 0,
                      int lat = 0)
{
    CBaseBusInfo* b = s.NewOperatorBusInfo();
    b->GetOriginBusBasicInfo()->nBusID = id;
    TextToSimId(b->GetOriginBusBasicInfo()->bySIMID, simText);
    b->GetOriginLastGPSPack()->nLongitude = lon;
    b->GetOriginLastGPSPack()->nLatitude = lat;
    s.insert_BusInfoMap(b);
    dep->AppendBus(b);  // the department owns it
    return b;
}
}  // namespace session_test
using session_test::MakeDepartment;
using session_test::MakeBus;
