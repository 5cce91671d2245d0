// Holds an owner's lock (AcquireCS/ReleaseCS) for a scope, so that no return
// path can leave it taken. Release() gives it up early where the owner must
// not hold it past a point (a callback, a socket wait, another owner's lock);
// the guard then does nothing more.
#pragma once

template <class TOwner>
class CScopedCS
{
public:
    explicit CScopedCS(TOwner& owner) : owner_(&owner) { owner_->AcquireCS(); }
    explicit CScopedCS(TOwner* owner) : owner_(owner) { owner_->AcquireCS(); }
    ~CScopedCS() { Release(); }

    void Release()
    {
        if (!owner_) return;
        owner_->ReleaseCS();
        owner_ = nullptr;
    }

    CScopedCS(const CScopedCS&) = delete;
    CScopedCS& operator=(const CScopedCS&) = delete;

private:
    TOwner* owner_;
};
