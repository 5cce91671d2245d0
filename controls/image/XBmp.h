// XBMP: the image object of the control library, its decoders and converters.
// Images are used on the UI thread; the registered loader is process-wide.
#pragma once
#include <windows.h>

#include "PallidorDef.h"
#include "image/XBmpInfo.h"

class XDC;
class XBMP;
class UIB_FILE;

typedef int (*RES_LOADPROC)(UINT id, const wchar_t* name, XBMP* image);
typedef void (*RES_FREEPROC)(UINT id, const wchar_t* name, XBMP* image);

// Source kinds of an image.
enum
{
    XBMP_SRC_NONE = 0,
    XBMP_SRC_LOADER = 1,
    XBMP_SRC_MODULE = 2,
    XBMP_SRC_FILE = 3,
    XBMP_SRC_CREATED = 5,
    XBMP_SRC_HANDLE = 7,
    XBMP_SRC_UIB = 100,
};

// Transparency modes.
enum
{
    XBMP_TRANS_NONE = 0,
    XBMP_TRANS_KEY = 1,
    XBMP_TRANS_KEY_BLEND = 2,
    XBMP_TRANS_KEY_GREY = 3,
};

class PALLIDOR_API XBMP
{
public:
    XBMP();
    virtual int HoriExpantion(XDC* dc, RECT* rc, int mode);
    // Virtual so that images deleted through XBMP* (package entries, caches) free whole.
    virtual ~XBMP();
    XBMP(const XBMP&) = delete;
    XBMP& operator=(const XBMP&) = delete;

    // Sources: each does nothing while the image is loaded.
    void setBitmap(UINT id, int unitx, int unity, DWORD transparent);
    void setBitmap(const wchar_t* name, int unitx, int unity, DWORD transparent);
    void setBitmap(UIB_FILE* uib, const char* name, int unitx, int unity, DWORD transparent);
    void setBitmap(UIB_FILE* uib, int index, int unitx, int unity, DWORD transparent);
    void setBitmap(HINSTANCE module, UINT id, int unitx, int unity, DWORD unused);
    void setBitmap(HINSTANCE module, const wchar_t* name, int unitx, int unity, DWORD unused);
    void setBitmapFile(const wchar_t* path, int unitx, int unity, DWORD unused);
    void setXbmpFile(const wchar_t* path);
    void setBitmap(HBITMAP bitmap, int unitx, int unity, DWORD unused);
    void setBitmap(HICON icon, int unitx, int unity, DWORD unused);
    void setImageInfo(XBMP_INFO* info);
    void setTransparentColor(DWORD color) { m_clrTransparent = color; }
    void SetStretchType(int type) { m_nStretchType = type; }
    int GetStretchType() const { return m_nStretchType; }
    void setExpantion() { m_bExpantion = 1; }
    void setTransparentMode(int mode) { m_nTransMode = (unsigned char)mode; }
    void setClipRect(int l, int t, int r, int b) { m_clip[0] = l; m_clip[1] = t; m_clip[2] = r; m_clip[3] = b; }

    // Loading, reading, releasing.
    int loadBitmap();
    int width() const { return m_info.width; }
    int height() const { return m_info.height; }
    int unitx() const { return m_nUnitX; }
    int unity() const { return m_nUnitY; }
    int getImageCount();
    void close();
    void reset_from_uib();
    void flipY();
    int createBitmap(int w, int h);
    int capture(XDC* dc, int left, int top, int right, int bottom);
    int directcapture(unsigned char** rows, int left, int top, int right, int bottom, int bpp);
    unsigned char* GetBits(int x, int y, XBMP_INFO& info);
    unsigned long GetPixelData(int x, int y, XBMP_INFO& info);
    unsigned long GetPixelData(int x, int y, SIZE& target, XBMP_INFO& info);
    int GetAlphaValue(POINT pt, RECT rc, int mode);
    void CopyPixel(void* dst, const void* src, int n);
    int IsPointInRect(RECT rc, int x, int y);

    // Drawing.
    int draw(XDC* dc, int x, int y, int sx, int sy, int mode, int w, int h);
    int draw(XDC* dc, POINT pt, int sx, int sy, int mode, int w, int h);
    int draw_X(XDC* dc, int x, int y, int sx, int sy, int w, int h);
    // Horizontal expansion width (0: off): draw_X draws the cell expanded to
    // this width, its left and right thirds as they are and its middle third
    // stretched across the rest; (sx, w) is the window of the expanded picture.
    void SetHoriExpandWidth(int width) { m_nHoriExpandWidth = width; }
    int GetHoriExpandWidth() const { return m_nHoriExpandWidth; }
    // Frame width (0: off): draw_X draws no column of the image at or past it.
    void SetFrameWidth(int width) { m_nFrameWidth = width; }
    int GetFrameWidth() const { return m_nFrameWidth; }
    int draw_X(XDC* dc, const POINT& pt, int sx, int sy, int w, int h);
    int drawExpantion_X(XDC* dc, int x, int y, int w, int h, int col, int row);
    int drawExpantion(XDC* dc, RECT* rc, int mode);
    int drawExpantion(XDC* dc, POINT pt, SIZE size, int mode);
    int drawImage(XDC* dc, int x, int y, int w, int h, int mode, int sx, int sy);
    int drawImage(HDC hdc, int x, int y, int w, int h, int mode, int sx, int sy);
    int drawDirect(unsigned char* bits, unsigned char** rows, int bufW, int bufH, RECT dst, int mode, int sx, int sy);
    int drawDirect(unsigned char* bits, unsigned char** rows, int bufW, int bufH, int x, int y, int col, int row,
                   int mode, int w, int h);
    void DrawConvImage(RECT bounds, unsigned char* bits, unsigned char** rows, RECT dst, RECT src, int mode);
    void StretchImage(RECT bounds, unsigned char* bits, unsigned char** rows, RECT dst, RECT src, int mode);
    void EnlargeImage(RECT bounds, unsigned char* bits, unsigned char** rows, RECT dst, RECT src, int mode);

    // State for the packages, the caches and the tests.
    const XBMP_INFO& info() const { return m_info; }
    int GetSourceKind() const { return m_nSourceKind; }
    const wchar_t* GetFileName() const { return m_pFileName; }
    int GetResId() const { return m_nResId; }
    int GetTransparentMode() const { return m_nTransMode; }
    DWORD GetTransparentColor() const { return m_clrTransparent; }
    int IsExpantion() const { return m_bExpantion; }
    void SetTargetBpp(unsigned short bpp) { m_nTargetBpp = bpp; }

protected:
    friend class UIB_FILE;
    int drawWithGdi(XDC* dc, int x, int y, int sx, int sy, int mode, int w, int h);
    // Writes one image pixel into a target pixel; keyMode selects colour keying.
    void PutPixel(unsigned char* target, int tbytes, int sx, int sy, int keyMode);

    int m_nStretchType;
    XBMP_INFO m_info;
    UIB_FILE* m_pUib;
    HINSTANCE m_hModule;       // null: file; (HINSTANCE)-1: registered loader or UIB; else a module
    int m_nResId;
    wchar_t* m_pFileName;      // owned
    wchar_t* m_pXbmpFile;      // owned: the image package searched first
    int m_nUnitX;
    int m_nUnitY;
    int m_nSourceKind;
    COLORREF m_clrTransparent;
    unsigned char m_bExpantion;
    unsigned char m_nTransMode;
    unsigned short m_nTargetBpp;
    int m_clip[4];             // left, top, right, bottom; empty: no clipping
    int m_nHoriExpandWidth;
    int m_nFrameWidth;

private:
    int drawHoriExpand(XDC* dc, int x, int y, int sx, int sy, int w, int h);
};

// The reference-counted form shared by the agent's image cache; the count
// operations never delete.
class PALLIDOR_API CComXBmp : public XBMP
{
public:
    CComXBmp();
    virtual ~CComXBmp();
    int AddRef();
    int Release();
    int GetRefCount() const { return m_ref; }
    void setBitmapFile(const wchar_t* path) { XBMP::setBitmapFile(path, 0, 0, 0); }
    using XBMP::setBitmapFile;

private:
    int m_ref;
};

PALLIDOR_API void RES_RegisterDll(HINSTANCE module);
PALLIDOR_API HINSTANCE RES_GetDll();
PALLIDOR_API void RES_RegisterResProc(RES_LOADPROC load, RES_FREEPROC release);
PALLIDOR_API int RES_LoadImage(UINT id, const wchar_t* name, XBMP* image);
PALLIDOR_API void RES_FreeImage(UINT id, const wchar_t* name, XBMP* image);
PALLIDOR_API int RES_GetLoadCount();
PALLIDOR_API int RES_LoadPNG(const wchar_t* path, XBMP_INFO* info);
PALLIDOR_API int RES_LoadPNG(char* data, int size, XBMP_INFO* info);
PALLIDOR_API int RES_LoadBMP(const wchar_t* path, XBMP_INFO* info);
// Takes over the malloc'd info block on success; on failure (a header that
// does not fit the data) it returns 0 and the bytes stay the caller's.
PALLIDOR_API int RES_LoadBMP2(char* data, int size, XBMP_INFO* info);
// RES_LoadBMP2 with the pixel offset a file header gave (BmpCheckInfo); a
// 5-6-5 bitmap's block is replaced by its 24-bit form. Not exported.
int LoadBmpBlock(char* data, int size, size_t pixelOffset, XBMP_INFO* info);
PALLIDOR_API void XIMAGE_FLIP(XBMP_INFO* info);
PALLIDOR_API void XIMAGE_FREE(XBMP_INFO* info);
