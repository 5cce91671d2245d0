/*
 * Encodes values into a growable block of bytes and decodes them again. Writes append at m_nLength
 * and reads advance m_nReadPos, so one archive can be filled and then read without a rewind.
 * Integers, counts and floating-point bits go through WriteInt and ReadInt, which apply the byte
 * order flag. Write paths reserve space with EnsureRoom, read paths check the remainder with Need,
 * and both report failure by throwing rfc_exception. No type tags are stored, so a reader must ask
 * for the same types in the same order, under the same byte order, as the writer used.
 */
#include "RFCArchive.h"
#include "RFCSerializable.h"

#include <cstring>

namespace {

// Encodings of the archive's date-time forms (shared by writer and reader).
enum : unsigned
{
    RFC_CTIME_BYTES = 7,   // u16 year, month, day, hour, minute, second
    RFC_DATE_BYTES = 4,    // u16 year, month, day
    RFC_TIME_BYTES = 3,    // hour, minute, second
};

// The fields of a CTime in local time; zeros when the runtime cannot break it down.
std::tm LocalFields(const CTime& v)
{
    std::tm t = {};
    if (!v.GetLocalTm(&t)) {
        // GetLocalTm may have filled part of the struct, so it is wiped again. The writers add
        // 1900 to the year and 1 to the month; -1900 and -1 cancel that, and zero bytes go out for
        // every field.
        std::memset(&t, 0, sizeof(t));
        t.tm_year = -1900;
        t.tm_mon = -1;
    }
    return t;
}

}  // namespace

rfc_exception::rfc_exception(unsigned code) : m_code(code) {}
// A null text becomes an empty one, since std::string cannot be built from a null pointer; what()
// then answers with the class name.
rfc_exception::rfc_exception(const char* text, unsigned code) : m_text(text ? text : ""), m_code(code) {}
rfc_exception::rfc_exception(const rfc_exception& o) = default;
rfc_exception& rfc_exception::operator=(const rfc_exception& o) = default;
rfc_exception::~rfc_exception() noexcept {}
const char* rfc_exception::what() const noexcept { return m_text.empty() ? "rfc_exception" : m_text.c_str(); }
unsigned rfc_exception::GetCode() const { return m_code; }

CRFCArchive::CRFCArchive(unsigned size)
    : m_bOwns(true), m_pBuffer(nullptr), m_nCapacity(0), m_nLength(0), m_nReadPos(0),
      m_bLittleEndian(true), m_nParamVer(0)
{
    // With size 0 nothing is allocated, and the first write gets its block from AdjustBuffer.
    if (size > 0) {
        m_pBuffer = new unsigned char[size];
        m_nCapacity = size;
    }
}

// Length equals capacity, so the bytes are readable at once and there is no spare room. A write
// needs growth, which a borrowed buffer refuses, unless the write position was first moved back,
// for instance by Reset.
CRFCArchive::CRFCArchive(unsigned char* data, unsigned len, bool own)
    : m_bOwns(own), m_pBuffer(data), m_nCapacity(len), m_nLength(len), m_nReadPos(0),
      m_bLittleEndian(true), m_nParamVer(0)
{
}

CRFCArchive::CRFCArchive(const CRFCArchive& other)
    : m_bOwns(true), m_pBuffer(nullptr), m_nCapacity(0), m_nLength(0), m_nReadPos(0),
      m_bLittleEndian(true), m_nParamVer(0)
{
    CopyFrom(other);
}

CRFCArchive& CRFCArchive::operator=(const CRFCArchive& other)
{
    if (this != &other) {
        // CopyFrom overwrites the pointer and the ownership flag without freeing anything, so the
        // old block has to go first. The self-assignment test matters for the same reason: Clear
        // would discard the very bytes about to be copied.
        Clear();
        CopyFrom(other);
    }
    return *this;
}

void CRFCArchive::CopyFrom(const CRFCArchive& other)
{
    m_bOwns = other.m_bOwns;
    m_nCapacity = other.m_nCapacity;
    m_nLength = other.m_nLength;
    m_nReadPos = other.m_nReadPos;
    m_bLittleEndian = other.m_bLittleEndian;
    m_nParamVer = other.m_nParamVer;
    // The copy gets the full capacity of the source, but just the written bytes are transferred. A
    // borrowed source takes the other branch, where both archives point at the same bytes and the
    // lender must outlive both.
    if (other.m_bOwns && other.m_pBuffer && other.m_nCapacity > 0) {
        m_pBuffer = new unsigned char[other.m_nCapacity];
        std::memcpy(m_pBuffer, other.m_pBuffer, other.m_nLength);
    } else {
        m_pBuffer = other.m_bOwns ? nullptr : other.m_pBuffer;
        if (!m_pBuffer)
            m_nCapacity = 0;
    }
}

CRFCArchive::~CRFCArchive()
{
    if (m_bOwns)
        delete[] m_pBuffer;
}

void CRFCArchive::SetBuffer(unsigned char* data, unsigned len, bool own)
{
    m_bOwns = own;
    m_pBuffer = data;
    m_nCapacity = len;
    m_nLength = len;
    m_nReadPos = 0;
}

// Replaces the block with one that holds n more bytes, rounded up to a multiple of 16384: 16380
// bytes written plus 8 wanted is 16388, which gives 32768. Pointers obtained earlier from
// GetBuffer are invalid afterwards. A borrowed buffer cannot be exchanged, because the archive may
// not free it.
bool CRFCArchive::AdjustBuffer(unsigned n)
{
    if (!m_bOwns)
        throw rfc_exception(RFC_ARCHIVE_ERROR);
    // 64-bit sum: a length near 4 GiB must not wrap into a small block.
    std::uint64_t want = std::uint64_t(m_nLength) + n;
    want = (want + RFC_ARCHIVE_GROW_STEP - 1) / RFC_ARCHIVE_GROW_STEP * RFC_ARCHIVE_GROW_STEP;
    if (want > 0xFFFFFFFFull)
        throw rfc_exception(RFC_ARCHIVE_ERROR);
    // Allocated before the old block is released, so a failed allocation leaves the archive as it
    // was.
    unsigned char* block = new unsigned char[size_t(want)];
    if (m_pBuffer && m_nLength)
        std::memcpy(block, m_pBuffer, m_nLength);
    delete[] m_pBuffer;
    m_pBuffer = block;
    m_nCapacity = unsigned(want);
    return true;
}

void CRFCArchive::EnsureRoom(unsigned n)
{
    if (std::uint64_t(m_nLength) + n > m_nCapacity)
        AdjustBuffer(n);
}

// Compares n with the remaining bytes instead of adding it to the position, so a huge n cannot
// wrap. With 10 bytes written and 8 read, a request for 4 throws because 2 remain, and the
// position stays put.
void CRFCArchive::Need(unsigned n) const
{
    // Also safe when a seek left the read position beyond the written bytes.
    if (m_nReadPos > m_nLength || m_nLength - m_nReadPos < n)
        throw rfc_exception(RFC_ARCHIVE_ERROR);
}

// Emits the low size bytes of v. For 0x0102 in 2 bytes, little endian uses shifts 0 and 8 and
// stores 02 01; big endian uses 8 and 0 and stores 01 02.
void CRFCArchive::WriteInt(std::uint64_t v, unsigned size)
{
    EnsureRoom(size);
    unsigned char* p = m_pBuffer + m_nLength;
    for (unsigned i = 0; i < size; ++i) {
        unsigned shift = 8 * (m_bLittleEndian ? i : size - 1 - i);
        p[i] = static_cast<unsigned char>(v >> shift);
    }
    m_nLength += size;
}

std::uint64_t CRFCArchive::ReadInt(unsigned size)
{
    Need(size);
    const unsigned char* p = m_pBuffer + m_nReadPos;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
        unsigned shift = 8 * (m_bLittleEndian ? i : size - 1 - i);
        v |= std::uint64_t(p[i]) << shift;
    }
    m_nReadPos += size;
    return v;
}

// Signed values are cast to the unsigned type of their wire width, so -1 as an int travels as FF
// FF FF FF.
CRFCArchive& CRFCArchive::operator<<(char v) { WriteInt(static_cast<unsigned char>(v), 1); return *this; }
CRFCArchive& CRFCArchive::operator<<(unsigned char v) { WriteInt(v, 1); return *this; }
CRFCArchive& CRFCArchive::operator<<(short v) { WriteInt(static_cast<unsigned short>(v), 2); return *this; }
CRFCArchive& CRFCArchive::operator<<(unsigned short v) { WriteInt(v, 2); return *this; }
CRFCArchive& CRFCArchive::operator<<(int v) { WriteInt(static_cast<std::uint32_t>(v), 4); return *this; }
CRFCArchive& CRFCArchive::operator<<(unsigned int v) { WriteInt(v, 4); return *this; }
// long is 4 bytes on the wire whatever the compiler's long is.
CRFCArchive& CRFCArchive::operator<<(long v) { WriteInt(static_cast<std::uint32_t>(v), 4); return *this; }
CRFCArchive& CRFCArchive::operator<<(unsigned long v) { WriteInt(static_cast<std::uint32_t>(v), 4); return *this; }
CRFCArchive& CRFCArchive::operator<<(__int64 v) { WriteInt(static_cast<std::uint64_t>(v), 8); return *this; }
CRFCArchive& CRFCArchive::operator<<(unsigned __int64 v) { WriteInt(v, 8); return *this; }

CRFCArchive& CRFCArchive::operator<<(float v)
{
    // The bit pattern is copied into an integer so that floating-point values follow the same byte
    // order rule as integers.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteInt(bits, 4);
    return *this;
}

CRFCArchive& CRFCArchive::operator<<(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    WriteInt(bits, 8);
    return *this;
}

CRFCArchive& CRFCArchive::operator<<(const std::string& v) { WriteString(v); return *this; }

CRFCArchive& CRFCArchive::operator<<(const CTime& v)
{
    std::tm t = LocalFields(v);
    // tm counts years from 1900 and months from 0, so a tm_year of 124 is written as 2024 and a
    // tm_mon of 0 as 1.
    WriteInt(static_cast<std::uint16_t>(t.tm_year + 1900), 2);
    const unsigned char rest[5] = {static_cast<unsigned char>(t.tm_mon + 1), static_cast<unsigned char>(t.tm_mday),
                                   static_cast<unsigned char>(t.tm_hour), static_cast<unsigned char>(t.tm_min),
                                   static_cast<unsigned char>(t.tm_sec)};
    Write(rest, sizeof(rest));
    return *this;
}

CRFCArchive& CRFCArchive::operator<<(const std::vector<CRFCSerializable*>& v)
{
    // The count comes first, then each object writes itself in list order. When a null item
    // throws, the count and the earlier items are already in the archive, so its contents must be
    // discarded.
    WriteInt(static_cast<std::uint32_t>(v.size()), 4);
    for (CRFCSerializable* item : v) {
        if (!item)   // the count already promised it: refuse rather than send a short list
            throw rfc_exception(RFC_ARCHIVE_ERROR);
        item->WriteObject(*this);
    }
    return *this;
}

CRFCArchive& CRFCArchive::operator<<(const std::list<CRFCSerializable*>& v)
{
    WriteInt(static_cast<std::uint32_t>(v.size()), 4);
    for (CRFCSerializable* item : v) {
        if (!item)   // the count already promised it: refuse rather than send a short list
            throw rfc_exception(RFC_ARCHIVE_ERROR);
        item->WriteObject(*this);
    }
    return *this;
}

CRFCArchive& CRFCArchive::operator>>(char& v) { v = static_cast<char>(ReadInt(1)); return *this; }
CRFCArchive& CRFCArchive::operator>>(unsigned char& v) { v = static_cast<unsigned char>(ReadInt(1)); return *this; }
CRFCArchive& CRFCArchive::operator>>(short& v) { v = static_cast<short>(ReadInt(2)); return *this; }
CRFCArchive& CRFCArchive::operator>>(unsigned short& v) { v = static_cast<unsigned short>(ReadInt(2)); return *this; }
CRFCArchive& CRFCArchive::operator>>(int& v) { v = static_cast<int>(static_cast<std::uint32_t>(ReadInt(4))); return *this; }
CRFCArchive& CRFCArchive::operator>>(unsigned int& v) { v = static_cast<unsigned int>(ReadInt(4)); return *this; }
// Passing through a 32-bit signed type restores the sign where long has 8 bytes: FF FF FF FF reads
// as -1, not 4294967295.
CRFCArchive& CRFCArchive::operator>>(long& v) { v = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadInt(4))); return *this; }
CRFCArchive& CRFCArchive::operator>>(unsigned long& v) { v = static_cast<std::uint32_t>(ReadInt(4)); return *this; }
CRFCArchive& CRFCArchive::operator>>(__int64& v) { v = static_cast<__int64>(ReadInt(8)); return *this; }
CRFCArchive& CRFCArchive::operator>>(unsigned __int64& v) { v = ReadInt(8); return *this; }

CRFCArchive& CRFCArchive::operator>>(float& v)
{
    std::uint32_t bits = static_cast<std::uint32_t>(ReadInt(4));
    std::memcpy(&v, &bits, 4);
    return *this;
}

CRFCArchive& CRFCArchive::operator>>(double& v)
{
    std::uint64_t bits = ReadInt(8);
    std::memcpy(&v, &bits, 8);
    return *this;
}

CRFCArchive& CRFCArchive::operator>>(std::string& v) { return ReadString(v); }

CRFCArchive& CRFCArchive::operator>>(CTime& v)
{
    int year = static_cast<int>(ReadInt(2));
    unsigned char f[5];
    Need(sizeof(f));
    Read(f, sizeof(f));
    v = CTime(year, f[0], f[1], f[2], f[3], f[4]);
    return *this;
}

void CRFCArchive::WriteString(const std::string& v)
{
    // The prefix holds 16 bits: a longer text is cut to 65535 bytes so that the
    // prefix and the bytes that follow always agree.
    unsigned n = v.size() > RFC_ARCHIVE_TEXT_MAX ? RFC_ARCHIVE_TEXT_MAX : static_cast<unsigned>(v.size());
    // Room for prefix and text is reserved in one step, so a failed growth cannot leave a length
    // without its text.
    EnsureRoom(2 + n);
    WriteInt(n, 2);
    Write(v.data(), n);
}

void CRFCArchive::WriteString(const char* v)
{
    // A null pointer is sent as an empty text, which is just a zero prefix.
    WriteString(std::string(v ? v : ""));
}

void CRFCArchive::WriteString(const char* v, int width)
{
    if (width <= 0)
        return;
    EnsureRoom(static_cast<unsigned>(width));
    unsigned char* p = m_pBuffer + m_nLength;
    // Clears whatever the block held, so the padding is zero and a null v yields an all-zero
    // field. A text that fills the width has no terminator: "abcdef" in width 4 is stored as
    // "abcd".
    std::memset(p, 0, static_cast<size_t>(width));
    if (v) {
        size_t n = std::strlen(v);
        std::memcpy(p, v, n < size_t(width) ? n : size_t(width));
    }
    m_nLength += static_cast<unsigned>(width);
}

CRFCArchive& CRFCArchive::ReadString(std::string& v)
{
    unsigned n = static_cast<unsigned>(ReadInt(2));
    Need(n);
    v.assign(reinterpret_cast<const char*>(m_pBuffer + m_nReadPos), n);
    m_nReadPos += n;
    return *this;
}

CRFCArchive& CRFCArchive::ReadString(std::string& v, int width)
{
    if (width <= 0)
        return *this;
    unsigned w = static_cast<unsigned>(width);
    Need(w);
    const char* p = reinterpret_cast<const char*>(m_pBuffer + m_nReadPos);
    // A nonzero last byte means the field may lack a terminator, so the whole width is taken.
    // Otherwise strlen is certain to stop inside the field: width 4 holding "ab" and two zeros
    // gives "ab".
    if (p[w - 1] != 0)
        v.assign(p, w);
    else
        v.assign(p, std::strlen(p));
    m_nReadPos += w;
    return *this;
}

void CRFCArchive::Write(const void* p, unsigned n)
{
    if (n == 0)
        return;
    // Growth frees the old block before the copy below, so p must not point into this archive's
    // own buffer.
    EnsureRoom(n);
    std::memcpy(m_pBuffer + m_nLength, p, n);
    m_nLength += n;
}

unsigned CRFCArchive::Read(void* p, unsigned n)
{
    if (n == 0)
        return 0;
    Need(n);
    std::memcpy(p, m_pBuffer + m_nReadPos, n);
    m_nReadPos += n;
    return n;
}

void CRFCArchive::WriteBytes(const unsigned char* p, unsigned n)
{
    // Keeps the 32-bit sum 4 + n from wrapping to a small number, which would reserve too little
    // room.
    if (std::uint64_t(n) + 4 > 0xFFFFFFFFull)
        throw rfc_exception(RFC_ARCHIVE_ERROR);
    EnsureRoom(4 + n);
    WriteInt(n, 4);
    Write(p, n);
}

unsigned CRFCArchive::ReadBytes(unsigned char*& p)
{
    unsigned n = static_cast<unsigned>(ReadInt(4));
    if (n == 0) {
        p = nullptr;
        return 0;
    }
    Need(n);   // checked before allocating: the count comes from outside
    p = new unsigned char[n];
    Read(p, n);
    return n;
}

CRFCArchive& CRFCArchive::WriteDate(const CTime& v)
{
    std::tm t = LocalFields(v);
    WriteInt(static_cast<std::uint16_t>(t.tm_year + 1900), 2);
    const unsigned char rest[2] = {static_cast<unsigned char>(t.tm_mon + 1), static_cast<unsigned char>(t.tm_mday)};
    Write(rest, sizeof(rest));
    return *this;
}

CRFCArchive& CRFCArchive::WriteTime(const CTime& v)
{
    std::tm t = LocalFields(v);
    const unsigned char f[RFC_TIME_BYTES] = {static_cast<unsigned char>(t.tm_hour), static_cast<unsigned char>(t.tm_min),
                                             static_cast<unsigned char>(t.tm_sec)};
    Write(f, sizeof(f));
    return *this;
}

CRFCArchive& CRFCArchive::ReadDate(CTime& v)
{
    int year = static_cast<int>(ReadInt(2));
    // The year has used two of the four date bytes; month and day remain. The result is set to
    // midnight.
    unsigned char f[RFC_DATE_BYTES - 2];
    Read(f, sizeof(f));
    v = CTime(year, f[0], f[1], 0, 0, 0);
    return *this;
}

CRFCArchive& CRFCArchive::ReadTime(CTime& v)
{
    unsigned char f[RFC_TIME_BYTES];
    Read(f, sizeof(f));
    // The wire form carries no date, so the time is placed on 1 January 1971 and just its hour,
    // minute and second have meaning.
    v = CTime(1971, 1, 1, f[0], f[1], f[2]);
    return *this;
}

// The write position is also the length, so moving back hides the later bytes from readers and
// copies until it moves forward again. To patch an earlier field, seek to it, write, then seek
// with origin 0 to the returned position.
unsigned CRFCArchive::SeekWritePos(int offset, int origin)
{
    unsigned prev = m_nLength;
    if (origin == 0)
        m_nLength = static_cast<unsigned>(offset);
    else if (origin == 2)
        m_nLength = m_nLength - static_cast<unsigned>(offset);
    else
        m_nLength = m_nLength + static_cast<unsigned>(offset);
    return prev;
}

unsigned CRFCArchive::SeekReadPos(int offset, int origin)
{
    unsigned prev = m_nReadPos;
    if (origin == 0)
        m_nReadPos = static_cast<unsigned>(offset);
    else if (origin == 2)
        m_nReadPos = m_nReadPos - static_cast<unsigned>(offset);
    else
        m_nReadPos = m_nReadPos + static_cast<unsigned>(offset);
    return prev;
}

// Keeps the block and its capacity for reuse, unlike Clear.
void CRFCArchive::Reset()
{
    m_nLength = 0;
    m_nReadPos = 0;
}

// Ownership, byte order and parameter version survive, so an archive that borrowed its buffer
// still cannot grow after this.
void CRFCArchive::Clear()
{
    if (m_bOwns)
        delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nCapacity = 0;
    m_nLength = 0;
    m_nReadPos = 0;
}

// Hands the block to the caller without freeing it; if the archive owned it, the caller must now
// use delete[]. Read GetWritePos beforehand, as the length is reset here.
unsigned char* CRFCArchive::Detach()
{
    unsigned char* p = m_pBuffer;
    m_pBuffer = nullptr;
    m_nCapacity = 0;
    m_nLength = 0;
    m_nReadPos = 0;
    return p;
}

// Drops n bytes from the front and shifts the rest down, moving the read position along. With 10
// bytes written and 6 read, Remove(4) leaves 6 bytes and a read position of 2. The return value is
// n even when fewer bytes were held.
int CRFCArchive::Remove(int n)
{
    if (n <= 0)
        return 0;
    unsigned un = static_cast<unsigned>(n);
    if (un >= m_nLength) {
        m_nLength = 0;
        m_nReadPos = 0;
        return n;
    }
    std::memmove(m_pBuffer, m_pBuffer + un, m_nLength - un);
    m_nLength -= un;
    m_nReadPos = m_nReadPos <= un ? 0 : m_nReadPos - un;
    return n;
}
