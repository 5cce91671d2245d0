/*
 * Stores BMP and PNG images in one package file and reads them back by number, by path or with a
 * cursor. Binaryfile owns the stream and does positioned reads and writes; XBMPFile lays the
 * package format over it, where an entry is found by stepping over the sizes of those before it.
 * Lookups by path in get_image use an index shared by the whole process, guarded by a mutex and
 * dropped when a file is opened for writing. Adding appends an entry and then updates the head,
 * while replacing or removing copies the package to a .bak file and renames it. The stream's mode
 * decides whether a method can go on with it or must reopen the file.
 */
#include "image/XBMPFile.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <io.h>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "image/ImageCore.h"
#include "image/XBmp.h"

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "package paths are UTF-16");

namespace {

const wchar_t kErrType[] = L"invalid file type.";
const wchar_t kErrExists[] = L"the file name is existed.";
const wchar_t kErrFull[] = L"the file is full.";
const wchar_t kErrWrite[] = L"failed to write into file.";
// Upper limit for one body, applied both when adding and before allocating for a read, so a
// damaged size field cannot ask for a huge buffer.
const long kMaxBody = 64L * 1024 * 1024;

// Relies on the assertion above: both types are 16 bits wide.
const uint16_t* U16(const wchar_t* s) { return reinterpret_cast<const uint16_t*>(s); }

// Looking images up by path walked the package's chain of entries for every
// image. The entries of a package are indexed once and reused while the file
// keeps its size and write time; writes through this class drop the index.
struct PackageIndex
{
    // Size and write time together form the stamp index() compares with the open file.
    long long size = -1;
    FILETIME written = {};
    struct Entry
    {
        long long head2;   // offset of the entry's second head
        int size;          // body size
        int kind;
    };
    std::vector<Entry> entries;                 // entry n at [n - 1]
    // Values count from 1, so the entry is at entries[value - 1].
    std::unordered_map<std::wstring, int> byPath;  // upper-case path -> first entry
};

// Guards g_indexes. The indexes themselves are const and held by shared_ptr, so a reader can go on
// using one after it has been dropped from the map.
std::mutex g_indexLock;
std::map<std::wstring, std::shared_ptr<const PackageIndex>> g_indexes;

// Makes different spellings of one file share a key: the full path in capitals. If the path cannot
// be resolved or does not fit the buffer, the name is used as given.
std::wstring IndexKey(const std::wstring& file)
{
    wchar_t full[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(file.c_str(), MAX_PATH * 2, full, nullptr);
    std::wstring key = n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : file;
    for (wchar_t& c : key)
        c = (wchar_t)towupper(c);
    return key;
}

// Folds only a to z, to match the ASCII comparison get_image_pos makes through XbmpPathEqual.
// Stops at the terminator or after 256 units.
std::wstring UpperAsciiPath(const uint16_t* p)
{
    std::wstring s;
    for (size_t i = 0; i < (size_t)kXbmpPathChars && p[i]; ++i)
        s += (wchar_t)(p[i] >= 'a' && p[i] <= 'z' ? p[i] - 32 : p[i]);
    return s;
}

// The stamp of the open file the entries are read from: a query by path costs
// a path lookup per image under Wine, the handle's is far cheaper, and it
// describes the very file the bodies come from even when the path was
// replaced meanwhile.
bool FileStamp(FILE* f, long long* size, FILETIME* written)
{
    // The handle is only borrowed; the stream still owns it, so it must not be closed here.
    const intptr_t h = f ? _get_osfhandle(_fileno(f)) : -1;
    LARGE_INTEGER n;
    // Not GetFileInformationByHandle: it asks for the volume too, which is slow under Wine.
    if (h == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(h), &n) ||
        !GetFileTime(reinterpret_cast<HANDLE>(h), nullptr, nullptr, written))
        return false;
    *size = n.QuadPart;
    return true;
}

// Needed wherever the file changes, as the stamp alone could miss a rewrite of the same length
// within the clock's resolution.
void DropIndex(const std::wstring& file)
{
    std::lock_guard<std::mutex> g(g_indexLock);
    g_indexes.erase(IndexKey(file));
}

}  // namespace

// ---- Binaryfile ----

Binaryfile::Binaryfile(const wchar_t* path, long headLen, long head2Len)
    : m_bHead(0), m_nHeadLen(headLen), m_nHead2Len(head2Len), m_nMode(-1), m_strFile(path ? path : L""),
      m_pFile(nullptr)
{
}

Binaryfile::~Binaryfile()
{
    close();
}

// Copies the name and lengths but not the stream, so two objects never close the same FILE. The
// copy starts closed.
Binaryfile::Binaryfile(const Binaryfile& o)
    : m_bHead(0), m_nHeadLen(o.m_nHeadLen), m_nHead2Len(o.m_nHead2Len), m_nMode(-1), m_strFile(o.m_strFile),
      m_pFile(nullptr)
{
}

Binaryfile& Binaryfile::operator=(const Binaryfile& o)
{
    if (this != &o) {
        close();
        m_nHeadLen = o.m_nHeadLen;
        m_nHead2Len = o.m_nHead2Len;
        m_strFile = o.m_strFile;
    }
    return *this;
}

// Does not touch an open stream, which stays on the old file. Close first, or ensureRead will go
// on reading there.
void Binaryfile::setFilename(const wchar_t* path)
{
    m_strFile = path ? path : L"";
}

// Being a directory search, this is also true for a directory and for a wildcard pattern that
// matches something.
bool Binaryfile::Exist(const wchar_t* path)
{
    if (!path || !path[0])
        return false;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(path, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

int Binaryfile::exist()
{
    return Exist(m_strFile.c_str()) ? 1 : 0;
}

// The object's own stream should be closed first, since Windows normally refuses to delete a file
// that is open this way.
void Binaryfile::remove()
{
    if (exist())
        DeleteFileW(m_strFile.c_str());
    DropIndex(m_strFile);
}

// Resetting the mode to -1 makes ensureRead and add open the file again, and clearing m_bHead
// makes the base writeHead refuse until a head is known.
void Binaryfile::close()
{
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
    m_bHead = 0;
    m_nMode = -1;
}

// modeCode is 0 for reading, 1 for changing an existing file and 2 for creating. An open stream is
// never replaced: the caller gets RESULT_ALREADY_OPEN.
Result Binaryfile::open(const wchar_t* mode, int modeCode)
{
    m_bHead = 0;
    if (m_pFile)
        return RESULT_ALREADY_OPEN;
    // Dropped before the first write can happen, so no lookup trusts offsets from before the
    // change.
    if (modeCode != 0)
        DropIndex(m_strFile);
    m_pFile = _wfopen(m_strFile.c_str(), mode);
    if (!m_pFile)
        return RESULT_OPEN_FAILED;
    m_nMode = modeCode;
    return RESULT_OK;
}

Result Binaryfile::openForRead() { return open(L"rb", 0); }
// "rb+" needs an existing file and keeps its contents, unlike the "wb+" of openForCreate, which
// empties it.
Result Binaryfile::openForWrite() { return open(L"rb+", 1); }

Result Binaryfile::openForCreate()
{
    Result r = open(L"wb+", 2);
    // A new file has no head to read, so it counts as known; otherwise the base writeHead would
    // refuse to write the first one.
    if (r == RESULT_OK)
        m_bHead = 1;
    return r;
}

// Flushes first so that pending writes are counted, and puts the position back afterwards. Returns
// -1 when nothing is open.
long long Binaryfile::fileSize()
{
    if (!m_pFile)
        return -1;
    fflush(m_pFile);
    long cur = ftell(m_pFile);
    if (fseek(m_pFile, 0, SEEK_END) != 0)
        return -1;
    long end = ftell(m_pFile);
    fseek(m_pFile, cur, SEEK_SET);
    return end;
}

Result Binaryfile::readHead(void* buf)
{
    if (!m_pFile)
        return RESULT_NOT_OPEN;
    if (fseek(m_pFile, 0, SEEK_SET) != 0)
        return RESULT_SEEK_FAILED;
    if (fread(buf, 1, (size_t)m_nHeadLen, m_pFile) != (size_t)m_nHeadLen)
        return RESULT_READ_FAILED;
    m_bHead = 1;
    return RESULT_OK;
}

// head points to the start of the whole head, and offset applies to both the buffer and the file:
// offset 2 with len 2 writes bytes 2 and 3 to the same place.
Result Binaryfile::writeHead(const void* head, long offset, long len)
{
    if (m_bHead != 1)
        return RESULT_HEAD_NOT_READ;
    if (!m_pFile)
        return RESULT_NOT_OPEN;
    if (offset < 0 || len <= 0 || offset + len > m_nHeadLen)
        return RESULT_HEAD_RANGE;
    // The seek is more than positioning: C requires one between reading and writing on an update
    // stream, so each read and write method here starts with its own.
    if (fseek(m_pFile, offset, SEEK_SET) != 0)
        return RESULT_SEEK_FAILED;
    if (fwrite(static_cast<const char*>(head) + offset, 1, (size_t)len, m_pFile) != (size_t)len)
        return RESULT_WRITE_FAILED;
    return RESULT_OK;
}

// A format without second heads passes a length of 0 and gets RESULT_NO_HEAD2.
Result Binaryfile::readHead2(void* buf, long offset)
{
    if (!m_pFile)
        return RESULT_NOT_OPEN;
    if (m_nHead2Len <= 0 || !buf)
        return RESULT_NO_HEAD2;
    if (offset < 0 || fseek(m_pFile, offset, SEEK_SET) != 0)
        return RESULT_SEEK_FAILED;
    if (fread(buf, 1, (size_t)m_nHead2Len, m_pFile) != (size_t)m_nHead2Len)
        return RESULT_READ_FAILED;
    return RESULT_OK;
}

Result Binaryfile::writeHead2(const void* buf, long offset)
{
    if (!m_pFile)
        return RESULT_NOT_OPEN;
    if (m_nHead2Len <= 0 || !buf)
        return RESULT_NO_HEAD2;
    if (offset < 0 || fseek(m_pFile, offset, SEEK_SET) != 0)
        return RESULT_SEEK_FAILED;
    if (fwrite(buf, 1, (size_t)m_nHead2Len, m_pFile) != (size_t)m_nHead2Len)
        return RESULT_WRITE_FAILED;
    return RESULT_OK;
}

// buf must have room for len bytes. Reaching the end of the file early is an error, although part
// of buf may already be filled.
Result Binaryfile::readBody(void* buf, long offset, long len)
{
    if (!m_pFile)
        return RESULT_NO_HEAD2;
    if (offset < 0 || len < 0 || fseek(m_pFile, offset, SEEK_SET) != 0)
        return RESULT_SEEK_FAILED;
    if (fread(buf, 1, (size_t)len, m_pFile) != (size_t)len)
        return RESULT_READ_FAILED;
    return RESULT_OK;
}

Result Binaryfile::writeBody(const void* buf, long offset, long len)
{
    if (!m_pFile)
        return RESULT_NO_HEAD2;
    if (offset < 0 || len < 0 || fseek(m_pFile, offset, SEEK_SET) != 0)
        return RESULT_SEEK_FAILED;
    if (fwrite(buf, 1, (size_t)len, m_pFile) != (size_t)len)
        return RESULT_WRITE_FAILED;
    return RESULT_OK;
}

// ---- XBMPFile ----

long XBMPFile::s_head2Reads = 0;

// Starts as an empty package: next is the entry count plus one, so 1 means no entries.
XBMPFile::XBMPFile(const wchar_t* path) : Binaryfile(path, kXbmpHeadLen, kXbmpHead2Len), m_nCurrent(1)
{
    m_head = Head{kXbmpCapacity, 1, 1};
    m_szError[0] = 0;
    m_szPath[0] = 0;
}

XBMPFile::XBMPFile(const XBMPFile& o) : Binaryfile(o), m_nCurrent(o.m_nCurrent), m_head(o.m_head)
{
    wcscpy(m_szError, o.m_szError);
    // m_szPath only holds the last result of get_image_path, so a copy starts with it empty.
    m_szPath[0] = 0;
}

XBMPFile& XBMPFile::operator=(const XBMPFile& o)
{
    if (this != &o) {
        Binaryfile::operator=(o);
        m_nCurrent = o.m_nCurrent;
        m_head = o.m_head;
        wcscpy(m_szError, o.m_szError);
    }
    return *this;
}

// Writes the head at once, so the new file is already a valid empty package. An existing file of
// that name loses its contents.
Result XBMPFile::openForCreate()
{
    Result r = Binaryfile::openForCreate();
    if (r != RESULT_OK)
        return r;
    m_head = Head{kXbmpCapacity, 1, 1};
    m_nCurrent = 1;
    return writeHead();
}

// m_head is overwritten even when the head turns out invalid, so check the result before using its
// numbers.
Result XBMPFile::readHead()
{
    if (!m_pFile)
        return RESULT_NOT_OPEN;
    uint8_t raw[kXbmpHeadLen];
    Result r = Binaryfile::readHead(raw);
    if (r != RESULT_OK)
        return r;
    XbmpHead h = XbmpDecodeHead(raw);
    m_head = Head{h.capacity, h.next, h.first};
    return XbmpHeadValid(h) ? RESULT_OK : RESULT_BAD_HEAD;
}

Result XBMPFile::writeHead()
{
    uint8_t raw[kXbmpHeadLen];
    XbmpEncodeHead(XbmpHead{m_head.capacity, m_head.next, m_head.first}, raw);
    // The whole head is written from m_head, so nothing from the file is needed first; the flag
    // satisfies the check in the base method.
    m_bHead = 1;
    return Binaryfile::writeHead(raw, 0, kXbmpHeadLen);
}

// A stream open for writing is closed, which flushes it, and reopened for reading. One already in
// read mode is kept, so repeated lookups do not reopen the file.
Result XBMPFile::ensureRead()
{
    if (m_pFile && m_nMode == 0)
        return RESULT_OK;
    close();
    return openForRead();
}

// With create set, a package that cannot be opened is created empty. The stream is closed before
// and after, so the caller must open it again to go on.
Result XBMPFile::getHead(Head* out, int create)
{
    if (!out)
        return RESULT_NO_HEAD2;
    close();
    Result r = openForRead();
    if (r != RESULT_OK) {
        if (!create)
            return r;
        r = openForCreate();
        if (r != RESULT_OK)
            return r;
    }
    r = readHead();
    *out = m_head;
    close();
    return r;
}

// Walks the chain from the front, reading n - 1 second heads. With bodies of 1000 and 2000 bytes,
// entry 1 starts at 6, entry 2 at 6 + 516 + 1000 = 1522 and entry 3 at 4038. The head's count is
// not consulted, so asking for one past the last entry gives the place to append, which add uses.
long XBMPFile::get_head2_offset(int n)
{
    if (n < 1)
        return -1;
    long long off = kXbmpHeadLen;
    const long long size = fileSize();
    for (int k = 1; k < n; ++k) {
        uint8_t raw[kXbmpHead2Len];
        ++s_head2Reads;
        if (Binaryfile::readHead2(raw, (long)off) != RESULT_OK)
            return -1;
        const XbmpHead2 h2 = XbmpDecodeHead2(raw);
        // The body size comes from the file: it must fit before we step over it.
        if (!XbmpBodyFits(h2.size, off + kXbmpHead2Len, size))
            return -1;
        off += kXbmpHead2Len + (long long)h2.size;
        // Offsets are handed to fseek as a long, which has 32 bits on Windows.
        if (off > 0x7FFFFFFF)
            return -1;
    }
    return (long)off;
}

// The body follows the 516-byte second head, so the body of entry 1 starts at 522.
long XBMPFile::get_offset(int n)
{
    long off = get_head2_offset(n);
    return off < 0 ? -1 : off + kXbmpHead2Len;
}

// Needs an open stream and does not compare n with the head's count. out may be filled even when
// the body does not fit, so use it only after RESULT_OK.
Result XBMPFile::readHead2(XbmpHead2* out, int n)
{
    long off = get_head2_offset(n);
    if (off < 0)
        return RESULT_SEEK_FAILED;
    uint8_t raw[kXbmpHead2Len];
    ++s_head2Reads;
    Result r = Binaryfile::readHead2(raw, off);
    if (r != RESULT_OK)
        return r;
    *out = XbmpDecodeHead2(raw);
    if (!XbmpBodyFits(out->size, (long long)off + kXbmpHead2Len, fileSize()))
        return RESULT_READ_FAILED;
    return RESULT_OK;
}

// 0 stands for an empty body as well as for a failure, including a closed stream.
int XBMPFile::get_image_size(int n)
{
    XbmpHead2 h2;
    return readHead2(&h2, n) == RESULT_OK ? h2.size : 0;
}

int XBMPFile::get_image_type(const wchar_t* path)
{
    return path ? XbmpPathKind(U16(path), wcslen(path)) : kXbmpKindNone;
}

int XBMPFile::get_image_type(int n)
{
    return get_image_type(get_image_path(n));
}

// The pointer refers to a buffer of this object that the next call overwrites, so copy the text to
// keep it. The result is an empty string on failure, never null.
const wchar_t* XBMPFile::get_image_path(int n)
{
    m_szPath[0] = 0;
    if (ensureRead() != RESULT_OK)
        return m_szPath;
    XbmpHead2 h2;
    if (readHead2(&h2, n) == RESULT_OK)
        memcpy(m_szPath, h2.path, sizeof(m_szPath));
    return m_szPath;
}

// Returns the entry's number counted from 1, or -1 when it is not found or the package cannot be
// read. Leaves the stream open for reading and m_head fresh, which update_image and remove_image
// build on.
int XBMPFile::get_image_pos(const wchar_t* path)
{
    if (!path || ensureRead() != RESULT_OK)
        return -1;
    if (readHead() != RESULT_OK)
        return -1;
    // An entry holds 255 characters and a terminator, so a longer path cannot match.
    if (wcslen(path) >= (size_t)kXbmpPathChars)
        return -1;
    // Only the entries the head counts exist. One pass along the chain: each
    // second head is read once per lookup (not once per entry before it).
    const int last = m_head.next - 1;
    const long long size = fileSize();
    long long off = kXbmpHeadLen;
    for (int n = 1; n <= last && n <= m_head.capacity; ++n) {
        uint8_t raw[kXbmpHead2Len];
        ++s_head2Reads;
        if (off > 0x7FFFFFFF || Binaryfile::readHead2(raw, (long)off) != RESULT_OK)
            break;
        const XbmpHead2 h2 = XbmpDecodeHead2(raw);
        if (!h2.path[0])
            break;
        // Compared before the body is checked, so an entry whose body is cut off is still found
        // here, while index() leaves it out.
        if (XbmpPathEqual(h2.path, U16(path)))
            return n;
        if (!XbmpBodyFits(h2.size, off + kXbmpHead2Len, size))
            break;
        off += kXbmpHead2Len + (long long)h2.size;
    }
    return -1;
}

bool XBMPFile::is_image_exist(const wchar_t* path)
{
    return get_image_pos(path) != -1;
}

// 0 covers a missing file, an unreadable one and an empty one; add_image rejects all three with
// one test.
long XBMPFile::get_file_size(const wchar_t* path)
{
    FILE* f = path ? _wfopen(path, L"rb") : nullptr;
    if (!f)
        return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n < 0 ? 0 : n;
}

int XBMPFile::get_image_count()
{
    if (ensureRead() != RESULT_OK)
        return 0;
    return readHead() == RESULT_OK ? m_head.next : 0;
}

// Judges the head in memory without reading the file. With capacity 500, next reaches 501 once 500
// entries are stored.
int XBMPFile::isFull()
{
    return m_head.capacity < m_head.next;
}

// Appends one entry, writing the second head, the body and only then the package head. If a write
// fails before the last step, the old count still stands and the next add starts at the same
// offset. The stream stays open for writing, so several calls can follow each other before a
// close.
Result XBMPFile::add(const void* data, long size, const wchar_t* path)
{
    // A stream left by openForCreate has mode 2 and is reopened too.
    if (!m_pFile || m_nMode != 1) {
        close();
        Result r = openForWrite();
        if (r != RESULT_OK)
            return r;
    }
    Result r = readHead();
    if (r != RESULT_OK)
        return r;
    if (m_head.next > m_head.capacity)
        return RESULT_FULL;
    m_nCurrent = m_head.next;
    long off = get_head2_offset(m_nCurrent);
    if (off < 0)
        return RESULT_SEEK_FAILED;
    XbmpHead2 h2;
    // Zeroing first and copying at most 255 characters leaves the terminator in place and no stray
    // bytes in the file.
    memset(&h2, 0, sizeof(h2));
    h2.size = size;
    wcsncpy(reinterpret_cast<wchar_t*>(h2.path), path, kXbmpPathChars - 1);
    uint8_t raw[kXbmpHead2Len];
    XbmpEncodeHead2(h2, raw);
    r = Binaryfile::writeHead2(raw, off);
    if (r != RESULT_OK)
        return r;
    r = writeBody(data, off + kXbmpHead2Len, size);
    if (r != RESULT_OK)
        return r;
    ++m_head.next;
    return writeHead();
}

// Reads the image from pathIn but stores it under path, whose extension is in capitals. Refuses
// unknown types, paths that are too long and paths already present, then hands the body to add and
// closes the package.
bool XBMPFile::add_image(const wchar_t* pathIn)
{
    if (!pathIn)
        return false;
    // The stored path has its extension in capitals, as the lookups expect.
    std::wstring path(pathIn);
    const size_t dot = path.rfind(L'.');
    if (dot != std::wstring::npos)
        for (size_t i = dot; i < path.size(); ++i)
            path[i] = towupper(path[i]);
    const int kind = get_image_type(path.c_str());
    if (kind == kXbmpKindNone) {
        wcscpy(m_szError, kErrType);
        return false;
    }
    if (path.size() >= (size_t)kXbmpPathChars)
        return false;   // a path the entry cannot hold
    if (is_image_exist(path.c_str())) {
        wcscpy(m_szError, kErrExists);
        return false;
    }
    Head head;
    // Creates the package if there is none; the existence check above simply reports false in that
    // case.
    getHead(&head, 1);
    if (head.next > head.capacity) {
        wcscpy(m_szError, kErrFull);
        return false;
    }
    long size = get_file_size(pathIn);
    // A BMP is stored without its 14-byte file header, so a file of 1078 bytes gives a body of
    // 1064. A PNG is stored whole.
    const long skip = kind == kXbmpKindBmp ? (long)kBmpFileHeaderSize : 0;
    if (size <= skip || size - skip > kMaxBody)
        return false;
    size -= skip;
    unsigned char* data = static_cast<unsigned char*>(malloc((size_t)size));
    if (!data)
        return false;
    FILE* f = _wfopen(pathIn, L"rb");
    unsigned char fileHead[kBmpFileHeaderSize];
    // Reading the file header first also moves the position to where the body begins.
    bool read = f && (!skip || fread(fileHead, 1, sizeof(fileHead), f) == sizeof(fileHead)) &&
                fread(data, 1, (size_t)size, f) == (size_t)size;
    if (f)
        fclose(f);
    if (!read) {
        free(data);
        return false;
    }
    // The entry keeps no file header: rows it placed after a gap move up to the table.
    if (skip && BmpCheckFileHeader(fileHead, sizeof(fileHead)))
        size = (long)BmpCutGap(data, (size_t)size, BmpFileHeaderPixelOffset(fileHead));
    Result r = add(data, size, path.c_str());
    free(data);
    close();
    if (r != RESULT_OK) {
        wcscpy(m_szError, kErrWrite);
        return false;
    }
    return true;
}

// Appends entry n to target under its stored path. This object must be open for reading; target
// stays open for writing, ready for the next entry.
bool XBMPFile::copyEntry(XBMPFile& target, int n)
{
    XbmpHead2 h2;
    if (readHead2(&h2, n) != RESULT_OK || h2.size > kMaxBody)
        return false;
    long off = get_offset(n);
    // An empty body still gets one byte, so null means only that memory ran out.
    unsigned char* body = static_cast<unsigned char*>(malloc(h2.size ? (size_t)h2.size : 1));
    if (!body)
        return false;
    bool ok = off >= 0 && readBody(body, off, h2.size) == RESULT_OK &&
              target.add(body, h2.size, reinterpret_cast<const wchar_t*>(h2.path)) == RESULT_OK;
    free(body);
    return ok;
}

// Entries lie back to back with differing lengths, so one cannot be replaced in place: the package
// is rebuilt in a .bak file, with the new image taking the old one's position.
bool XBMPFile::update_image(const wchar_t* oldPath, const wchar_t* newPath)
{
    const int pos = get_image_pos(oldPath);
    if (pos < 0)
        return false;
    // next is 2 when there is exactly one entry, so there is nothing else to copy and the package
    // is simply started afresh.
    if (m_head.next == 2) {
        close();
        Binaryfile::remove();
        if (openForCreate() != RESULT_OK)
            return false;
        close();
        return add_image(newPath);
    }
    const std::wstring bak = m_strFile + L".bak";
    if (Exist(bak.c_str()))
        DeleteFileW(bak.c_str());
    XBMPFile target(bak.c_str());
    if (target.openForCreate() != RESULT_OK)
        return false;
    target.close();
    bool result = false;
    const Head head = m_head;
    // next is one past the last entry, hence the strict comparison.
    for (int n = 1; n <= head.capacity && n < head.next; ++n) {
        if (ensureRead() != RESULT_OK)
            return false;
        const std::wstring stored = get_image_path(n);
        if (stored.empty())
            break;
        if (n == pos) {
            target.close();
            result = target.add_image(newPath);
            if (!result)
                wcscpy(m_szError, target.m_szError);
        } else if (!copyEntry(target, n)) {
            target.close();
            return false;
        }
    }
    // Both streams must be closed before the delete and the rename, as Windows would otherwise
    // refuse them.
    target.close();
    close();
    DeleteFileW(m_strFile.c_str());
    MoveFileW(bak.c_str(), m_strFile.c_str());
    // The rename replaced the file without going through open(), so the index has to be dropped by
    // hand.
    DropIndex(m_strFile);
    return result;
}

// Copies every entry but the one at pos, so the others keep their order and those behind it move
// down by one number. Removing the only image deletes the package file itself.
bool XBMPFile::remove_image(const wchar_t* path)
{
    const int pos = get_image_pos(path);
    if (pos < 0)
        return false;
    if (m_head.next == 2) {
        close();
        Binaryfile::remove();
        return true;
    }
    const std::wstring bak = m_strFile + L".bak";
    if (Exist(bak.c_str()))
        DeleteFileW(bak.c_str());
    XBMPFile target(bak.c_str());
    if (target.openForCreate() != RESULT_OK)
        return false;
    target.close();
    const Head head = m_head;
    for (int n = 1; n <= head.capacity && n < head.next; ++n) {
        if (ensureRead() != RESULT_OK)
            return false;
        if (!get_image_path(n)[0])
            break;
        // copyEntry reads from this object's stream, which ensureRead has kept open, and appends
        // to target.
        if (n != pos && !copyEntry(target, n)) {
            target.close();
            return false;
        }
    }
    target.close();
    close();
    DeleteFileW(m_strFile.c_str());
    MoveFileW(bak.c_str(), m_strFile.c_str());
    DropIndex(m_strFile);
    return true;
}

// Takes over body in every case: a PNG is freed after decoding, a BMP passes to the record on
// success and is freed on failure. Callers must not use or free it afterwards.
bool XBMPFile::decodeBody(unsigned char* body, long size, int kind, XBMP_INFO* info)
{
    if (kind == kXbmpKindPng) {
        int ok = RES_LoadPNG(reinterpret_cast<char*>(body), (int)size, info);
        free(body);
        return ok == 1;
    }
    // BMP: the body becomes the record's pixel allocation.
    if (RES_LoadBMP2(reinterpret_cast<char*>(body), (int)size, info) == 1)
        return true;
    free(body);
    return false;
}

// Finds the entry by walking the chain, once for its second head and once more for the body
// offset; the lookup by path avoids both walks.
bool XBMPFile::get_image(int n, XBMP_INFO* info)
{
    if (!info)
        return false;
    const int count = get_image_count();
    if (n < 1 || n > count)
        return false;
    XbmpHead2 h2;
    if (readHead2(&h2, n) != RESULT_OK || h2.size <= 0 || h2.size > kMaxBody)
        return false;
    const int kind = XbmpPathKind(h2.path, kXbmpPathChars);
    if (kind == kXbmpKindNone)
        return false;
    const long off = get_offset(n);
    unsigned char* body = static_cast<unsigned char*>(malloc((size_t)h2.size));
    if (!body)
        return false;
    if (off < 0 || readBody(body, off, h2.size) != RESULT_OK) {
        free(body);
        return false;
    }
    return decodeBody(body, h2.size, kind, info);
}

// Returns the cached index if its stamp still matches the open file, otherwise builds and stores a
// new one. The result is typed as void because PackageIndex is local to this source; get_image
// casts it back.
std::shared_ptr<const void> XBMPFile::index()
{
    long long size;
    FILETIME written;
    if (ensureRead() != RESULT_OK || !FileStamp(m_pFile, &size, &written))
        return nullptr;
    const std::wstring key = IndexKey(m_strFile);
    {
        // The lock covers only the map, not the file reads below. Two threads may therefore build
        // the same index, and the later one replaces the earlier.
        std::lock_guard<std::mutex> g(g_indexLock);
        auto it = g_indexes.find(key);
        if (it != g_indexes.end() && it->second->size == size &&
            CompareFileTime(&it->second->written, &written) == 0)
            return it->second;
    }
    // The same walk as get_image_pos: only the entries the head counts, each
    // body checked to fit before stepping over it.
    if (ensureRead() != RESULT_OK || readHead() != RESULT_OK)
        return nullptr;
    auto idx = std::make_shared<PackageIndex>();
    idx->size = size;
    idx->written = written;
    const int last = m_head.next - 1;
    long long off = kXbmpHeadLen;
    for (int n = 1; n <= last && n <= m_head.capacity; ++n) {
        uint8_t raw[kXbmpHead2Len];
        ++s_head2Reads;
        if (off > 0x7FFFFFFF || Binaryfile::readHead2(raw, (long)off) != RESULT_OK)
            break;
        const XbmpHead2 h2 = XbmpDecodeHead2(raw);
        if (!h2.path[0] || !XbmpBodyFits(h2.size, off + kXbmpHead2Len, size))
            break;
        // Both containers grow together and the loop stops at the first bad entry, which keeps
        // entry n at position n - 1.
        idx->entries.push_back({off, h2.size, XbmpPathKind(h2.path, kXbmpPathChars)});
        // emplace does not overwrite, so with duplicate paths the first entry wins, as in
        // get_image_pos.
        idx->byPath.emplace(UpperAsciiPath(h2.path), n);
        off += kXbmpHead2Len + (long long)h2.size;
    }
    std::lock_guard<std::mutex> g(g_indexLock);
    g_indexes[key] = idx;
    return idx;
}

bool XBMPFile::get_image(const wchar_t* path, XBMP_INFO* info)
{
    if (!path || !info || wcslen(path) >= (size_t)kXbmpPathChars)
        return false;
    // Holding the shared pointer keeps the index alive while it is used, even if another thread
    // drops it.
    std::shared_ptr<const PackageIndex> idx = std::static_pointer_cast<const PackageIndex>(index());
    if (!idx)
        return false;
    auto it = idx->byPath.find(UpperAsciiPath(U16(path)));
    if (it == idx->byPath.end())
        return false;
    const PackageIndex::Entry& e = idx->entries[it->second - 1];
    if (e.size <= 0 || e.size > kMaxBody || e.kind == kXbmpKindNone)
        return false;
    unsigned char* body = static_cast<unsigned char*>(malloc((size_t)e.size));
    if (!body)
        return false;
    // The index gives the offset directly, so one seek and one read fetch the body.
    if (ensureRead() != RESULT_OK || readBody(body, (long)(e.head2 + kXbmpHead2Len), e.size) != RESULT_OK) {
        free(body);
        return false;
    }
    return decodeBody(body, e.size, e.kind, info);
}

// Reads the entry at the cursor, which must lie from first up to but not including next. With a
// null info the body is read and thrown away, which only checks that it can be read.
Result XBMPFile::readCurrent(XBMP_INFO* info)
{
    if (m_nCurrent < m_head.first || m_nCurrent >= m_head.next)
        return RESULT_BAD_CURRENT;
    XbmpHead2 h2;
    if (readHead2(&h2, m_nCurrent) != RESULT_OK || h2.size <= 0 || h2.size > kMaxBody)
        return RESULT_READ_FAILED;
    const int kind = XbmpPathKind(h2.path, kXbmpPathChars);
    const long off = get_offset(m_nCurrent);
    unsigned char* body = static_cast<unsigned char*>(malloc((size_t)h2.size));
    if (!body)
        return RESULT_READ_FAILED;
    if (off < 0 || readBody(body, off, h2.size) != RESULT_OK || kind == kXbmpKindNone) {
        free(body);
        return RESULT_READ_FAILED;
    }
    if (info)
        decodeBody(body, h2.size, kind, info);
    else
        free(body);
    return RESULT_OK;
}

// Overwrites the current body in place. The length is cut to the stored size because the next
// entry follows directly; shorter data leaves the rest of the old body and the stored size
// unchanged.
Result XBMPFile::writeCurrent(const void* data, long size)
{
    if (m_nCurrent < m_head.first || m_nCurrent >= m_head.next)
        return RESULT_BAD_CURRENT;
    const int have = get_image_size(m_nCurrent);
    const long off = get_offset(m_nCurrent);
    if (off < 0)
        return RESULT_SEEK_FAILED;
    return writeBody(data, off, size < have ? size : have);
}

// Sets the cursor one before the first entry so that readNext steps onto it. The caller must have
// opened the file.
Result XBMPFile::readFirst(XBMP_INFO* info)
{
    if (!m_pFile)
        return RESULT_NOT_OPEN;
    Result r = readHead();
    if (r != RESULT_OK)
        return r;
    if (m_head.first == m_head.next)
        return RESULT_EMPTY;
    m_nCurrent = (short)(m_head.first - 1);
    return readNext(info);
}

// Tests before moving, so the cursor stays on the last entry: with next 4 and the cursor at 3 it
// returns RESULT_NO_MORE.
Result XBMPFile::readNext(XBMP_INFO* info)
{
    if (m_nCurrent + 1 >= m_head.next)
        return RESULT_NO_MORE;
    ++m_nCurrent;
    return readCurrent(info);
}

Result XBMPFile::readLast(XBMP_INFO* info)
{
    if (!m_pFile)
        return RESULT_NOT_OPEN;
    Result r = readHead();
    if (r != RESULT_OK)
        return r;
    if (m_head.first == m_head.next)
        return RESULT_EMPTY;
    // One past the last entry, so that readPrev steps back onto it.
    m_nCurrent = m_head.next;
    return readPrev(info);
}

// Mirrors readNext: at the first entry the cursor stays and RESULT_NO_MORE is returned. It uses
// m_head as last read, so readFirst or readLast should come first.
Result XBMPFile::readPrev(XBMP_INFO* info)
{
    if (m_nCurrent <= m_head.first)
        return RESULT_NO_MORE;
    --m_nCurrent;
    return readCurrent(info);
}
