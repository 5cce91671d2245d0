// The byte archive every remote call and its records are written into and read
// back from, and the exception it throws. Plain C++ over bytes (no windows.h):
// the same code builds natively for the fuzz target.
#pragma once
#include "../CorbiskDef.h"
#include <compat/CTime.h>

#include <cstdint>
#include <exception>
#include <list>
#include <string>
#include <vector>

#ifndef _WIN32
#define __int64 long long   // as the Windows compilers spell it
#endif

class CRFCSerializable;

// Thrown by the archive (always code 1, no text); caught at the encode and
// decode boundary of CRFCFunction, never beyond it.
class CORBISK_API rfc_exception : public std::exception
{
public:
    explicit rfc_exception(unsigned code);
    rfc_exception(const char* text, unsigned code);
    rfc_exception(const rfc_exception& o);
    rfc_exception& operator=(const rfc_exception& o);
    ~rfc_exception() noexcept override;
    const char* what() const noexcept override;
    unsigned GetCode() const;

private:
    std::string m_text;
    unsigned m_code;
};

// Wire constants of the archive, shared by writer and reader.
enum : unsigned
{
    RFC_ARCHIVE_GROW_STEP = 16384,   // growth unit and the default capacity
    RFC_ARCHIVE_TEXT_MAX = 0xFFFF,   // a text's u16 byte count
    RFC_ARCHIVE_ERROR = 1,           // the only code the archive throws
};

class CORBISK_API CRFCArchive
{
public:
    explicit CRFCArchive(unsigned size = RFC_ARCHIVE_GROW_STEP);
    // Wraps existing bytes for reading; frees them with delete[] only when own.
    CRFCArchive(unsigned char* data, unsigned len, bool own);
    // Copies own their data: an owning archive's copy gets its own block (two
    // owners of one block would free it twice); a borrowed buffer stays borrowed.
    CRFCArchive(const CRFCArchive& other);
    CRFCArchive& operator=(const CRFCArchive& other);
    virtual ~CRFCArchive();

    void SetBuffer(unsigned char* data, unsigned len, bool own);

    CRFCArchive& operator<<(char v);
    CRFCArchive& operator<<(unsigned char v);
    CRFCArchive& operator<<(short v);
    CRFCArchive& operator<<(unsigned short v);
    CRFCArchive& operator<<(int v);
    CRFCArchive& operator<<(unsigned int v);
    CRFCArchive& operator<<(long v);
    CRFCArchive& operator<<(unsigned long v);
    CRFCArchive& operator<<(__int64 v);
    CRFCArchive& operator<<(unsigned __int64 v);
    CRFCArchive& operator<<(float v);
    CRFCArchive& operator<<(double v);
    CRFCArchive& operator<<(const std::string& v);
    CRFCArchive& operator<<(const CTime& v);
    CRFCArchive& operator<<(const std::vector<CRFCSerializable*>& v);
    CRFCArchive& operator<<(const std::list<CRFCSerializable*>& v);

    CRFCArchive& operator>>(char& v);
    CRFCArchive& operator>>(unsigned char& v);
    CRFCArchive& operator>>(short& v);
    CRFCArchive& operator>>(unsigned short& v);
    CRFCArchive& operator>>(int& v);
    CRFCArchive& operator>>(unsigned int& v);
    CRFCArchive& operator>>(long& v);
    CRFCArchive& operator>>(unsigned long& v);
    CRFCArchive& operator>>(__int64& v);
    CRFCArchive& operator>>(unsigned __int64& v);
    CRFCArchive& operator>>(float& v);
    CRFCArchive& operator>>(double& v);
    CRFCArchive& operator>>(std::string& v);
    CRFCArchive& operator>>(CTime& v);

    void WriteString(const std::string& v);
    void WriteString(const char* v);
    // Fixed-width field: zero-filled, then min(width, strlen) bytes; no prefix.
    void WriteString(const char* v, int width);
    CRFCArchive& ReadString(std::string& v);
    CRFCArchive& ReadString(std::string& v, int width);

    void Write(const void* p, unsigned n);
    unsigned Read(void* p, unsigned n);
    void WriteBytes(const unsigned char* p, unsigned n);
    // Allocates with new[] (the caller frees with delete[]); null for 0 bytes.
    unsigned ReadBytes(unsigned char*& p);

    CRFCArchive& WriteDate(const CTime& v);
    CRFCArchive& WriteTime(const CTime& v);
    CRFCArchive& ReadDate(CTime& v);
    CRFCArchive& ReadTime(CTime& v);

    unsigned char* GetBuffer() const { return m_pBuffer; }
    unsigned char* GetCurrentBuffer() const { return m_pBuffer + m_nReadPos; }
    unsigned GetBufLen() const { return m_nCapacity; }
    unsigned GetWritePos() const { return m_nLength; }
    unsigned GetReadPos() const { return m_nReadPos; }
    bool IsReadEnd() const { return m_nReadPos >= m_nLength; }
    // Bytes left to read (0 when the read position was sought past the end).
    unsigned GetReadRemain() const { return m_nReadPos < m_nLength ? m_nLength - m_nReadPos : 0; }

    // origin 0: absolute; 2: current - offset; other: current + offset.
    // They return the previous position and check nothing (callers keep them in range).
    unsigned SeekWritePos(int offset, int origin);
    unsigned SeekReadPos(int offset, int origin);

    void Reset();
    void Clear();
    unsigned char* Detach();
    int Remove(int n);

    bool IsLittleEndian() const { return true; }
    void SetLittleEndian(bool little) { m_bLittleEndian = little; }
    unsigned GetParamVer() const { return m_nParamVer; }
    void SetParamVer(unsigned v) { m_nParamVer = v; }

protected:
    bool AdjustBuffer(unsigned n);

private:
    void EnsureRoom(unsigned n);
    void Need(unsigned n) const;   // throws unless n bytes remain to read
    void WriteInt(std::uint64_t v, unsigned size);
    std::uint64_t ReadInt(unsigned size);
    void CopyFrom(const CRFCArchive& other);

    bool m_bOwns;
    unsigned char* m_pBuffer;
    unsigned m_nCapacity;
    unsigned m_nLength;      // also the write position
    unsigned m_nReadPos;
    bool m_bLittleEndian;    // set by every constructor; nothing in the system clears it
    unsigned m_nParamVer;    // version byte of the function header last written or read
};
