// XBMP: sources, loading, releasing and the plain image functions.
#include "image/XBmp.h"
#include "Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "image/DibPixelMap.h"
#include "image/ImageCore.h"
#include "image/Png.h"
#include "image/XBMPFile.h"
#include "draw/XDC.h"

namespace {

// The registered loader (process-wide; set once by the host at start-up).
HINSTANCE s_resDll = nullptr;
RES_LOADPROC s_loadProc = nullptr;
RES_FREEPROC s_freeProc = nullptr;
// RES_LoadImage adds one on every call, whatever the loader returns, and RES_FreeImage takes one
// off.
int s_loadCount = 0;

// A marker, not a real module handle. loadBitmap tells three kinds of source apart by m_hModule:
// null means a file, this value the registered loader, anything else a module with bitmap
// resources.
const HINSTANCE kLoaderModule = reinterpret_cast<HINSTANCE>(-1);
const size_t kMaxImageFile = 64u * 1024 * 1024;

// The copy comes from malloc because the setters and close() release it with free. A null string
// gives null, and so does a failed allocation, so callers see both as "no name".
wchar_t* DupW(const wchar_t* s)
{
    if (!s)
        return nullptr;
    size_t n = wcslen(s);
    wchar_t* d = static_cast<wchar_t*>(malloc((n + 1) * sizeof(wchar_t)));
    if (d)
        wmemcpy(d, s, n + 1);
    return d;
}

// Written to the library's debug trace.
void TraceLoadFailure(HINSTANCE module, const wchar_t* binFile, const wchar_t* fileName)
{
    // The handle is cut to 32 bits to match %x, and null strings are replaced before they reach
    // %s.
    TraceFormatMessage(L"Failed to Load image file(MODULE=0x%x,BinFile=%s,FileName=%s)", (unsigned)(UINT_PTR)module,
                       binFile ? binFile : L"(null)", fileName ? fileName : L"(null)");
}

// Icons: the file is checked before the system reads it.
bool LoadIconFile(const wchar_t* path, XBMP_INFO* info)
{
    // These bytes serve only the check. They are freed before LoadImageW opens the path again by
    // itself.
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(path, &data, &size, kMaxImageFile))
        return false;
    bool ok = IcoCheck(data, size, nullptr);
    free(data);
    if (!ok)
        return false;
    // With zero sizes, LR_DEFAULTSIZE picks the system's standard icon size, not the size stored
    // in the file.
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (!icon)
        return false;
    ICONINFO ii;
    if (GetIconInfo(icon, &ii)) {
        // An icon's hotspot is its centre, so doubling it gives the size: a hotspot at 16 means 32
        // pixels.
        info->width = 2 * (int)ii.xHotspot;
        info->height = 2 * (int)ii.yHotspot;
        // GetIconInfo makes new bitmaps for its caller, so both must be deleted here or each load
        // would leak GDI objects.
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
    }
    info->hIcon = icon;
    return true;
}

}  // namespace

// ---- plain functions ----

void RES_RegisterDll(HINSTANCE module) { s_resDll = module; }
HINSTANCE RES_GetDll() { return s_resDll; }

void RES_RegisterResProc(RES_LOADPROC load, RES_FREEPROC release)
{
    s_loadProc = load;
    s_freeProc = release;
}

// Without a registered loader this returns 0, which loadBitmap treats as nothing loaded. The
// loader receives the XBMP itself so that it can fill it in.
int RES_LoadImage(UINT id, const wchar_t* name, XBMP* image)
{
    ++s_loadCount;
    return s_loadProc ? s_loadProc(id, name, image) : 0;
}

void RES_FreeImage(UINT id, const wchar_t* name, XBMP* image)
{
    --s_loadCount;
    if (s_freeProc)
        s_freeProc(id, name, image);
}

int RES_GetLoadCount() { return s_loadCount; }

// The info is overwritten, not released, so pass one that owns nothing.
int RES_LoadPNG(const wchar_t* path, XBMP_INFO* info)
{
    if (!info)
        return 0;
    memset(info, 0, sizeof(*info));
    CPng png;
    return png.LoadFromFile(path, info) ? 1 : 0;
}

int RES_LoadPNG(char* data, int size, XBMP_INFO* info)
{
    if (!info)
        return 0;
    memset(info, 0, sizeof(*info));
    CPng png;
    return png.LoadFromMemory(data, size, info) ? 1 : 0;
}

int RES_LoadBMP2(char* data, int size, XBMP_INFO* info)
{
    return LoadBmpBlock(data, size, 0, info);
}

// On success the info takes over data, which must come from malloc because XIMAGE_FREE releases
// it. On failure data is untouched and still the caller's, as RES_LoadBMP relies on. After success
// use info->block, since data may have been replaced.
int LoadBmpBlock(char* data, int size, size_t pixelOffset, XBMP_INFO* info)
{
    if (!info)
        return 0;
    memset(info, 0, sizeof(*info));
    BmpLayout lay;
    const char* why = nullptr;
    if (!data || size <= 0 ||
        !BmpCheckInfo(reinterpret_cast<unsigned char*>(data), (size_t)size, &lay, &why, pixelOffset)) {
        OutputDebugStringA(why ? why : "bad bitmap");
        return 0;
    }
    // One pointer per row, held apart from the pixel block, so XIMAGE_FREE has to free it
    // separately.
    unsigned char** rows = static_cast<unsigned char**>(malloc(sizeof(unsigned char*) * lay.height));
    if (!rows)
        return 0;
    if (lay.rgb565) {
        // 16-bit words are shown as X1R5G5B5; these become B, G, R rows instead.
        size_t wide = 0;
        unsigned char* block = BmpExpand565(reinterpret_cast<unsigned char*>(data), lay, &wide);
        // The expanded block has its own layout, so the second check refills lay; the offset and
        // stride used below must describe the new block, not the old one.
        if (!block || !BmpCheckInfo(block, wide, &lay, &why)) {
            free(block);
            free(rows);
            return 0;
        }
        // The old block goes only after the new one has passed its check, so that every failure
        // path leaves the caller's data intact.
        free(data);
        data = reinterpret_cast<char*>(block);
    }
    unsigned char* pixels = reinterpret_cast<unsigned char*>(data) + lay.pixelOffset;
    for (int i = 0; i < lay.height; ++i)
        rows[i] = pixels + (size_t)i * lay.stride;   // file order: bottom row first
    info->width = lay.width;
    info->height = lay.height;
    info->bpp = lay.bpp;
    info->format = lay.format;
    info->block = reinterpret_cast<unsigned char*>(data);
    // The header sits at the start of the block, so info and block are the same address.
    // XIMAGE_FREE compares the two to avoid freeing it twice.
    info->info = reinterpret_cast<BITMAPINFO*>(data);
    info->rows = rows;
    return 1;
}

int RES_LoadBMP(const wchar_t* path, XBMP_INFO* info)
{
    if (!info)
        return 0;
    memset(info, 0, sizeof(*info));
    FILE* f = path ? _wfopen(path, L"rb") : nullptr;
    if (!f)
        return 0;
    DibPixelMap map;
    const bool read = map.Read(f);
    fclose(f);
    if (!read)
        return 0;
    const size_t pixelOffset = map.pixelOffset();
    size_t size = 0;
    // Detach hands the block over, so from here it must be either kept by info or freed below.
    char* block = reinterpret_cast<char*>(map.Detach(&size));
    if (!LoadBmpBlock(block, (int)size, pixelOffset, info)) {
        free(block);
        return 0;
    }
    return 1;
}

// Swaps row pointers and moves no pixels, so a second call restores the order. With 5 rows it
// swaps 0 with 4 and 1 with 3, and row 2 stays.
void XIMAGE_FLIP(XBMP_INFO* info)
{
    if (!info || !info->rows)
        return;
    for (int i = 0, j = info->height - 1; i < j; ++i, --j) {
        unsigned char* t = info->rows[i];
        info->rows[i] = info->rows[j];
        info->rows[j] = t;
    }
}

// Handles three layouts: a block with a separate row table (LoadBmpBlock), a block that starts
// with its row table (createBitmap), and no block but rows allocated one by one. GDI handles in
// the info are destroyed too, so borrowed ones must be cleared first, as close() does.
void XIMAGE_FREE(XBMP_INFO* info)
{
    if (!info)
        return;
    if (info->hBitmap)
        DeleteObject(info->hBitmap);
    if (info->hIcon)
        DestroyIcon(info->hIcon);
    // Worked out before the block is freed, since the row table may lie inside it.
    const bool rowsInBlock = info->block && reinterpret_cast<unsigned char*>(info->rows) == info->block;
    if (info->block) {
        free(info->block);
        if (info->info && reinterpret_cast<unsigned char*>(info->info) != info->block)
            free(info->info);
        if (info->rows && !rowsInBlock)
            free(info->rows);
    } else if (info->rows) {
        // Relies on height still matching the number of rows that were allocated.
        for (int i = 0; i < info->height; ++i)
            free(info->rows[i]);
        free(info->rows);
    }
    // Clearing every pointer makes a second call harmless.
    memset(info, 0, sizeof(*info));
}

// ---- XBMP ----

XBMP::XBMP()
    : m_nStretchType(1), m_pUib(nullptr), m_hModule(nullptr), m_nResId(0), m_pFileName(nullptr),
      m_pXbmpFile(nullptr), m_nUnitX(0), m_nUnitY(0), m_nSourceKind(XBMP_SRC_NONE), m_clrTransparent(0),
      m_bExpantion(0), m_nTransMode(0), m_nTargetBpp(32), m_clip{0, 0, 0, 0}, m_nHoriExpandWidth(0),
      m_nFrameWidth(0)
{
    memset(&m_info, 0, sizeof(m_info));
}

XBMP::~XBMP()
{
    close();
}

// Only records the source; the work waits for loadBitmap. Like the other setBitmap forms, it is
// ignored once an image is loaded, until close() resets the source kind.
void XBMP::setBitmap(UINT id, int unitx, int unity, DWORD transparent)
{
    if (m_nSourceKind)
        return;
    m_hModule = kLoaderModule;
    m_nResId = (int)id;
    free(m_pFileName);
    m_pFileName = nullptr;
    m_nUnitX = unitx;
    m_nUnitY = unity;
    m_clrTransparent = transparent;
}

void XBMP::setBitmap(const wchar_t* name, int unitx, int unity, DWORD transparent)
{
    if (m_nSourceKind)
        return;
    m_hModule = kLoaderModule;
    m_nResId = 0;
    free(m_pFileName);
    m_pFileName = DupW(name);
    m_nUnitX = unitx;
    m_nUnitY = unity;
    m_clrTransparent = transparent;
}

void XBMP::setBitmap(UIB_FILE* uib, const char*, int unitx, int unity, DWORD transparent)
{
    if (m_nSourceKind)
        return;
    m_pUib = uib;
    m_hModule = kLoaderModule;
    m_nResId = 0;
    m_nUnitX = unitx;
    m_nUnitY = unity;
    m_clrTransparent = transparent;
}

void XBMP::setBitmap(UIB_FILE* uib, int index, int unitx, int unity, DWORD transparent)
{
    if (m_nSourceKind)
        return;
    m_pUib = uib;
    m_hModule = kLoaderModule;
    m_nResId = index;
    free(m_pFileName);
    m_pFileName = nullptr;
    m_nUnitX = unitx;
    m_nUnitY = unity;
    m_clrTransparent = transparent;
}

// A non-zero id wins over a name in loadBitmap, so an earlier name may stay in place. The colour
// argument is ignored.
void XBMP::setBitmap(HINSTANCE module, UINT id, int unitx, int unity, DWORD)
{
    if (m_nSourceKind)
        return;
    m_hModule = module;
    m_nResId = (int)id;
    m_nUnitX = unitx;
    m_nUnitY = unity;
}

void XBMP::setBitmap(HINSTANCE module, const wchar_t* name, int unitx, int unity, DWORD)
{
    if (m_nSourceKind)
        return;
    m_hModule = module;
    m_nResId = 0;
    free(m_pFileName);
    m_pFileName = DupW(name);
    m_nUnitX = unitx;
    m_nUnitY = unity;
}

void XBMP::setBitmapFile(const wchar_t* path, int unitx, int unity, DWORD)
{
    if (m_nSourceKind)
        return;
    // A null module sends loadBitmap down its file branch.
    m_hModule = nullptr;
    m_nResId = 0;
    free(m_pFileName);
    m_pFileName = DupW(path);
    m_nUnitX = unitx;
    m_nUnitY = unity;
}

// Not blocked by a loaded image. When the package exists, loadBitmap looks up the file name in it
// before trying the disk.
void XBMP::setXbmpFile(const wchar_t* path)
{
    free(m_pXbmpFile);
    m_pXbmpFile = DupW(path);
}

void XBMP::setBitmap(HBITMAP bitmap, int unitx, int unity, DWORD)
{
    if (m_nSourceKind)
        return;
    m_info.hBitmap = bitmap;
    m_nUnitX = unitx;
    m_nUnitY = unity;
    // Marks the image as loaded at once. close() then forgets the handle without deleting it,
    // because it belongs to the caller.
    m_nSourceKind = XBMP_SRC_HANDLE;
}

void XBMP::setBitmap(HICON icon, int unitx, int unity, DWORD)
{
    if (m_nSourceKind)
        return;
    m_info.hIcon = icon;
    m_nUnitX = unitx;
    m_nUnitY = unity;
    m_nSourceKind = XBMP_SRC_HANDLE;
}

// Copies the pointers, not the pixels, and leaves the source kind at none. A later close()
// therefore frees what they point to; reset_from_uib() drops them without freeing.
void XBMP::setImageInfo(XBMP_INFO* info)
{
    if (m_nSourceKind || !info)
        return;
    m_info = *info;
}

// Returns 1 when an image is present and 0 after tracing a failure. Once a source kind is set,
// further calls return at once, so drawing and hit tests can call it freely.
int XBMP::loadBitmap()
{
    if (m_nSourceKind)
        return 1;
    if (!m_hModule) {
        if (!m_pFileName) {
            TraceLoadFailure(nullptr, m_pXbmpFile, nullptr);
            return 0;
        }
        if (m_pXbmpFile && m_pXbmpFile[0] && Binaryfile::Exist(m_pXbmpFile)) {
            XBMPFile pkg(m_pXbmpFile);
            if (pkg.get_image(m_pFileName, &m_info))
                m_nSourceKind = XBMP_SRC_FILE;
        }
        // Reached with no block when there is no package or the lookup gave none, so the name is
        // then tried as a path on disk.
        if (!m_info.block) {
            // wcsstr is case-sensitive, so the stored name is upper-cased in place. This comes
            // after the package lookup, which sees the name as it was set.
            _wcsupr(m_pFileName);
            int ok = 0;
            if (wcsstr(m_pFileName, L".PNG"))
                ok = RES_LoadPNG(m_pFileName, &m_info);
            else if (wcsstr(m_pFileName, L".BMP"))
                ok = RES_LoadBMP(m_pFileName, &m_info);
            else if (wcsstr(m_pFileName, L".ICO"))
                ok = LoadIconFile(m_pFileName, &m_info) ? 1 : 0;
            if (ok)
                m_nSourceKind = XBMP_SRC_FILE;
        }
    } else if (m_hModule != kLoaderModule) {
        HBITMAP bmp = nullptr;
        if (m_nResId)
            bmp = LoadBitmapW(m_hModule, MAKEINTRESOURCEW(m_nResId));
        else if (m_pFileName)
            bmp = LoadBitmapW(m_hModule, m_pFileName);
        if (bmp) {
            m_info.hBitmap = bmp;
            // LoadBitmapW's result must be deleted by its caller; close() does so for this kind
            // through XIMAGE_FREE.
            m_nSourceKind = XBMP_SRC_MODULE;
        }
    } else if (!m_pUib) {
        // This kind makes close() give the image back through RES_FreeImage instead of freeing it
        // here. With m_pUib set nothing is loaded, and only an already filled m_info can succeed
        // below.
        if (RES_LoadImage((UINT)m_nResId, m_pFileName, this))
            m_nSourceKind = XBMP_SRC_LOADER;
    }

    if (m_info.hIcon) {
        ICONINFO ii;
        if (GetIconInfo(m_info.hIcon, &ii)) {
            BITMAP bm;
            if (GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm)) {
                m_nUnitX = bm.bmWidth;
                // An icon without a colour bitmap keeps its two masks stacked in one bitmap of
                // double height: 64 rows mean a 32-pixel icon.
                m_nUnitY = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
            }
            if (ii.hbmMask) DeleteObject(ii.hbmMask);
            if (ii.hbmColor) DeleteObject(ii.hbmColor);
        }
        return 1;
    }
    if (m_info.hBitmap) {
        BITMAP bm;
        if (GetObjectW(m_info.hBitmap, sizeof(bm), &bm)) {
            m_info.width = bm.bmWidth;
            m_info.height = bm.bmHeight;
        }
        // A unit of zero or less means the whole image is one cell. A positive unit is kept and
        // divides the strip in getImageCount.
        if (m_nUnitX <= 0) m_nUnitX = m_info.width;
        if (m_nUnitY <= 0) m_nUnitY = m_info.height;
        return 1;
    }
    if (m_info.rows) {
        if (m_nUnitX <= 0) m_nUnitX = m_info.width;
        if (m_nUnitY <= 0) m_nUnitY = m_info.height;
        return 1;
    }
    TraceLoadFailure(m_hModule, m_pXbmpFile, m_pFileName);
    return 0;
}

// Counts whole cells across the width, for GDI bitmaps only: width 100 with unit 24 gives 4.
// Images held as rows give 0.
int XBMP::getImageCount()
{
    if (m_nSourceKind && m_info.hBitmap && m_info.width && m_nUnitX)
        return m_info.width / m_nUnitX;
    return 0;
}

// Releases according to who owns the image, then resets the source kind so that a new source can
// be set. Module, id and unit sizes survive, but both names are freed, so a file source must be
// named again.
void XBMP::close()
{
    if (m_nSourceKind == XBMP_SRC_LOADER) {
        // Must run before the info and the name are cleared, because the release callback receives
        // both.
        RES_FreeImage((UINT)m_nResId, m_pFileName, this);
        memset(&m_info, 0, sizeof(m_info));
    } else if (m_nSourceKind == XBMP_SRC_HANDLE) {
        memset(&m_info, 0, sizeof(m_info));   // the handle stays the caller's
    } else {
        XIMAGE_FREE(&m_info);
    }
    if (m_info.block)
        XIMAGE_FREE(&m_info);
    free(m_pFileName);
    m_pFileName = nullptr;
    free(m_pXbmpFile);
    m_pXbmpFile = nullptr;
    memset(m_clip, 0, sizeof(m_clip));
    m_bExpantion = 0;
    m_nSourceKind = XBMP_SRC_NONE;
}

// Forgets the image without freeing anything, for pixels that something else owns.
void XBMP::reset_from_uib()
{
    m_nSourceKind = XBMP_SRC_NONE;
    memset(&m_info, 0, sizeof(m_info));
}

void XBMP::flipY()
{
    if (m_nSourceKind && m_info.rows)
        XIMAGE_FLIP(&m_info);
}

int XBMP::createBitmap(int w, int h)
{
    if (w <= 0 || h <= 0)
        return 0;
    // The same size reuses the block, with its old pixels and current row order. A new block is
    // not cleared either, so callers must write every pixel they need.
    if (m_nSourceKind == XBMP_SRC_CREATED && m_info.width == w && m_info.height == h && m_info.block) {
        m_nUnitX = w;
        m_nUnitY = h;
        return 1;
    }
    if (m_nSourceKind || m_info.block)
        close();
    const size_t stride = (size_t)w * 4;
    // One allocation holds the row table and then the pixels. With 8-byte pointers, 10 by 4 pixels
    // take 4 * 8 + 4 * 40 = 192 bytes. The table comes first, which is how XIMAGE_FREE recognises
    // this layout.
    unsigned char* block = static_cast<unsigned char*>(malloc((size_t)h * (sizeof(unsigned char*) + stride)));
    if (!block)
        return 0;
    unsigned char** rows = reinterpret_cast<unsigned char**>(block);
    unsigned char* px = block + (size_t)h * sizeof(unsigned char*);
    for (int i = 0; i < h; ++i)
        rows[i] = px + (size_t)i * stride;
    m_info.width = w;
    m_info.height = h;
    m_info.bpp = 32;
    m_info.format = XBMP_FMT_BGR;
    m_info.block = block;
    m_info.rows = rows;
    m_nUnitX = w;
    m_nUnitY = h;
    m_nSourceKind = XBMP_SRC_CREATED;
    return 1;
}

// Copies from rows given top first, at 24 or 32 bits. Only left and top are clamped, so the caller
// must keep right and bottom within the source, as capture does.
int XBMP::directcapture(unsigned char** rows, int left, int top, int right, int bottom, int bpp)
{
    if (!rows)
        return 0;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right <= left || bottom <= top || !createBitmap(right - left, bottom - top))
        return 0;
    const int bytes = bpp / 8;
    for (int y = 0; y < m_info.height; ++y) {
        const unsigned char* s = rows[top + y] + (size_t)left * bytes;
        // Writing through the row table keeps the result right even when a reused block still has
        // its rows flipped from the last capture.
        unsigned char* d = m_info.rows[y];
        for (int x = 0; x < m_info.width; ++x, s += bytes, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // A 24-bit source has no fourth byte, so it becomes fully opaque.
            d[3] = bytes == 4 ? s[3] : 0xFF;
        }
    }
    // Rows of format 9 are kept bottom row first.
    XIMAGE_FLIP(&m_info);
    return 1;
}

int XBMP::capture(XDC* dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return 0;
    const RECT& area = dc->GetArea();
    if (top >= area.bottom)
        return 0;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > area.right) right = area.right;
    if (bottom > area.bottom) bottom = area.bottom;
    // An empty area counts as success and leaves the current image as it was.
    if (right <= left || bottom <= top)
        return 1;
    // Without readable rows only a bitmap of the right size is made; no pixels are copied.
    if (!dc->GetRows())
        return createBitmap(right - left, bottom - top);
    // Rows are read at the context's own depth, so a 24-bit block is not overrun.
    return directcapture(dc->GetRows(), left, top, right, bottom, dc->GetBpp() == 24 ? 24 : 32);
}

// x is not checked. Below 8 bits the result is the byte holding the pixel: x = 5 at 4 bits gives
// 20 / 8 = byte 2.
unsigned char* XBMP::GetBits(int x, int y, XBMP_INFO& info)
{
    if (!info.rows || y < 0 || y >= info.height)
        return nullptr;
    return info.rows[y] + (size_t)x * info.bpp / 8;
}

// Returns the stored value, which is a palette index at 8 bits or less. y counts in row-table
// order, and points outside the image give 0.
unsigned long XBMP::GetPixelData(int x, int y, XBMP_INFO& info)
{
    if (!info.rows || x < 0 || y < 0 || x >= info.width || y >= info.height)
        return 0;
    const unsigned char* row = info.rows[y];
    switch (info.bpp) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    case 1: return (row[x / 8] >> (7 - (x % 8))) & 1;
    case 4: return (x % 2) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: return row[3 * x] + 256ul * row[3 * x + 1] + 65536ul * row[3 * x + 2];
    case 32: return GetLE32(row + 4 * x);
    default: return 0;
    }
}

// Reads the image as if enlarged to target with both halves kept and the middle column and row
// repeated. Width 10 in a target of 30: x = 3 reads 3, x = 12 reads 5, x = 27 reads 7.
unsigned long XBMP::GetPixelData(int x, int y, SIZE& target, XBMP_INFO& info)
{
    const int hw = info.width / 2, hh = info.height / 2;
    int sx, sy;
    if (x < hw) sx = x;
    else if (x < target.cx - hw) sx = hw;
    else if (x < target.cx) sx = x + info.width - target.cx;
    else return 0;
    if (y < hh) sy = y;
    else if (y < target.cy - hh) sy = hh;
    else if (y < target.cy) sy = y + info.height - target.cy;
    else return 0;
    return GetPixelData(sx, sy, info);
}

int XBMP::GetAlphaValue(POINT pt, RECT rc, int mode)
{
    // Decoded on first use, as drawing does: a hit test may come before the
    // first paint (a button's press when its window is shown but not yet drawn).
    if (!loadBitmap() || m_info.format != XBMP_FMT_RGBA || !m_info.rows)
        return 0;
    const int px = pt.x - rc.left, py = pt.y - rc.top;
    const int rw = rc.right - rc.left, rh = rc.bottom - rc.top;
    // This also ensures rw and rh are above zero before the divisions below.
    if (px < 0 || py < 0 || px >= rw || py >= rh)
        return 0;
    int sx, sy;
    if (mode == 0) {
        // 16.16 fixed-point step; the extra 1 makes up for the truncated division. Width 10 over
        // 30 gives 21846, so px = 3 lands on 65538 >> 16 = 1, where 21845 would give 0.
        const long long stepx = (long long)m_info.width * 65536 / rw + 1;
        const long long stepy = (long long)m_info.height * 65536 / rh + 1;
        sx = (int)((px * stepx) >> 16);
        sy = (int)((py * stepy) >> 16);
    } else if (mode == 1) {
        SIZE t = {rw, rh};
        const int hw = m_info.width / 2, hh = m_info.height / 2;
        sx = px < hw ? px : (px < t.cx - hw ? hw : px + m_info.width - t.cx);
        sy = py < hh ? py : (py < t.cy - hh ? hh : py + m_info.height - t.cy);
    } else {
        // Other modes do no pixel lookup: any point inside the rectangle counts as hit.
        return 1;
    }
    // The rounded-up step can run past the edge on long stretches: width 1 over 1000 gives step
    // 66, and 999 * 66 >> 16 = 1, outside the row.
    if (sx < 0 || sy < 0 || sx >= m_info.width || sy >= m_info.height)
        return 0;
    return m_info.rows[sy][(size_t)sx * 4 + 3];
}

void XBMP::CopyPixel(void* dst, const void* src, int n)
{
    // A negative n would turn into a huge size_t, so it copies nothing.
    memcpy(dst, src, n > 0 ? (size_t)n : 0);
}

// All four edges count as inside, unlike the Win32 PtInRect, which leaves out right and bottom.
int XBMP::IsPointInRect(RECT rc, int x, int y)
{
    return rc.left <= x && x <= rc.right && rc.top <= y && y <= rc.bottom;
}

// The count starts at 0, so the first AddRef returns 1.
CComXBmp::CComXBmp() : m_ref(0) {}
CComXBmp::~CComXBmp() {}
int CComXBmp::AddRef() { return ++m_ref; }
// Never deletes the object, even at 0. A call without a matching AddRef returns -1 and leaves the
// count alone.
int CComXBmp::Release()
{
    if (m_ref <= 0)
        return -1;
    return --m_ref;
}
