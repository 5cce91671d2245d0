// A named mutex: tells a process whether another already holds the name (the
// shell's single-instance test) and serves as a cross-process lock. Used by
// the thread that created it.
#pragma once
#include <windows.h>

#include <string>

#include "ElvarinDef.h"

class ELVARIN_API SingletonUtility
{
public:
    // The flag does not change the name.
    SingletonUtility(const std::wstring& name, bool global);
    ~SingletonUtility();
    SingletonUtility(const SingletonUtility&) = delete;
    // Takes its own duplicate of the other's handle, so each object closes one handle.
    SingletonUtility& operator=(const SingletonUtility& other);

    bool IsExist();
    unsigned long Lock(unsigned long timeoutMs);
    int UnLock();

private:
    unsigned long m_dwError;   // left by CreateMutexW
    HANDLE m_hMutex;           // owned
};
