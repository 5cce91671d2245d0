// XDC: the drawing context of the control library. GDI text, fills and blits
// on a device context; anti-aliased vector shapes (AGG) and pixel routines on
// the 32-bit pixel block it is started on. One thread (the UI thread) draws:
// the AGG rasterizer, the scanlines and the polygon edge tables are shared.
#pragma once
#include <windows.h>

#include "PallidorDef.h"
#include "draw/XColor.h"

class XFONT;
struct XDCAggBundle;

class PALLIDOR_API XDC
{
public:
    XDC();
    ~XDC();
    XDC(const XDC&) = delete;
    XDC& operator=(const XDC&) = delete;

    // Life cycle: each start must be paired with end (endDIB after startDIB).
    void start(HDC hdc, RECT* area);
    void start(HDC hdc, unsigned char* bits, unsigned char** rows, SIZE size);
    void start(HDC hdc, unsigned char* bits, unsigned short bpp, SIZE& size);
    int startDIB(HDC hdc, int width, int height);
    void end();
    void endDIB();

    // State.
    XFONT* setFont(XFONT* font);
    virtual void setPen(int style, int width, XCOLOR color);
    XCOLOR setTextColor(XCOLOR color);
    XCOLOR getTextColor();
    XCOLOR setBkColor(XCOLOR color);
    XCOLOR getBkColor();
    int setBkMode(int mode);
    void setStockObject(int object);
    void clipRgn(RECT* rc);
    int getCurrentTextSize();

    // Text (GDI, with the DC's current font).
    int drawTextW(const wchar_t* text, int len, RECT* rc, UINT format);
    int drawText(int& unused, const wchar_t* text, int len, RECT* rc, UINT format);
    int drawText(const wchar_t* text, int len, RECT* rc, UINT format, int x, int y);
    int drawText_in(const wchar_t* text, int len, RECT* rc, UINT format);
    int drawText_in(int& unused, const wchar_t* text, int len, RECT* rc, UINT format);
    BOOL textOut(int x, int y, const wchar_t* text, int len, RECT* rc);
    void drawTextDeco(const wchar_t* text, int len, RECT* rc, XCOLOR deco, int format, int, int);
    SIZE getTextSize(const wchar_t* text, int len);
    void getTextSize(SIZE* size, const wchar_t* text, int len);
    void trimString(wchar_t* text, int maxWidth);

    // GDI shapes.
    void clear();
    void InvertRect(const RECT* rc);
    void fillRect(RECT* rc, XCOLOR color);
    void fillRect(int l, int t, int r, int b, XCOLOR color);
    void fillRect(RECT* rc, HBRUSH brush);
    void fillRect(int l, int t, int r, int b, HBRUSH brush);
    void draw3dRect(RECT* rc, XCOLOR topLeft, XCOLOR bottomRight);
    void drawRoundRect(RECT* rc, POINT corner);
    int SemiTransMsk(RECT* rc, XCOLOR color);
    void drawProgress(RECT* rc, unsigned total, unsigned pos, XCOLOR back, XCOLOR bar);
    void drawProgressV(RECT* rc, unsigned total, unsigned pos, XCOLOR back, XCOLOR bar);

    // AGG shapes (need a context started on a block; y grows downwards).
    void drawLine(POINT p1, POINT p2);
    void drawLine(int x1, int y1, int x2, int y2);
    void drawRect(int l, int t, int r, int b);
    void drawRect(RECT* rc);
    virtual void drawPolyline(POINT* pts, int n);
    void drawRoundRect(const RECT* rc, int openSides, int r1, int r2, int r3, int r4, XCOLOR fill);
    void fillSolidRect(int x, int y, int width, int height, XCOLOR color);
    void fillSolidRect(RECT* rc, XCOLOR color);
    void drawEllipse(int l, int t, int r, int b, XCOLOR color);
    void drawEllipse(RECT* rc, XCOLOR color);
    void drawEllipse(int cx, int cy, int rx, int ry, int steps, XCOLOR color);
    void drawEllipse(int l, int t, int r, int b, XCOLOR fill, XCOLOR border, int width);
    void drawEllipse(RECT* rc, XCOLOR fill, XCOLOR border, int width);
    void drawTwoEllipse(int x, int y, int n, int r);
    void drawDottedLine(POINT* segment, double dash, double gap);
    void drawDottedLine(POINT* segment, double d1, double g1, double d2, double g2, double d3, double g3);
    void drawBalloon(POINT pt, const wchar_t* text, int scale);
    void drawBalloon(int x, int y, const wchar_t* text, int scale);
    void drawBalloonRect(RECT* rc, int openSides, int r1, int r2, int r3, int r4, XCOLOR fill, POINT tip);
    void drawEllipseBtn(POINT& at, int count, int rx, int ry, int gap, XCOLOR* colours, double a);
    void drawRoundBtn(POINT& at, int count, int w, int h, XCOLOR* colours, double a, double radius);
    void drawGradScroll(POINT& at, int w, int h, XCOLOR* colours, double a, int rotate, double radius);
    void drawCompass(POINT pt, double angle, int scale);
    void drawCompass(POINT topLeft, POINT bottomRight, double angle);
    void drawRoundRect(int l, int t, int r, int b, int rx, int ry, XCOLOR color);
    void drawRoundRect(RECT* rc, int rx, int ry, XCOLOR color);
    void fillPolygon(POINT* pts, int n, XCOLOR color);
    XCOLOR getPixel(int x, int y);

    // Pixel level: write the block directly.
    void setPixel(int x, int y, XCOLOR color);
    void drawrow(int x1, int x2, int y, XCOLOR color);
    void Brs_drawLine(int x1, int y1, int x2, int y2, XCOLOR color);
    void Brs_drawLine(int x1, int y1, int x2, int y2, int width, XCOLOR color);
    void Brs_drawCircle(int cx, int cy, int r, XCOLOR color, int fill);
    void MW_FillPoly(POINT* pts, int n, XCOLOR color);
    void MW_FillPoly_B(POINT* pts, int n, XCOLOR color);

    // Blits and statics.
    static HBITMAP capture(HDC& memDC, HDC src, int x, int y, int width, int height, void** bits,
                           HBITMAP& replaced, int srcWidth, int srcHeight);
    int SemiTransBlt(int x, int y, int width, int height, XDC* src, int sx, int sy, XCOLOR key, int useKey);
    static void InitPenEnd(HDC hdc);
    static void ErasePenEnd();

    // Accessors for the page and the images.
    HDC GetSafeHdc() const { return m_hDC; }
    const RECT& GetArea() const { return m_rcArea; }
    unsigned char* GetBits() const { return m_pBits; }
    unsigned char** GetRows() const { return m_ppRows; }
    unsigned short GetBpp() const { return m_nBpp; }
    HBITMAP GetDIB() const { return m_hDIB; }

    static HBITMAP s_penEnd;
    static HDC s_penEndDC;
    static HBITMAP s_penEndOld;

private:
    void bindDC(HDC hdc, const RECT& area);
    void attachBlock(unsigned char* bits, int width, int height);
    bool hasBlock() const { return m_pBits != nullptr; }
    unsigned char* rowOfBlock(int y) const;   // display row y of the block, null outside
    int fillPolyCore(POINT* pts, int n, XCOLOR color, void* edges, void* active);

    HDC m_hDC;                 // owned only between startDIB and endDIB
    RECT m_rcArea;
    int m_nRowLen;             // bytes per row of the pixel routines
    XCOLOR m_clrBk;            // stored only, never handed to GDI
    int m_nCurTextSize;
    XCOLOR m_clrText;
    int m_nPenWidth;
    XCOLOR m_clrPen;
    XCOLOR m_clrDefFill;
    HGDIOBJ m_hOldPen;
    HGDIOBJ m_hOldBrush;
    HRGN m_hClipRgn;
    XFONT* m_pFont;            // not owned
    unsigned short m_nBpp;
    HBITMAP m_hDIB;
    HBITMAP m_hOldBmp;
    unsigned char* m_pBits;    // not owned
    unsigned char** m_ppRows;  // owned (malloc), freed by end
    XDCAggBundle* m_pAgg;      // owned
    int m_nTextFix;
    HDC m_hTextDC;             // private surface of the scrolled-text path; grows only
    HBITMAP m_hTextBmp;
    HBITMAP m_hTextOldBmp;
    int m_nTextW;
    int m_nTextH;
    HFONT m_hSavedFont;
};

// Plain exports kept for callers that bind them; they measure nothing.
PALLIDOR_API int GetTextSizeW(const wchar_t* text, int len, SIZE* size);
PALLIDOR_API int GetTextSizeA(const char* text, int len, SIZE* size);
