// Everything that can be written into a CRFCArchive, and the generic value
// holders the record and function classes are built from. Plain C++ (no
// windows.h): the readers decode outside bytes and are fuzzed natively.
#pragma once
#include "RFCArchive.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// No data: its copy and assignment copy nothing. They cannot throw, which
// lets vectors of values move their elements when they grow instead of
// copying every text and block in them.
class CORBISK_API CRFCSerializable
{
public:
    CRFCSerializable();
    CRFCSerializable(const CRFCSerializable&) noexcept;
    CRFCSerializable& operator=(const CRFCSerializable&) noexcept;
    virtual ~CRFCSerializable();
    virtual void WriteObject(CRFCArchive& ar) = 0;
    virtual void ReadObject(CRFCArchive& ar) = 0;
};

// One value, set and read directly by the caller.
template <class T>
class CRFCBaseType : public CRFCSerializable
{
public:
    CRFCBaseType();
    CRFCBaseType(const T& v);
    void WriteObject(CRFCArchive& ar) override;
    void ReadObject(CRFCArchive& ar) override;

    T m_Value;
};

// A raw element block: u32 count, then count * sizeof(T) bytes as they lie in
// memory (so int elements are little-endian whatever the archive's flag).
template <class T>
class CRFCBaseArray : public CRFCSerializable
{
public:
    CRFCBaseArray();
    CRFCBaseArray(const CRFCBaseArray& o);   // the copy gets a block of its own
    CRFCBaseArray& operator=(const CRFCBaseArray& o);
    ~CRFCBaseArray() override;

    void SetSize(unsigned n);
    T* GetAt(unsigned i);
    unsigned GetSize() const;
    T* GetData();

    void WriteObject(CRFCArchive& ar) override;
    void ReadObject(CRFCArchive& ar) override;

    T* m_pData;        // owned, new[]; null when empty
    unsigned m_nSize;

private:
    void Free();
    void CopyFrom(const CRFCBaseArray& o);
};

// A count-checked element count for the vector readers: every record takes at
// least one byte, so a count above the bytes left is refused before looping.
inline unsigned RFCReadElementCount(CRFCArchive& ar)
{
    unsigned int n = 0;
    ar >> n;
    if (n > ar.GetReadRemain())
        throw rfc_exception(RFC_ARCHIVE_ERROR);
    return n;
}

// Records held by value: u32 count, then each record's own encoding.
template <class T>
class CRFCVector : public CRFCSerializable
{
public:
    void WriteObject(CRFCArchive& ar) override;
    // Appends to what the vector already holds.
    void ReadObject(CRFCArchive& ar) override;

    std::vector<T> m_vData;
};

// Owned record pointers; same wire format as CRFCVector. Copies are deep.
template <class T>
class CRFCVectorPtr : public CRFCSerializable
{
public:
    CRFCVectorPtr() {}
    CRFCVectorPtr(const CRFCVectorPtr& o);
    CRFCVectorPtr& operator=(const CRFCVectorPtr& o);
    ~CRFCVectorPtr() override;

    void WriteObject(CRFCArchive& ar) override;
    // Appends; each element is in the vector (owned) before it reads itself,
    // so a short archive leaves nothing leaked.
    void ReadObject(CRFCArchive& ar) override;

    std::vector<T*> m_vData;

private:
    void Free();
};

// Out of the class bodies so that the explicit instantiations below export them.

template <class T> CRFCBaseType<T>::CRFCBaseType() : m_Value() {}
template <class T> CRFCBaseType<T>::CRFCBaseType(const T& v) : m_Value(v) {}
template <class T> void CRFCBaseType<T>::WriteObject(CRFCArchive& ar) { ar << m_Value; }
template <class T> void CRFCBaseType<T>::ReadObject(CRFCArchive& ar) { ar >> m_Value; }

template <class T> CRFCBaseArray<T>::CRFCBaseArray() : m_pData(nullptr), m_nSize(0) {}

template <class T>
CRFCBaseArray<T>::CRFCBaseArray(const CRFCBaseArray& o) : CRFCSerializable(o), m_pData(nullptr), m_nSize(0)
{
    CopyFrom(o);
}

template <class T>
CRFCBaseArray<T>& CRFCBaseArray<T>::operator=(const CRFCBaseArray& o)
{
    if (this != &o) {
        Free();
        CopyFrom(o);
    }
    return *this;
}

template <class T> CRFCBaseArray<T>::~CRFCBaseArray() { Free(); }

template <class T>
void CRFCBaseArray<T>::SetSize(unsigned n)
{
    Free();
    if (n > 0) {
        m_pData = new T[n]();
        m_nSize = n;
    }
}

template <class T> T* CRFCBaseArray<T>::GetAt(unsigned i) { return i < m_nSize ? m_pData + i : nullptr; }
template <class T> unsigned CRFCBaseArray<T>::GetSize() const { return m_nSize; }
template <class T> T* CRFCBaseArray<T>::GetData() { return m_pData; }

template <class T>
void CRFCBaseArray<T>::WriteObject(CRFCArchive& ar)
{
    ar << static_cast<unsigned int>(m_nSize);
    if (m_pData && m_nSize)
        ar.Write(m_pData, m_nSize * static_cast<unsigned>(sizeof(T)));
}

template <class T>
void CRFCBaseArray<T>::ReadObject(CRFCArchive& ar)
{
    unsigned int n = 0;
    ar >> n;
    Free();
    if (n == 0)
        return;
    // The count comes from outside: check the bytes exist before allocating
    // (and before n * sizeof(T) could wrap in 32 bits).
    if (std::uint64_t(n) * sizeof(T) > ar.GetReadRemain())
        throw rfc_exception(RFC_ARCHIVE_ERROR);
    m_pData = new T[n];
    m_nSize = n;
    ar.Read(m_pData, n * static_cast<unsigned>(sizeof(T)));
}

template <class T>
void CRFCBaseArray<T>::Free()
{
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
}

template <class T>
void CRFCBaseArray<T>::CopyFrom(const CRFCBaseArray& o)
{
    if (o.m_pData && o.m_nSize) {
        m_pData = new T[o.m_nSize];
        std::memcpy(m_pData, o.m_pData, o.m_nSize * sizeof(T));
        m_nSize = o.m_nSize;
    }
}

template <class T>
void CRFCVector<T>::WriteObject(CRFCArchive& ar)
{
    ar << static_cast<unsigned int>(m_vData.size());
    for (T& item : m_vData)
        item.WriteObject(ar);
}

template <class T>
void CRFCVector<T>::ReadObject(CRFCArchive& ar)
{
    unsigned n = RFCReadElementCount(ar);
    // Room for the announced count up front, within a bound: the count is
    // the peer's word, checked only against the bytes left.
    const unsigned kReserveMax = 65536;
    m_vData.reserve(m_vData.size() + (n < kReserveMax ? n : kReserveMax));
    // Each value reads itself in its place: no second value to move from and
    // destroy per element. One cut short leaves the vector as it was before it.
    for (unsigned i = 0; i < n; ++i) {
        m_vData.emplace_back();
        try {
            m_vData.back().ReadObject(ar);
        } catch (...) {
            m_vData.pop_back();
            throw;
        }
    }
}

template <class T>
CRFCVectorPtr<T>::CRFCVectorPtr(const CRFCVectorPtr& o) : CRFCSerializable(o)
{
    for (T* item : o.m_vData)
        m_vData.push_back(item ? new T(*item) : nullptr);
}

template <class T>
CRFCVectorPtr<T>& CRFCVectorPtr<T>::operator=(const CRFCVectorPtr& o)
{
    if (this != &o) {
        CRFCVectorPtr copy(o);
        Free();
        m_vData.swap(copy.m_vData);
    }
    return *this;
}

template <class T> CRFCVectorPtr<T>::~CRFCVectorPtr() { Free(); }

template <class T>
void CRFCVectorPtr<T>::WriteObject(CRFCArchive& ar)
{
    ar << static_cast<unsigned int>(m_vData.size());
    for (T* item : m_vData) {
        if (!item)
            throw rfc_exception(RFC_ARCHIVE_ERROR);   // the count promised it
        item->WriteObject(ar);
    }
}

template <class T>
void CRFCVectorPtr<T>::ReadObject(CRFCArchive& ar)
{
    unsigned n = RFCReadElementCount(ar);
    for (unsigned i = 0; i < n; ++i) {
        T* item = new T;
        m_vData.push_back(item);
        item->ReadObject(ar);
    }
}

template <class T>
void CRFCVectorPtr<T>::Free()
{
    for (T* item : m_vData)
        delete item;
    m_vData.clear();
}

// The exported instances (defined and exported by RFCSerializable.cpp).
#if defined(_WIN32) && !defined(CORBISK_EXPORTS)
extern template class CORBISK_API CRFCBaseType<unsigned char>;
extern template class CORBISK_API CRFCBaseType<short>;
extern template class CORBISK_API CRFCBaseType<int>;
extern template class CORBISK_API CRFCBaseType<__int64>;
extern template class CORBISK_API CRFCBaseType<std::string>;
extern template class CORBISK_API CRFCBaseType<float>;
extern template class CORBISK_API CRFCBaseType<double>;
extern template class CORBISK_API CRFCBaseArray<unsigned char>;
extern template class CORBISK_API CRFCBaseArray<int>;
extern template class CORBISK_API CRFCVector<CRFCBaseType<std::string>>;
#endif
