/*
 * Wraps a named Windows mutex and remembers the error code its creation left, which IsExist later
 * reads. Lock and UnLock wait for and release the same handle.
 */
#include "SingletonUtility.h"

SingletonUtility::SingletonUtility(const std::wstring& name, bool)
{
    // FALSE leaves the mutex unowned, so creating the object does not take the lock.
    m_hMutex = CreateMutexW(NULL, FALSE, name.c_str());
    // Must directly follow CreateMutexW, as another API call could overwrite the code.
    m_dwError = GetLastError();
}

SingletonUtility::~SingletonUtility()
{
    if (m_hMutex) {
        ReleaseMutex(m_hMutex);   // fails harmlessly when this thread does not own it
        CloseHandle(m_hMutex);
    }
}

SingletonUtility& SingletonUtility::operator=(const SingletonUtility& other)
{
    if (this == &other) return *this;
    if (m_hMutex) CloseHandle(m_hMutex);
    m_hMutex = NULL;
    if (other.m_hMutex)
        DuplicateHandle(GetCurrentProcess(), other.m_hMutex, GetCurrentProcess(), &m_hMutex, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    m_dwError = other.m_dwError;
    return *this;
}

// Access denied counts too: the name exists, but this process may not open it.
bool SingletonUtility::IsExist() { return m_dwError == ERROR_ALREADY_EXISTS || m_dwError == ERROR_ACCESS_DENIED; }

unsigned long SingletonUtility::Lock(unsigned long timeoutMs) { return WaitForSingleObject(m_hMutex, timeoutMs); }

int SingletonUtility::UnLock() { return ReleaseMutex(m_hMutex); }
