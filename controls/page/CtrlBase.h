// The drawn control model: HMI_IObject, CEventSink, the event and type codes,
// the small records that travel with controls, and CHMICtrlBase. Controls live
// on the thread of their window and are owned by their container or page.
#pragma once
#include <windows.h>

#include "PallidorDef.h"
#include "TempList.h"
#include "image/XBmp.h"
#include "draw/XColor.h"
#include "draw/XDC.h"
#include "draw/XFont.h"

// Declares the model the drawn controls share: events, type codes and style bits, the paint and
// action records, the sink interface and the abstract base class. Input and paint calls come in
// through the virtual methods, and a control answers outward through its CEventSink, which for a
// child is its container. Most state sits in the bits of m_dwStyle, changed through the virtual
// SetStyle so that a container can pass changes on. A derived control must supply at least OnPaint
// and GetCtrlType.
class CHMICtrlBase;

// The meaning of wParam and lParam depends on the code. In the base class, double click and mouse
// move carry a packed point in lParam, MOVED a packed distance, RESIZED the addresses of the old
// and new size, and REDRAW a rectangle's address plus the update flag.
enum _CTRL_EVENT
{
    CTRL_EVENT_SETFOCUS = 1,
    CTRL_EVENT_KILLFOCUS = 2,
    CTRL_EVENT_LBUTTONDOWN = 3,
    CTRL_EVENT_CLICK = 4,
    CTRL_EVENT_TEXTCHANGE = 5,
    CTRL_EVENT_TEXTLIMIT = 6,
    CTRL_EVENT_SELCHANGE = 7,
    CTRL_EVENT_COMBOSELCHANGE = 8,
    CTRL_EVENT_REDRAW = 9,
    CTRL_EVENT_PAGEBACK = 10,
    CTRL_EVENT_PAGEFORWARD = 11,
    CTRL_EVENT_SLIDERPAGE = 12,
    CTRL_EVENT_DBLCLICK = 13,
    CTRL_EVENT_PRESSPOINT = 14,
    CTRL_EVENT_RELEASEPOINT = 15,
    CTRL_EVENT_DRAGPOINT = 16,
    CTRL_EVENT_FRAMECREATE = 17,
    CTRL_EVENT_FRAMEDESTROY = 18,
    CTRL_EVENT_MOUSEENTER = 19,
    // Containers filter this one out, so a child's plain moves do not climb to the outer sink.
    CTRL_EVENT_MOUSEMOVE = 20,
    CTRL_EVENT_MOUSELEAVE = 21,
    CTRL_EVENT_RADIOCHECK = 22,
    CTRL_EVENT_SETCURSEL = 23,
    CTRL_EVENT_WHEELUP = 24,
    CTRL_EVENT_WHEELDOWN = 25,
    CTRL_EVENT_MOVED = 26,
    CTRL_EVENT_RESIZED = 27,
    CTRL_EVENT_COLUMNFIT = 28,
    CTRL_EVENT_EXPAND = 29,
    CTRL_EVENT_EXCHANGE = 30,
    CTRL_EVENT_GETTIPTEXT = 31,
    CTRL_EVENT_RBUTTONDOWN = 32,
    CTRL_EVENT_RBUTTONUP = 33,
    CTRL_EVENT_ITEMRBUTTONUP = 34,
    CTRL_EVENT_GOTOITEM = 35,
};

// Returned by GetCtrlType, which lets code tell controls apart without a cast; a container uses it
// to pick out the first edit box for keyboard input.
enum _CTRL_TYPE
{
    CTRL_TYPE_BUTTON = 1,
    CTRL_TYPE_RECT = 2,
    CTRL_TYPE_LABEL = 3,
    CTRL_TYPE_LIST = 4,
    CTRL_TYPE_EDIT = 5,
    CTRL_TYPE_COMBO = 6,
    CTRL_TYPE_RADIO = 7,
    CTRL_TYPE_SCROLL = 8,
    CTRL_TYPE_SLIDER = 9,
    CTRL_TYPE_SHOTITEM = 10,
    CTRL_TYPE_TOOLTIP = 11,
    CTRL_TYPE_TREE = 12,
    CTRL_TYPE_TREENODE = 13,
    CTRL_TYPE_HEADER = 14,
    CTRL_TYPE_SIMPLELIST = 15,
    CTRL_TYPE_RELTREE = 16,
    CTRL_TYPE_RELTREENODE = 17,
    CTRL_TYPE_RELSCROLL = 18,
    CTRL_TYPE_FRAMETEMPLATE = 99,
    CTRL_TYPE_FRAME = 100,
};

typedef int STRETCH_TYPE;

// Style bits shared by every control.
enum
{
    // Visible and enable are both clear in a new control, so creation has to pass them in the
    // style.
    CTRL_STYLE_VISIBLE = 0x1,
    CTRL_STYLE_ENABLE = 0x2,
    CTRL_STYLE_DECOTEXT = 0x8,
    // Changed by SetFocus and KillFocus together with their events and hooks; setting the bit
    // directly skips those.
    CTRL_STYLE_FOCUS = 0x10,
    // Keeps the focus when the button is released, and lets a container give the focus back to
    // this child when it regains its own.
    CTRL_STYLE_KEEPACTIVE = 0x20,
    CTRL_STYLE_HARDKEY = 0x40,
    CTRL_STYLE_VERTICAL = 0x800,
    CTRL_STYLE_WRAPTEXT = 0x1000,
    CTRL_STYLE_ELLIPSISTEXT = 0x2000,
    CTRL_STYLE_HIGHLIGHT = 0x4000,
    // A 12-bit field at bits 16 to 27, written by SetTextStyle and read by GetTextStyle.
    CTRL_STYLE_TEXTFORMAT = 0x0FFF0000,
    // The top four bits hold the background kind. SetImage clears the whole field before writing
    // its bit, so an earlier kind does not linger.
    CTRL_STYLE_BKMASK = 0xF0000000,
    CTRL_STYLE_BKIMAGE = 0x10000000,
    CTRL_STYLE_BKCOLOR = 0x20000000,
};

// These bits live in m_dwExStyle, a separate word: 0x1 here has nothing to do with the visible bit
// above.
enum
{
    CTRL_EXSTYLE_SHADOWTEXT = 0x1,
    CTRL_EXSTYLE_REVOLVE = 0x4,
    CTRL_EXSTYLE_SHRINKTEXT = 0x8,
    CTRL_EXSTYLE_POINTEVENTS = 0x10,
    CTRL_EXSTYLE_NOTOOLTIP = 0x20,
};

struct Action_Info
{
    int action;          // 0 none, 1 open with the shell, 2 go to page, 3 show/hide a control
    int animation;       // transition code
    // Room for 259 characters and the terminator; SetActionInfo cuts longer text.
    wchar_t target[260];
};

struct tagUIPAINTSTRUCT
{
    RECT rcPaint;        // page coordinates
    // Nonzero when the left or top of the control is clipped away: a control starting at x = 50
    // painted from x = 60 has an offset of 10.
    int nOffsetX;        // offset of rcPaint's top left inside the painted control
    int nOffsetY;
};

// Receiver of control events. Each default method returns 0, so a sink overrides only the calls it
// cares about.
class PALLIDOR_API CEventSink
{
public:
    CEventSink() {}
    virtual ~CEventSink() {}
    // The class has no data, so copying a sink copies nothing.
    CEventSink(const CEventSink&) {}
    CEventSink& operator=(const CEventSink&) { return *this; }
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    virtual long OnHMIEvent(UINT ctrl, LONG event);
    virtual int OnHMIGesture(UINT valid, UINT code, LONG valid2);
};

// The smallest face of a drawn object. It has no virtual destructor, so objects must be deleted
// through CHMICtrlBase, whose destructor is virtual.
class PALLIDOR_API HMI_IObject
{
public:
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps) = 0;
    virtual int OnLButtonDown(int flags, const POINT& pt) = 0;
    virtual int OnLButtonUp(int flags, const POINT& pt) = 0;
    virtual int OnMouseMove(int flags, const POINT& pt) = 0;
};

// Common base of the controls. It is fed input by its owner, keeps its own rectangle and state,
// and reports changes to a sink it does not own.
class PALLIDOR_API CHMICtrlBase : public HMI_IObject
{
public:
    CHMICtrlBase();
    // Not copyable: the control holds raw owned buffers, and a member-wise copy would free them
    // twice.
    CHMICtrlBase(const CHMICtrlBase&) = delete;
    CHMICtrlBase& operator=(const CHMICtrlBase&) = delete;

    // Virtual slots, in table order.
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps) = 0;
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlBase();
    virtual void MoveCtrl2Pos(int x, int y);
    virtual void OffsetCtrl(int dx, int dy);
    virtual void SetCtrlRect(RECT* rect, bool redraw);
    virtual void SetParentHwnd(HWND hwnd);
    // The convenience setters below come through this slot, so an override sees their changes too.
    // ChangeStyle, CleanUpStates, SetTextStyle and SetImage write the word directly and bypass it.
    virtual int SetStyle(DWORD bits, int set, int redraw);
    virtual int IsStyle(DWORD bits) const;
    virtual int IsFocus() const;
    virtual void SetFocus();
    virtual void KillFocus();
    virtual void FireEvent(_CTRL_EVENT event, UINT wParam, LONG lParam);
    virtual CHMICtrlBase* HitTest(POINT& pt, int deep);
    virtual int SetExStyle(DWORD bits, int set, int redraw);
    virtual void Create(HWND parent, UINT id, DWORD style, RECT* rect, const wchar_t* name, STRETCH_TYPE stretch,
                        BYTE sync);
    virtual void Create(HWND parent, UINT id, DWORD style, RECT* rect, STRETCH_TYPE stretch, BYTE sync);
    virtual int GetCtrlType() const = 0;
    virtual int IsContainer();
    virtual int OnLButtonDblClk(int flags, const POINT& pt);
    virtual int OnRButtonDown(int flags, const POINT& pt);
    virtual int OnRButtonUp(int flags, const POINT& pt);
    virtual int OnMouseWheel(UINT flags, short delta, const POINT& pt);
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnKeyUp(int key, int repeat, int keyFlags);
    virtual int OnChar(int ch, int repeat, int keyFlags);
    // Called after the rectangle has changed. The base version fires the event and returns 0 when
    // nothing moved, which overrides use to stop early.
    virtual int OnPositionChange(int dx, int dy);
    virtual int OnSizeChange(const SIZE& oldSize, const SIZE& newSize);
    virtual void SetText(const wchar_t* text, int redraw);
    virtual const wchar_t* GetText();
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    virtual void OnSetEnable(int enable);

    // A null rect stands for the whole control.
    void Redraw(const RECT* rect, int update);
    void SetVisible(int v) { SetStyle(CTRL_STYLE_VISIBLE, v, 1); }
    void SetEnable(int v);
    void SetHighlight(int v) { SetStyle(CTRL_STYLE_HIGHLIGHT, v, 1); }
    void SetKeepActive(int v) { SetStyle(CTRL_STYLE_KEEPACTIVE, v, 1); }
    void SetHardKeySupport(int v) { SetStyle(CTRL_STYLE_HARDKEY, v, 1); }
    int IsVisible() const { return IsStyle(CTRL_STYLE_VISIBLE); }
    int IsEnable() const { return IsStyle(CTRL_STYLE_ENABLE); }
    int IsHighlight() const { return IsStyle(CTRL_STYLE_HIGHLIGHT); }
    int IsKeepActive() const { return IsStyle(CTRL_STYLE_KEEPACTIVE); }
    int IsHardKeySupport() const { return IsStyle(CTRL_STYLE_HARDKEY); }
    int IsDecoText() const { return IsStyle(CTRL_STYLE_DECOTEXT); }
    int IsBkImage() const { return IsStyle(CTRL_STYLE_BKIMAGE); }
    DWORD GetStyle() const { return m_dwStyle; }
    // Clears every bit, visible and enable included. On a container this also disables the
    // children, because its SetStyle passes the enable bit on.
    void ResetStyle(int redraw) { SetStyle(0xFFFFFFFF, 0, redraw); }
    DWORD ChangeStyle(DWORD remove, DWORD add);
    // Drops focus and highlight silently: no event, no hook and no redraw, so the sink is not
    // told.
    void CleanUpStates() { m_dwStyle &= ~(DWORD)(CTRL_STYLE_FOCUS | CTRL_STYLE_HIGHLIGHT); }
    void SetTextStyle(DWORD format);
    // Undoes the shift of SetTextStyle: a style word of 0x00250003 yields 0x25.
    DWORD GetTextStyle() const { return (m_dwStyle >> 16) & 0xFFF; }
    DWORD GetExStyle() const { return m_dwExStyle; }
    // All the bits asked for must be set, so asking for 0x5 with only 0x1 present gives 0.
    int IsExStyle(DWORD bits) const { return (m_dwExStyle & bits) == bits ? 1 : 0; }
    int IsShadowText() const { return IsExStyle(CTRL_EXSTYLE_SHADOWTEXT); }
    void SetID(UINT id) { m_nID = id; }
    int GetID() const { return (int)m_nID; }
    HWND GetParentHwnd() const { return m_hParent; }
    RECT GetCtrlRect() const { return m_rcCtrl; }
    // Stores the rectangle without events or redraw, so a container's children stay where they
    // are. SetCtrlRect is the form that moves them.
    void SetCtrlRectOnlySelf(RECT rc) { m_rcCtrl = rc; }
    void SetCtrlName(const wchar_t* name);
    const wchar_t* GetCtrlName() const { return m_pName; }
    void SetCtrlTrackData(const wchar_t* data);
    const wchar_t* GetCtrlTrackData() const { return m_pTrackData; }
    void SetActionInfo(Action_Info* info);
    // Hands out the live record, not a copy: changes through the pointer take effect at once.
    Action_Info* GetActionInfo() { return &m_action; }
    // The sink is a plain pointer and must outlive the control or be reset to null first, since
    // FireEvent calls it whenever it is set.
    void SetEventSink(CEventSink* sink) { m_pEventSink = sink; }
    CEventSink* GetEventSink() const { return m_pEventSink; }
    void SetParentCtrl(CHMICtrlBase* parent) { m_pParentCtrl = parent; }
    CHMICtrlBase* GetParentCtrl() const { return m_pParentCtrl; }
    // Bits 1, 2, 4 and 8 stand for left, top, right and bottom. 4 alone shifts the control with
    // the right edge; 5 keeps the left edge too, so the control stretches.
    void SetSyncType(BYTE sync) { m_nSyncType = sync; }
    BYTE GetSyncType() const { return m_nSyncType; }
    STRETCH_TYPE GetStretchType() const { return m_nStretchType; }
    void SetStretchType(STRETCH_TYPE type);
    // Offsets are bytes, so 0 to 255 is the range and negative values are not possible.
    void SetTextOffset(BYTE x, BYTE y) { m_nTextOffsetX = x; m_nTextOffsetY = y; }
    SIZE GetTextOffset() const { SIZE s = {m_nTextOffsetX, m_nTextOffsetY}; return s; }
    int GetTextOffsetX() const { return m_nTextOffsetX; }
    int GetTextOffsetY() const { return m_nTextOffsetY; }
    void EnableText(int enable) { m_bTextEnabled = enable; }
    int IsTextEnabled() const { return m_bTextEnabled; }
    void SetShadowOffset(SIZE s) { m_nShadowX = s.cx; m_nShadowY = s.cy; }
    void SetShadowOffset(int x, int y) { m_nShadowX = x; m_nShadowY = y; }
    SIZE GetShadowOffset() const { SIZE s = {m_nShadowX, m_nShadowY}; return s; }
    void SetDelayMask(int mask) { m_nDelayMask = mask; }
    int IsDelayMask() const { return m_nDelayMask; }
    // Cut to a byte: 256 would be stored as 0.
    void SetControlLayer(int layer) { m_nLayer = (BYTE)layer; }
    void SetRePaintFlag(int flag) { m_bRepaint = (BYTE)flag; }
    int GetRePaintFlag() const { return m_bRepaint; }
    void SetIntersectRectFlag(int flag) { m_bIntersectRect = (BYTE)flag; }
    int GetIntersectRectFlag() const { return m_bIntersectRect; }
    void SetExtraData(DWORD data) { m_dwExtraData = data; }
    DWORD GetExtraData() const { return m_dwExtraData; }

    void SetImage(XBMP* image);
    void SetImage(XBMP* const* images, int count);
    XBMP* GetImage(int index) const { return m_listImage.GetAt(index); }
    int GetImageCount() const { return m_listImage.GetCount(); }
    // The image is not owned, so whoever holds it should unlink it here before destroying it.
    void RemoveImage(XBMP* image) { m_listImage.Remove(image); }
    void SetFont(XFONT* font);
    void SetFont(XFONT** fonts, int count);
    XFONT* GetFont(int index) const { return m_listFont.GetAt(index); }
    void RemoveFont(XFONT* font) { m_listFont.Remove(font); }
    void SetColor(XCOLOR color);
    void SetColor(XCOLOR* colors, int count);
    // Returns a copy, and a default colour when the list is empty, so callers need no null check.
    XCOLOR GetColor(int index) const;
    void SetShadowColor(XCOLOR color);
    void SetShadowColor(XCOLOR* colors, int count);
    XCOLOR GetShadowColor(int index) const;

    void PaintText(XDC* xdc);
    int IsTextOverflow(int* fitChars, SIZE* size, int extra);
    int CalcuIntersectRectPoint(RECT ctrl, RECT part, POINT& offset);

protected:
    void PaintText(XDC* xdc, const wchar_t* text, int length, const RECT* rect, int fontIndex, int offsetX,
                   int offsetY);

    CTempList<XBMP> m_listImage;       // not owning: the agent's image cache holds them
    CTempList<XCOLOR> m_listColor;     // owning
    CTempList<XFONT> m_listFont;       // not owning: the agent's font cache holds them
    // May be null, in which case events are dropped. InsertCtrl points it at the container.
    CEventSink* m_pEventSink;
    Action_Info m_action;
    UINT m_nID;
    // In the same coordinates as the points passed to the input handlers: the page's, or the
    // container's own inside a relative container.
    RECT m_rcCtrl;
    DWORD m_dwStyle;
    HWND m_hParent;
    // Kept so that images attached later get the same type as those already in the list.
    STRETCH_TYPE m_nStretchType;
    BYTE m_nSyncType;
    wchar_t* m_pName;                  // owned (_wcsdup / free)
    BYTE m_nLayer;
    // Set by Redraw. A container skips painting while its flag is 0 and copies its own value into
    // each child it paints.
    BYTE m_bRepaint;
    BYTE m_bIntersectRect;
    // Null when the text is empty.
    wchar_t* m_pText;                  // owned (new[])
    int m_bTextEnabled;
    BYTE m_nTextOffsetX;
    BYTE m_nTextOffsetY;
    // Back pointer, not owned; InsertCtrl sets it to the container.
    CHMICtrlBase* m_pParentCtrl;
    DWORD m_dwExStyle;
    int m_nShadowX;
    int m_nShadowY;
    CTempList<XCOLOR> m_listShadowColor;   // owning
    int m_nDelayMask;
    wchar_t* m_pTrackData;             // owned (_wcsdup / free)
    DWORD m_dwExtraData;
};

// The PassDC pair measures on the caller's context and takes a length of 0 as the whole string.
// The other pair uses its own context and returns 0 for a length of 0.
PALLIDOR_API int GetStringSizeW_PassDC(XDC* xdc, const wchar_t* text, XFONT* font, int length);
PALLIDOR_API int GetStringSizeA_PassDC(XDC* xdc, const char* text, XFONT* font, int length);
PALLIDOR_API int GetStringSizeW(const wchar_t* text, XFONT* font, int length);
PALLIDOR_API int GetStringSizeA(const char* text, XFONT* font, int length);
