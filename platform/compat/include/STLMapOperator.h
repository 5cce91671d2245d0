// CSTLMapOperator: an ordered map with a critical section of its own.
//
// Header-only on purpose: every module that shares these maps compiles the
// same template, and the local-database library takes an instance across its
// interface, so the member layout (the map, then the lock pointer) and the
// behaviour below are a contract. Do not add members or virtual functions.
//
// Every single operation takes the object's lock for its own duration. Callers
// that need several operations to be seen together (look up then change,
// count then walk) hold AcquireCS/ReleaseCS around them; the lock is a
// critical section, so the operations inside re-enter it without blocking.
//
// Values are stored by copy. For pointer value types Find and Insert hand
// back the stored pointer itself; for record value types the address of the
// record inside the map (valid until the entry is erased or the map cleared).
// A pointer-valued map never owns what its pointers designate.
#pragma once

#include <windows.h>

#include "ScopedCS.h"

#include <map>
#include <new>

namespace stlmap_detail {

// What Find/Insert return for a value type: the record's address, or for a
// pointer-valued map the stored pointer.
template <class V>
struct ValueAccess
{
    typedef V* Result;
    static Result Of(V& stored) { return &stored; }
};

template <class T>
struct ValueAccess<T*>
{
    typedef T* Result;
    static Result Of(T*& stored) { return stored; }
};

}  // namespace stlmap_detail

template <class K, class V>
class CSTLMapOperator
{
public:
    typedef std::map<K, V> MapType;
    typedef typename MapType::iterator iterator;
    typedef typename stlmap_detail::ValueAccess<V>::Result FindResult;

    CSTLMapOperator() : m_pCriticalSection(NewLock()) {}

    // A copy gets a lock of its own. The source is read without its lock:
    // the caller keeps other threads from changing it during the copy.
    CSTLMapOperator(const CSTLMapOperator& other)
        : m_mapData(other.m_mapData), m_pCriticalSection(NewLock())
    {
    }

    // Assignment copies the entries and keeps this object's own lock.
    CSTLMapOperator& operator=(const CSTLMapOperator& other)
    {
        if (this != &other)
            m_mapData = other.m_mapData;
        return *this;
    }

    ~CSTLMapOperator()
    {
        if (m_pCriticalSection)
        {
            DeleteCriticalSection(m_pCriticalSection);
            delete m_pCriticalSection;
            m_pCriticalSection = NULL;
        }
    }

    void AcquireCS() { EnterCriticalSection(m_pCriticalSection); }
    void ReleaseCS() { LeaveCriticalSection(m_pCriticalSection); }

    // Null when the key is absent.
    FindResult Find(K key)
    {
        CScopedCS<CSTLMapOperator> guard(this);
        iterator it = m_mapData.find(key);
        if (it == m_mapData.end())
            return FindResult();
        return stlmap_detail::ValueAccess<V>::Of(it->second);
    }

    // Inserts a copy when the key is absent; an existing value is never
    // overwritten. *inserted (when given) tells which happened; the result
    // designates the stored value (the old one for a present key).
    FindResult Insert(K key, const V& value, bool* inserted)
    {
        CScopedCS<CSTLMapOperator> guard(this);
        std::pair<iterator, bool> res = m_mapData.insert(std::make_pair(key, value));
        if (inserted)
            *inserted = res.second;
        return stlmap_detail::ValueAccess<V>::Of(res.first->second);
    }

    // The position behind the erased entry, or End() when the key is absent.
    iterator Erase(K key)
    {
        CScopedCS<CSTLMapOperator> guard(this);
        iterator it = m_mapData.find(key);
        if (it == m_mapData.end())
            return m_mapData.end();
        return m_mapData.erase(it);
    }

    void Clear()
    {
        CScopedCS<CSTLMapOperator> guard(this);
        m_mapData.clear();
    }

    int Size()
    {
        CScopedCS<CSTLMapOperator> guard(this);
        return static_cast<int>(m_mapData.size());
    }

    iterator Begin()
    {
        CScopedCS<CSTLMapOperator> guard(this);
        return m_mapData.begin();
    }

    iterator End()
    {
        CScopedCS<CSTLMapOperator> guard(this);
        return m_mapData.end();
    }

public:
    // Public so that walkers read entries directly while they hold AcquireCS.
    MapType m_mapData;
    CRITICAL_SECTION* m_pCriticalSection;

private:
    static CRITICAL_SECTION* NewLock()
    {
        CRITICAL_SECTION* cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }

};
