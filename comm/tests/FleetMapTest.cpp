// The locked map: single operations, pointer-valued maps, copies with their
// own lock, and re-entry from a thread that holds the lock.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "TestSupport.h"
#include "STLMapOperator.h"

namespace {

struct Record
{
    int a;
    char text[8];
};

// Runs fn on a thread; true when it finished within timeoutMs.
template <class Fn>
class ThreadProbe
{
public:
    explicit ThreadProbe(Fn fn) : fn_(fn), thread_(CreateThread(NULL, 0, &ThreadProbe::Run, this, 0, NULL)) {}
    ~ThreadProbe()
    {
        testsupport::JoinThreadOrEnd(thread_, 60000, "a thread using the locked map");
        CloseHandle(thread_);
    }
    bool FinishedWithin(DWORD timeoutMs) { return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0; }

private:
    static DWORD WINAPI Run(void* self)
    {
        static_cast<ThreadProbe*>(self)->fn_();
        return 0;
    }
    Fn fn_;
    HANDLE thread_;
};

template <class Fn>
ThreadProbe<Fn>* StartProbe(Fn fn)
{
    return new ThreadProbe<Fn>(fn);
}

}  // namespace

TEST(FleetMap, RecordValuesFindInsertEraseAndClear)
{
    CSTLMapOperator<int, Record> map;
    EXPECT_EQ(nullptr, map.Find(1));
    EXPECT_EQ(0, map.Size());

    Record first = {1, "one"};
    Record second = {2, "two"};
    bool inserted = false;
    Record* stored = map.Insert(5, first, &inserted);
    EXPECT_TRUE(inserted);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(stored, map.Find(5));

    // A present key keeps its old value and hands back its address.
    Record* again = map.Insert(5, second, &inserted);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(stored, again);
    EXPECT_EQ(1, map.Find(5)->a);
    EXPECT_STREQ("one", map.Find(5)->text);

    map.Insert(7, second, nullptr);   // the flag is optional
    EXPECT_EQ(2, map.Size());

    // Erasing an absent key changes nothing and gives the end.
    EXPECT_TRUE(map.Erase(99) == map.End());
    EXPECT_EQ(2, map.Size());
    // Erasing a key gives the position behind it.
    CSTLMapOperator<int, Record>::iterator behind = map.Erase(5);
    ASSERT_TRUE(behind != map.End());
    EXPECT_EQ(7, behind->first);
    EXPECT_EQ(nullptr, map.Find(5));

    map.Clear();
    EXPECT_EQ(0, map.Size());
    EXPECT_TRUE(map.Begin() == map.End());
}

TEST(FleetMap, PointerValuesHandBackThePointerItself)
{
    int x = 1, y = 2;
    CSTLMapOperator<int, int*> map;
    EXPECT_EQ(nullptr, map.Find(3));
    bool inserted = false;
    EXPECT_EQ(&x, map.Insert(3, &x, &inserted));
    EXPECT_TRUE(inserted);
    EXPECT_EQ(&x, map.Insert(3, &y, &inserted));   // the old pointer stays
    EXPECT_FALSE(inserted);
    EXPECT_EQ(&x, map.Find(3));
    map.Clear();   // never frees what the pointers designate
    EXPECT_EQ(1, x);
}

TEST(FleetMap, StringKeysWalkInByteOrder)
{
    CSTLMapOperator<std::string, int> map;
    map.Insert("b", 2, nullptr);
    map.Insert("B", 1, nullptr);
    map.Insert("\xB1\xB1", 3, nullptr);   // code-page bytes sort after ASCII
    std::string order;
    map.AcquireCS();
    for (CSTLMapOperator<std::string, int>::iterator it = map.Begin(); it != map.End(); ++it)
        order += std::to_string(it->second);
    map.ReleaseCS();
    EXPECT_EQ("123", order);
}

TEST(FleetMap, SelfAssignmentAndCopies)
{
    CSTLMapOperator<int, int> map;
    map.Insert(1, 10, nullptr);
    map.Insert(2, 20, nullptr);
    CRITICAL_SECTION* lock = map.m_pCriticalSection;
    CSTLMapOperator<int, int>& alias = map;
    map = alias;
    EXPECT_EQ(2, map.Size());
    EXPECT_EQ(lock, map.m_pCriticalSection);

    CSTLMapOperator<int, int> copy(map);
    EXPECT_EQ(2, copy.Size());
    EXPECT_NE(map.m_pCriticalSection, copy.m_pCriticalSection);
    *copy.Find(1) = 11;
    EXPECT_EQ(10, *map.Find(1));   // entries are copied, not shared

    CSTLMapOperator<int, int> target;
    CRITICAL_SECTION* targetLock = target.m_pCriticalSection;
    target.Insert(9, 90, nullptr);
    target = map;
    EXPECT_EQ(2, target.Size());
    EXPECT_EQ(nullptr, target.Find(9));
    EXPECT_EQ(targetLock, target.m_pCriticalSection);   // assignment keeps its own lock
}

TEST(FleetMap, CopyHasItsOwnLockWhileTheSourceIsHeld)
{
    CSTLMapOperator<int, int> source;
    source.Insert(1, 1, nullptr);
    CSTLMapOperator<int, int> copy(source);

    source.AcquireCS();
    auto* onCopy = StartProbe([&copy] {
        copy.Insert(2, 2, nullptr);
        copy.Size();
    });
    EXPECT_TRUE(onCopy->FinishedWithin(5000));

    // The source's own lock really holds other threads off.
    auto* onSource = StartProbe([&source] { source.Size(); });
    EXPECT_FALSE(onSource->FinishedWithin(200));
    source.ReleaseCS();
    EXPECT_TRUE(onSource->FinishedWithin(5000));
    delete onCopy;
    delete onSource;
    EXPECT_EQ(2, copy.Size());
}

TEST(FleetMap, OperationsReenterTheLockHeldByTheSameThread)
{
    CSTLMapOperator<int, int> map;
    map.AcquireCS();
    map.Insert(1, 5, nullptr);
    EXPECT_EQ(1, map.Size());
    EXPECT_EQ(5, *map.Find(1));
    map.ReleaseCS();
}
