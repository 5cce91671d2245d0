/*
 * Reads images on demand from an indexed package and shares each decoded image by reference count.
 * Open checks the header and turns the entry table into rows in memory; loadImage then reads and
 * decodes one entry through readAt, or hands out the image its row already holds. Each successful
 * loadImage is meant to be paired with a freeImage, and the last one deletes the image. Close
 * releases whatever is still loaded, whatever its count, so image pointers must not be used after
 * it.
 */
#include "image/UibFile.h"

#include <cstdlib>
#include <climits>
#include <cstring>

#include "image/ImageCore.h"
#include "image/PackageFormat.h"
#include "image/XBmp.h"

UIB_FILE::UIB_FILE() : m_hFile(INVALID_HANDLE_VALUE), m_pTable(nullptr), m_nLoaded(0), m_nCount(0) {}

UIB_FILE::~UIB_FILE()
{
    Close();
}

// A short read counts as a failure, so callers never work on a partly filled buffer.
bool UIB_FILE::readAt(long long offset, void* buf, DWORD len)
{
    LARGE_INTEGER li;
    li.QuadPart = offset;
    if (!SetFilePointerEx(m_hFile, li, nullptr, FILE_BEGIN))
        return false;
    DWORD got = 0;
    return ReadFile(m_hFile, buf, len, &got, nullptr) && got == len;
}

// While a handle is open this returns 1 without looking at path; call Close before switching to
// another package.
int UIB_FILE::Open(const wchar_t* path)
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        return 1;
    m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        return 0;
    uint8_t header[kUibHeaderSize];
    int32_t count = 0;
    // After a failed header check the file stays open until Close.
    if (!readAt(0, header, (DWORD)kUibHeaderSize) || !UibCheckHeader(header, &count))
        return 0;
    // Checked before allocating: 10 entries need 24 + 10 * 24 = 264 bytes of file.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size) ||
        (long long)kUibHeaderSize + (long long)count * (long long)kUibEntrySize > size.QuadPart)
        return 0;   // the table the header announces is not in the file
    // An empty package still gets a small allocation, so a null pointer means only that memory ran
    // out.
    uint8_t* raw = static_cast<uint8_t*>(malloc(count ? (size_t)count * kUibEntrySize : 1));
    Row* table = static_cast<Row*>(calloc(count ? (size_t)count : 1, sizeof(Row)));
    if (!raw || !table || !readAt((long long)kUibHeaderSize, raw, (DWORD)(count * kUibEntrySize))) {
        free(raw);
        free(table);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const UibEntry e = UibDecodeEntry(raw + (size_t)i * kUibEntrySize);
        Row& r = table[i];
        r.id = e.id;
        r.image = nullptr;
        r.offset = e.offset;
        r.size = e.size;
        r.kind = e.kind;
        r.refs = 0;
        r.unitW = e.unitW;
        r.unitH = e.unitH;
        // Packs both bytes into one field: transparency 1 with expansion 1 becomes 0x0101.
        // loadImage splits them again.
        r.transparency = (short)(e.transparency | (e.expansion << 8));
    }
    free(raw);
    // The members change only now, when every step has succeeded.
    m_pTable = table;
    m_nCount = count;
    m_nLoaded = 0;
    return 1;
}

// n counts from 1, while the table starts at 0. Returns null for a number out of range, a failed
// read or a failed decode, and the row then stays unloaded.
XBMP* UIB_FILE::loadImage(int n)
{
    if (m_hFile == INVALID_HANDLE_VALUE || !m_pTable || n < 1 || n > m_nCount)
        return nullptr;
    Row& r = m_pTable[n - 1];
    if (r.refs > 0 && r.image) {
        // refs is a short: it stops at 32767 instead of wrapping to a negative number.
        if (r.refs < SHRT_MAX)
            ++r.refs;
        return r.image;
    }
    // Only these four fields are filled, so UibEntryData must not depend on the others.
    UibEntry e;
    e.id = r.id;
    e.size = r.size;
    e.kind = r.kind;
    e.offset = r.offset;
    long long dataOffset = 0;
    int32_t dataSize = 0;
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(m_hFile, &fileSize) || !UibEntryData(e, fileSize.QuadPart, &dataOffset, &dataSize))
        return nullptr;   // size and offset from the file are checked before allocating
    char* data = static_cast<char*>(malloc((size_t)dataSize));
    if (!data)
        return nullptr;
    if (!readAt(dataOffset, data, (DWORD)dataSize)) {
        free(data);
        return nullptr;
    }
    XBMP* image = new XBMP;
    XBMP_INFO info;
    int ok = 0;
    // For a PNG the data is only input and is freed here either way. For a BMP it stays with the
    // record on success, so it is freed only on failure.
    if (r.kind == kUibKindPng) {
        ok = RES_LoadPNG(data, dataSize, &info);
        free(data);
    } else {
        // The entry starts with the file header: its pixel offset places the rows.
        unsigned char head[kBmpFileHeaderSize];
        size_t pixelOffset = 0;
        if (readAt(r.offset, head, (DWORD)sizeof(head)) && BmpCheckFileHeader(head, sizeof(head)))
            pixelOffset = BmpFileHeaderPixelOffset(head);
        ok = LoadBmpBlock(data, dataSize, pixelOffset, &info);
        if (!ok)
            free(data);
    }
    if (!ok) {
        delete image;
        return nullptr;
    }
    image->m_info = info;
    ++m_nLoaded;
    r.refs = 1;
    r.image = image;
    image->m_nResId = n;
    image->m_nUnitX = r.unitW;
    image->m_nUnitY = r.unitH;
    image->m_nSourceKind = XBMP_SRC_UIB;
    image->m_hModule = reinterpret_cast<HINSTANCE>(-1);
    image->m_pUib = this;
    // The mask drops the sign bits the shift brings in when the expansion byte is 0x80 or more.
    image->m_bExpantion = (unsigned char)((r.transparency >> 8) & 0xFF);
    // An unknown mode above 3 is treated as 0. Mode 1 also sets pure green as the transparent
    // colour.
    int mode = r.transparency & 0xFF;
    if (mode > 3)
        mode = 0;
    image->m_nTransMode = (unsigned char)mode;
    if (mode == 1)
        image->m_clrTransparent = RGB(0, 255, 0);
    return image;
}

// Accepts only the very pointer its row holds, found through the resource id that loadImage
// stored. Returns 0 for an image of another package.
int UIB_FILE::freeImage(XBMP* const image)
{
    if (!m_pTable || !image)
        return 0;
    const int idx = image->GetResId() - 1;
    if (idx < 0 || idx >= m_nCount || m_pTable[idx].image != image)
        return 0;
    Row& r = m_pTable[idx];
    --r.refs;
    // The last reference is gone: the pixels are released before the object, and the row is
    // cleared so that the next loadImage decodes again.
    if (r.refs <= 0) {
        r.refs = 0;
        --m_nLoaded;
        XIMAGE_FREE(&image->m_info);
        image->close();
        delete image;
        r.image = nullptr;
    }
    return 1;
}

// May be called repeatedly, since each member returns to its empty state; the destructor relies on
// it too.
void UIB_FILE::Close()
{
    if (m_pTable) {
        for (int i = 0; i < m_nCount; ++i) {
            if (m_pTable[i].image) {
                XIMAGE_FREE(&m_pTable[i].image->m_info);
                delete m_pTable[i].image;
            }
        }
        free(m_pTable);
    }
    m_pTable = nullptr;
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_nLoaded = 0;
    m_nCount = 0;
}
