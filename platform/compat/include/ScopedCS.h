// Holds a lock for a scope, so that no return path can leave it taken: an
// owner's lock (AcquireCS/ReleaseCS) or a bare critical section. Release()
// gives it up early where the holder must not keep it past a point (a
// callback, a socket wait, another owner's lock); the guard then does nothing
// more.
#pragma once
#include <windows.h>

template <class TOwner>
struct ScopedCSOps
{
    static void Take(TOwner* owner) { owner->AcquireCS(); }
    static void Give(TOwner* owner) { owner->ReleaseCS(); }
};

template <>
struct ScopedCSOps<CRITICAL_SECTION>
{
    static void Take(CRITICAL_SECTION* cs) { EnterCriticalSection(cs); }
    static void Give(CRITICAL_SECTION* cs) { LeaveCriticalSection(cs); }
};

template <class TOwner>
class CScopedCS
{
public:
    explicit CScopedCS(TOwner& owner) : owner_(&owner) { ScopedCSOps<TOwner>::Take(owner_); }
    explicit CScopedCS(TOwner* owner) : owner_(owner) { ScopedCSOps<TOwner>::Take(owner_); }
    ~CScopedCS() { Release(); }

    void Release()
    {
        if (!owner_) return;
        ScopedCSOps<TOwner>::Give(owner_);
        owner_ = nullptr;
    }

    CScopedCS(const CScopedCS&) = delete;
    CScopedCS& operator=(const CScopedCS&) = delete;

private:
    TOwner* owner_;
};
