// CTempList: the library's pointer list with an owner flag, and the guarded
// name map behind the image and font caches. Lists belong to the UI thread;
// the name map takes its own lock for every operation.
#pragma once
#include <windows.h>
#include "ScopedCS.h"

#include <map>
#include <string>

// Opaque iteration handle: the list node of the current element, valid until
// that element is removed.
struct _POSITION;

template <class T>
class CTempList
{
public:
    CTempList() : m_head(nullptr), m_tail(nullptr), m_count(0), m_owner(true) {}
    virtual ~CTempList() { RemoveAll(); }
    CTempList(const CTempList&) = delete;
    CTempList& operator=(const CTempList&) = delete;

    void AddTail(T* item, bool owner)
    {
        m_owner = owner;
        Node* n = new Node{m_tail, nullptr, item};
        if (m_tail)
            m_tail->next = n;
        else
            m_head = n;
        m_tail = n;
        ++m_count;
    }
    T* AddNew()
    {
        T* item = new T();
        AddTail(item, m_owner);
        return item;
    }
    void Remove(T* item)
    {
        Node* n = Find(item);
        if (!n)
            return;
        Unlink(n);
        if (m_owner && item)
            delete item;
    }
    // Unlinks the first entry equal to item without deleting it; false when absent.
    bool Detach(T* item)
    {
        Node* n = Find(item);
        if (!n)
            return false;
        Unlink(n);
        return true;
    }
    void RemoveAll()
    {
        Node* n = m_head;
        m_head = m_tail = nullptr;
        m_count = 0;
        while (n) {
            Node* next = n->next;
            if (m_owner && n->item)
                delete n->item;
            delete n;
            n = next;
        }
    }
    int GetCount() const { return m_count; }
    T* GetAt(int index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return n->item;
    }
    int IndexOf(T* item) const
    {
        int i = 0;
        for (Node* n = m_head; n; n = n->next, ++i)
            if (n->item == item)
                return i;
        return -1;
    }
    T* GetHead(_POSITION*& pos) const
    {
        pos = reinterpret_cast<_POSITION*>(m_head);
        return m_head ? m_head->item : nullptr;
    }
    T* GetTail(_POSITION*& pos) const
    {
        pos = reinterpret_cast<_POSITION*>(m_tail);
        return m_tail ? m_tail->item : nullptr;
    }
    // Moves on and gives the next entry; null (handle unchanged) at the end.
    T* GetNext(_POSITION*& pos) const
    {
        Node* n = reinterpret_cast<Node*>(pos);
        if (!n || !n->next)
            return nullptr;
        pos = reinterpret_cast<_POSITION*>(n->next);
        return n->next->item;
    }
    T* GetPrev(_POSITION*& pos) const
    {
        Node* n = reinterpret_cast<Node*>(pos);
        if (!n || !n->prev)
            return nullptr;
        pos = reinterpret_cast<_POSITION*>(n->prev);
        return n->prev->item;
    }
    bool Contains(T* item) const { return Find(item) != nullptr; }
    bool IsOwner() const { return m_owner; }

    // Unlinks item (when present) and inserts it after anchor. An anchor that
    // is not in the list leaves the item where it was, so it is never lost.
    void MoveAfter(T* item, T* anchor)
    {
        if (item == anchor)
            return;
        Node* a = Find(anchor);
        if (!a)
            return;
        if (Node* n = Find(item))
            Unlink(n);
        InsertAfterNode(a, item);
    }
    // Unlinks item and inserts it before anchor; an absent anchor leaves it in place.
    void MoveBefore(T* item, T* anchor)
    {
        Node* n = Find(item);
        if (!n || item == anchor)
            return;
        Node* a = Find(anchor);
        if (!a)
            return;
        Unlink(n);
        InsertBeforeNode(a, item);
    }

private:
    struct Node
    {
        Node* prev;
        Node* next;
        T* item;
    };
    Node* Find(T* item) const
    {
        for (Node* n = m_head; n; n = n->next)
            if (n->item == item)
                return n;
        return nullptr;
    }
    void Unlink(Node* n)
    {
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        --m_count;
        delete n;
    }
    void InsertAfterNode(Node* a, T* item)
    {
        Node* n = new Node{a, a->next, item};
        (a->next ? a->next->prev : m_tail) = n;
        a->next = n;
        ++m_count;
    }
    void InsertBeforeNode(Node* a, T* item)
    {
        Node* n = new Node{a->prev, a, item};
        (a->prev ? a->prev->next : m_head) = n;
        a->prev = n;
        ++m_count;
    }

    Node* m_head;
    Node* m_tail;
    int m_count;
    bool m_owner;
};

// Ordered map from a name to a pointer, every operation under its own lock.
// The map never owns the pointed objects: the caches free them first.
template <class T>
class CGuardedNameMap
{
public:
    CGuardedNameMap() : m_lock(new CRITICAL_SECTION) { InitializeCriticalSection(m_lock); }
    ~CGuardedNameMap()
    {
        DeleteCriticalSection(m_lock);
        delete m_lock;
    }
    CGuardedNameMap(const CGuardedNameMap&) = delete;
    CGuardedNameMap& operator=(const CGuardedNameMap&) = delete;

    T* Find(const std::wstring& key)
    {
        Guard g(m_lock);
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : it->second;
    }
    bool Insert(const std::wstring& key, T* value)
    {
        Guard g(m_lock);
        return m_map.insert(std::make_pair(key, value)).second;
    }
    bool Erase(const std::wstring& key)
    {
        Guard g(m_lock);
        return m_map.erase(key) != 0;
    }
    void Clear()
    {
        Guard g(m_lock);
        m_map.clear();
    }
    int Size()
    {
        Guard g(m_lock);
        return (int)m_map.size();
    }
    // For callers that walk the map or run compound steps; the lock is re-entrant.
    void AcquireCS() { EnterCriticalSection(m_lock); }
    void ReleaseCS() { LeaveCriticalSection(m_lock); }
    std::map<std::wstring, T*>& Map() { return m_map; }   // only while AcquireCS is held

private:
    using Guard = CScopedCS<CRITICAL_SECTION>;
    std::map<std::wstring, T*> m_map;   // guarded by m_lock
    CRITICAL_SECTION* m_lock;
};
