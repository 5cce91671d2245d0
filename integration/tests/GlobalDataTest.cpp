// The process-wide notify registry: answers combined by AND, first attach wins,
// notifications re-entering the registry on their own thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "global/GlobalData.h"

namespace {

class Answering : public CGlobalData_NotifyObj
{
public:
    explicit Answering(int answer) : answer_(answer) {}
    int OnGlobalDataChange(unsigned int message, int value) override
    {
        ++calls;
        lastMessage = message;
        lastValue = value;
        return answer_;
    }
    int calls = 0;
    unsigned int lastMessage = 0;
    int lastValue = 0;
private:
    int answer_;
};

class GlobalDataTest : public ::testing::Test
{
protected:
    void SetUp() override { registry = CGlobalData::GetInstance(); registry->DetachAllNotifyObj(); }
    void TearDown() override { registry->DetachAllNotifyObj(); }
    CGlobalData* registry = nullptr;
};

}  // namespace

TEST_F(GlobalDataTest, InstanceExistsAtLoadWithEmptyRecords)
{
    ASSERT_NE(nullptr, registry);
    EXPECT_EQ(registry, CGlobalData::m_pInstance);
    EXPECT_EQ(0, registry->GetUserData()->nValue);
    EXPECT_TRUE(registry->GetUserData()->strText.empty());
    EXPECT_TRUE(registry->GetUserConfig()->strText.empty());
    EXPECT_EQ(registry->GetUserData(), CGlobalData::GetInstance()->GetUserData());
}

TEST_F(GlobalDataTest, BroadcastAndsAnswersInIdOrder)
{
    struct Case { std::vector<int> answers; int expected; } cases[] = {
        {{1, 3, 2}, 0},
        {{1, 1}, 1},
        {{3, 7}, 1},   // the result starts at 1, so only bit 0 survives
        {{}, 1},
        {{0}, 0},
    };
    for (const Case& c : cases)
    {
        registry->DetachAllNotifyObj();
        std::vector<Answering> objects;
        objects.reserve(c.answers.size());
        for (size_t i = 0; i < c.answers.size(); ++i)
        {
            objects.emplace_back(c.answers[i]);
            registry->AttachNotifyObj(static_cast<int>(10 - i), &objects.back());
        }
        EXPECT_EQ(c.expected, registry->NotifyGlobalDataChange(-1, 0x55u, -9));
        for (const Answering& o : objects)
        {
            EXPECT_EQ(1, o.calls);
            EXPECT_EQ(0x55u, o.lastMessage);
            EXPECT_EQ(-9, o.lastValue);
        }
        registry->DetachAllNotifyObj();
    }
}

TEST_F(GlobalDataTest, SingleTargetFirstAttachWinsAndDetach)
{
    Answering first(5), second(9);
    registry->AttachNotifyObj(4, &first);
    registry->AttachNotifyObj(4, &second);
    EXPECT_EQ(5, registry->NotifyGlobalDataChange(4, 1, 2));
    EXPECT_EQ(1, first.calls);
    EXPECT_EQ(0, second.calls);
    // An id nobody attached answers 1 and calls nothing.
    EXPECT_EQ(1, registry->NotifyGlobalDataChange(0, 1, 2));
    EXPECT_EQ(1, first.calls);
    registry->DetachNotifyObj(4);
    registry->DetachNotifyObj(4);
    EXPECT_EQ(1, registry->NotifyGlobalDataChange(4, 1, 2));
    registry->AttachNotifyObj(4, &second);
    EXPECT_EQ(9, registry->NotifyGlobalDataChange(4, 1, 2));
    registry->DetachAllNotifyObj();
    EXPECT_EQ(1, registry->NotifyGlobalDataChange(-1, 1, 2));
    EXPECT_EQ(1, second.calls);
}

namespace {
// Calls the registry again from inside its notification (same thread).
class Reentering : public CGlobalData_NotifyObj
{
public:
    int OnGlobalDataChange(unsigned int message, int value) override
    {
        if (message == 1)
            return CGlobalData::GetInstance()->NotifyGlobalDataChange(2, 7, value);
        return 1;
    }
};

struct ThreadArgs
{
    HANDLE started;
    LONG done;
};

DWORD WINAPI NotifyFromOtherThread(void* p)
{
    ThreadArgs* args = static_cast<ThreadArgs*>(p);
    SetEvent(args->started);
    CGlobalData::GetInstance()->NotifyGlobalDataChange(-1, 9, 0);
    InterlockedExchange(&args->done, 1);
    return 0;
}

// Holds its notification until released, so another thread must wait.
class Holding : public CGlobalData_NotifyObj
{
public:
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);
    ~Holding() { CloseHandle(release); }
    int OnGlobalDataChange(unsigned int message, int) override
    {
        if (message == 8)
            WaitForSingleObject(release, 10000);
        return 1;
    }
};
}  // namespace

TEST_F(GlobalDataTest, NotificationMayReenterOthersWait)
{
    Reentering outer;
    Answering inner(6);
    registry->AttachNotifyObj(1, &outer);
    registry->AttachNotifyObj(2, &inner);
    EXPECT_EQ(6, registry->NotifyGlobalDataChange(1, 1, 3));
    EXPECT_EQ(7u, inner.lastMessage);
    registry->DetachAllNotifyObj();

    Holding holder;
    registry->AttachNotifyObj(3, &holder);
    ThreadArgs args = {CreateEventW(NULL, TRUE, FALSE, NULL), 0};
    // The holder blocks on this thread inside the registry lock once the worker exists.
    HANDLE worker = NULL;
    // The holder keeps the lock a while longer after the starter's check, as a
    // slow observer would: a fixed hold, since no event marks "a while".
    struct Releaser { static DWORD WINAPI Run(void* p) { Sleep(300); SetEvent(*(HANDLE*)p); return 0; } };
    HANDLE releaser = CreateThread(NULL, 0, &Releaser::Run, &holder.release, 0, NULL);
    worker = CreateThread(NULL, 0, &NotifyFromOtherThread, &args, CREATE_SUSPENDED, NULL);
    // Start the worker from within the held notification: it must wait for the lock.
    struct Starter : CGlobalData_NotifyObj
    {
        HANDLE worker; ThreadArgs* args; LONG doneSeenInside = -1;
        int OnGlobalDataChange(unsigned int message, int) override
        {
            if (message != 8) return 1;
            ResumeThread(worker);
            WaitForSingleObject(args->started, 10000);
            // Time for a worker that ignored the lock to finish: a thread waiting
            // for a lock sends no event of its own.
            Sleep(100);
            doneSeenInside = InterlockedCompareExchange(&args->done, 0, 0);
            return 1;
        }
    } starter;
    starter.worker = worker;
    starter.args = &args;
    registry->AttachNotifyObj(0, &starter);
    EXPECT_EQ(1, registry->NotifyGlobalDataChange(-1, 8, 0));
    EXPECT_EQ(0, starter.doneSeenInside);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker, 10000));
    EXPECT_EQ(1, args.done);
    WaitForSingleObject(releaser, 10000);
    CloseHandle(releaser);
    CloseHandle(worker);
    CloseHandle(args.started);
}

// Modules built apart implement the notify interface: its one operation is slot 0.
TEST_F(GlobalDataTest, NotifyOperationIsSlotZero)
{
    Answering object(42);
    typedef int (*Slot0)(CGlobalData_NotifyObj*, unsigned int, int);
    void** table = *reinterpret_cast<void***>(static_cast<CGlobalData_NotifyObj*>(&object));
    EXPECT_EQ(42, reinterpret_cast<Slot0>(table[0])(&object, 3, 4));
    EXPECT_EQ(3u, object.lastMessage);
    static_assert(sizeof(CGlobalData_NotifyObj) == sizeof(void*), "only a table pointer");
}
