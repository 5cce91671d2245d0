// XWnd: creation, the close protocol, the child list and the message mapping
// (its timers in XWndTimer.cpp, its native window CBaseWnd in BaseWnd.cpp).
#include "XWnd.h"

#include <commctrl.h>
#include <oleacc.h>

#include "page/CtrlContainer.h"
#include "layout/CtrlInfo.h"
#include "ToolTipEx.h"
#include "CtrlExEdit.h"
#include "CtrlExList.h"
#include "XApp.h"
#include "page/HeldLocks.h"

#ifndef WM_WTSSESSION_CHANGE
// The SDK headers define this message only for newer target settings, so the fallback lets
// IsBroadcast compile under older ones too.
#define WM_WTSSESSION_CHANGE 0x02B1
#endif

namespace {
// Accessibility object created on WM_GETOBJECT, and the interface asked of it.
const CLSID kAccessibleClass = {0x15A1C51E, 0xD237, 0x46AB, {0xAA, 0xE7, 0x13, 0x7E, 0xFC, 0x37, 0x79, 0x42}};
const IID kAccessibleIid = {0x3FD76E5C, 0x0080, 0x471B, {0xB2, 0x1D, 0xFE, 0x48, 0x73, 0x64, 0x16, 0xA5}};

// The interface's first operation after IUnknown takes the window's module.
struct IAccessibleHost : public IUnknown
{
    // Has to stay the first method declared here: its place in the call table, straight after the
    // three of IUnknown, is what reaches the right function in the created object.
    virtual HRESULT STDMETHODCALLTYPE Init(HINSTANCE module) = 0;
};

// Messages that are also passed down to the child list once the window's own handler has run.
// Children receive them with XWND_EVENT_BASE added, so WM_COMMAND (0x0111) reaches a child as
// 0x9111.
bool IsBroadcast(UINT msg)
{
    return msg == WM_ACTIVATE || msg == WM_ACTIVATEAPP || msg == WM_NOTIFY || msg == WM_COMMAND ||
           msg == WM_DROPFILES || msg == WM_WTSSESSION_CHANGE;
}
}  // namespace

// ---- construction ----

XWnd::XWnd()
    : m_pBaseWnd(nullptr), m_hModule(nullptr), m_bModal(0), m_pFrame(nullptr), m_pParent(nullptr),
      m_rcWnd{0, 0, 0, 0}, m_dwStyle(0), m_dwExStyle(0), m_pToolTip(nullptr), m_nReturnValue(-1), m_bCreated(0),
      m_bOwnerWasDisabled(0), m_hIcon(nullptr), m_bClientDrag(0), m_bCloseQueried(0)
{
}

// CopyFrom appends to the child list, which is still empty here; the assignment operator has to
// clear its list first.
XWnd::XWnd(const XWnd& other) : ATL::CMessageMap(other), CEventSink(other)
{
    CopyFrom(other);
}

XWnd& XWnd::operator=(const XWnd& other)
{
    // Without this check a self-assignment would empty the very list that CopyFrom is about to
    // read.
    if (this != &other) {
        m_listChildWnd.RemoveAll();
        CopyFrom(other);
    }
    return *this;
}

// Copies pointers and handles as they are: afterwards both objects refer to the same native
// window, page, tooltip and icon. Child entries are appended, so the target list must be empty on
// entry.
void XWnd::CopyFrom(const XWnd& other)
{
    m_pBaseWnd = other.m_pBaseWnd;
    m_hModule = other.m_hModule;
    m_bModal = other.m_bModal;
    m_pFrame = other.m_pFrame;
    m_pParent = other.m_pParent;
    m_strTitle = other.m_strTitle;
    m_rcWnd = other.m_rcWnd;
    m_strFrameName = other.m_strFrameName;
    m_dwStyle = other.m_dwStyle;
    m_dwExStyle = other.m_dwExStyle;
    m_pToolTip = other.m_pToolTip;
    m_nReturnValue = other.m_nReturnValue;
    m_bCreated = other.m_bCreated;
    m_bOwnerWasDisabled = other.m_bOwnerWasDisabled;
    for (int i = 0; i < other.m_listChildWnd.GetCount(); ++i)
        m_listChildWnd.AddTail(other.m_listChildWnd.GetAt(i), false);
    m_hIcon = other.m_hIcon;
    m_bClientDrag = other.m_bClientDrag;
    m_vecCursorCtrl = other.m_vecCursorCtrl;
    m_bCloseQueried = other.m_bCloseQueried;
}

XWnd::~XWnd()
{
    // A late timer must never reach a deleted window.
    DropTimersOf();
    if (m_pBaseWnd)
        m_pBaseWnd->m_pOwner = nullptr;   // the native window outlives us: it stops calling in
    // The page can outlive this object, as a top-level page belongs to the XApp, so it must not
    // keep a sink that no longer exists.
    if (m_pFrame)
        m_pFrame->UnRegisterEventSink(this);
    while (m_listChildWnd.GetCount() > 0)
        m_listChildWnd.Detach(m_listChildWnd.GetAt(0));
}

// ---- helpers ----

HWND XWnd::NearestNativeWindow()
{
    // Starts with this window and climbs the parents. A child page has no native window, so it
    // gets that of the closest ancestor that has one, or null when there is none.
    for (XWnd* w = this; w; w = w->m_pParent)
        if (w->m_pBaseWnd && w->m_pBaseWnd->m_hWnd)
            return w->m_pBaseWnd->m_hWnd;
    return nullptr;
}

// Unlike NearestNativeWindow this accepts a CBaseWnd without a live handle, because OnHMIEvent
// only sets the hand-cursor flag on it.
CBaseWnd* XWnd::NearestBaseWnd()
{
    for (XWnd* w = this; w; w = w->m_pParent)
        if (w->m_pBaseWnd)
            return w->m_pBaseWnd;
    return nullptr;
}

HWND XWnd::GetSafeHwnd()
{
    return m_pBaseWnd ? m_pBaseWnd->m_hWnd : nullptr;
}

// Asks the page first, so that a child page, which has no native window of its own, still yields
// the window it is drawn in. Null when neither the page nor this object has one.
HWND XWnd::GetSafeHwndEx()
{
    if (m_pFrame && m_pFrame->GetParentHwnd())
        return m_pFrame->GetParentHwnd();
    return GetSafeHwnd();
}

HWND XWnd::TimerHost()
{
    return GetSafeHwndEx();
}

void XWnd::ConvertPlaceholders(CFrame* page)
{
    InitExCtrls(page);
}

namespace {

enum ExKind
{
    EXK_EDIT,
    EXK_PWDEDIT,
    EXK_COMBO,
    EXK_TEXTAREA,
    EXK_FLASH,
    EXK_BUTTON,
    EXK_LIST,
    EXK_CHKLIST,
};

const DWORD kListStyle = WS_CHILD | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_ALIGNLEFT;

// One conversion rule, from a name prefix to the native control to build. Rows may share a kind:
// EX_BUTTON_ and EX_CHECKBOX_ both build a CHMICtrl_EX_Button and differ in type and in the
// BS_AUTOCHECKBOX bit.
struct ExPrefix
{
    const wchar_t* prefix;
    ExKind kind;
    // Given to the new control's CTRL_INFO, and compared by MatchExPrefix to recognise a control
    // converted earlier.
    int type;
    DWORD style;     // native style beside WS_VISIBLE (the edit converts the layout's own bits)
    DWORD exStyle;
};

// First match wins, in this order.
const ExPrefix kExPrefixes[] = {
    {L"EX_EDIT_", EXK_EDIT, CTRL_TYPE_EX_EDIT, 0, 0},
    {L"EX_PWDEDIT_", EXK_PWDEDIT, CTRL_TYPE_EX_EDIT, 0, 0},
    {L"EX_FLASH_", EXK_FLASH, CTRL_TYPE_EX_FLASH, 0, 0},
    {L"EX_COMBO_", EXK_COMBO, CTRL_TYPE_EX_COMBO, WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {L"EX_TEXTAREA_", EXK_TEXTAREA, CTRL_TYPE_EX_TEXTAREA,
     WS_CHILD | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
         ES_MULTILINE,
     WS_EX_CLIENTEDGE},
    {L"EX_BUTTON_", EXK_BUTTON, CTRL_TYPE_EX_BUTTON, WS_CHILD | WS_TABSTOP, 0},
    {L"EX_CHECKBOX_", EXK_BUTTON, CTRL_TYPE_EX_CHECKBOX, WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {L"EX_LIST_", EXK_LIST, CTRL_TYPE_EX_LIST, kListStyle, 0},
    {L"EX_CHKLIST_", EXK_CHKLIST, CTRL_TYPE_EX_CHKLIST, kListStyle, 0},
};

// Needs both a known prefix and a fitting type. A rectangle named EX_EDIT_a matches the first row,
// while a label of the same name matches nothing and stays as it is. Null for a control without a
// name.
const ExPrefix* MatchExPrefix(CHMICtrlBase* ctrl)
{
    const wchar_t* name = ctrl->GetCtrlName();
    if (!name)
        return nullptr;
    const int type = ctrl->GetCtrlType();
    for (const ExPrefix& p : kExPrefixes) {
        if (wcsncmp(name, p.prefix, wcslen(p.prefix)) != 0)
            continue;
        // A placeholder, or a native control of this kind made by an earlier call.
        if (type == CTRL_TYPE_RECT || type == p.type)
            return &p;
    }
    return nullptr;
}

}  // namespace

// Running it again on the same page builds its native controls anew, since converted controls
// match as well. Pointers to them taken before the call must not be used afterwards.
int XWnd::InitExCtrls(CFrame* page)
{
    if (!page)
        return 0;
    // The count is fixed before the loop because every replacement is inserted again and would
    // match once more. The index i moves only past controls that stay. With A, EX_EDIT_x, B the
    // second pass removes index 1, the third finds B there, and the loop ends before the new edit.
    // This relies on InsertCtrl adding at the end.
    const int n = (int)page->GetCtrlSize();
    int i = 0;
    for (int k = 0; k < n; ++k) {
        CHMICtrlBase* ctrl = page->GetCtrlByIndex(i);
        if (!ctrl) {
            ++i;
            continue;
        }
        // Inner pages are converted depth first, each against its own control list. The inner page
        // itself then goes through the match below like any other control.
        if (ctrl->GetCtrlType() == CTRL_TYPE_FRAMETEMPLATE)
            InitExCtrls(static_cast<CFrame*>(ctrl));
        const ExPrefix* match = MatchExPrefix(ctrl);
        if (!match) {
            ++i;
            continue;
        }
        // Everything needed from the old control is copied into info before RemoveCtrl, since ctrl
        // is invalid after that call.
        CTRL_INFO info;
        info.type = match->type;
        info.rect = ctrl->GetCtrlRect();
        const DWORD visible = (ctrl->GetStyle() & CTRL_STYLE_VISIBLE) ? WS_VISIBLE : 0;
        // An edit receives the layout's own style bits, flash receives none, not even WS_VISIBLE,
        // and the other kinds get their table style plus WS_VISIBLE if the placeholder was
        // visible.
        info.style = match->kind == EXK_EDIT ? ctrl->GetStyle()
                     : match->kind == EXK_FLASH ? 0
                                                : (visible | match->style);
        info.ex_Style = match->exStyle;
        if (match->kind == EXK_EDIT)
            info.sync_type = ctrl->GetSyncType();
        // wcsncpy writes no terminator when the name fills the buffer, so the last element is set
        // by hand. A longer name is cut to CTRL_INFO_NAME_LEN - 1 characters.
        wcsncpy(info.name, ctrl->GetCtrlName(), CTRL_INFO_NAME_LEN - 1);
        info.name[CTRL_INFO_NAME_LEN - 1] = 0;
        HWND parentWnd = page->GetParentHwnd();
        page->RemoveCtrl(ctrl);   // deletes it; the next control moves into index i
        HMICtrl_EX_Base* made = nullptr;
        switch (match->kind) {
        case EXK_EDIT: {
            CHMICtrl_EX_Edit* e = new CHMICtrl_EX_Edit(info.name);
            e->Create(parentWnd, &info.rect, info.style, info.ex_Style, nullptr);
            made = e;
            break;
        }
        case EXK_PWDEDIT: {
            CHMICtrl_EX_Edit* e = new CHMICtrl_EX_Edit(info.name);
            // The password variant takes only the visible flag; the style assembled in info is not
            // used for it.
            e->CreatePassword(parentWnd, &info.rect, visible != 0);
            made = e;
            break;
        }
        case EXK_COMBO:
            made = new CHMICtrl_EX_Combo(info.name);
            made->Create(parentWnd, &info.rect, info.style, info.ex_Style, nullptr);
            break;
        case EXK_TEXTAREA:
            made = new CHMICtrl_EX_TextArea(info.name);
            made->Create(parentWnd, &info.rect, info.style, info.ex_Style, nullptr);
            break;
        case EXK_FLASH:
            made = new CHMICtrl_EX_Flash(info.name);
            made->Create(parentWnd, &info.rect, info.style, info.ex_Style, nullptr);
            break;
        case EXK_BUTTON:
            made = new CHMICtrl_EX_Button(info.name);
            made->Create(parentWnd, &info.rect, info.style, info.ex_Style, nullptr);
            break;
        case EXK_LIST:
            made = new CHMICtrl_EX_List(info.name);
            made->Create(parentWnd, &info.rect, info.style, info.ex_Style, nullptr);
            break;
        case EXK_CHKLIST:
            made = new CHMICtrl_EX_ChkList(info.name);
            made->Create(parentWnd, &info.rect, info.style, info.ex_Style, nullptr);
            break;
        }
        // A control whose window could not be made still takes the place.
        made->SetSyncType(info.sync_type);
        page->InsertCtrl(made);
    }
    return 1;
}

// ---- creation ----

int XWnd::Create(const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect, DWORD style, DWORD exStyle,
                 BOOL modal)
{
    // The return address lies in the code that called this method, which tells whose layout to
    // use. It has to be read here, in the entry point itself: one level deeper, in CreateFor, it
    // would point back into this module.
    return CreateFor(XApp::ModuleOfAddress(__builtin_return_address(0)), frame, parent, title, rect, style, exStyle,
                     modal);
}

int XWnd::DoModal(const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect, DWORD style, DWORD exStyle)
{
    return DoModalFor(XApp::ModuleOfAddress(__builtin_return_address(0)), frame, parent, title, rect, style,
                      exStyle);
}

int XWnd::DoModalFor(HMODULE caller, const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect,
                     DWORD style, DWORD exStyle)
{
    // Replaces WS_CHILD by WS_POPUP whatever the caller passed. With WS_CHILD and a parent,
    // CreateFor would build a child page, which has no native window for the modal loop to wait
    // on.
    style = (style & ~(DWORD)(WS_CHILD | WS_POPUP)) | WS_POPUP;
    // -1 stands for a failed creation. It is also the starting value of m_nReturnValue, so a new
    // window that closes without setting a result gives the same answer.
    if (!CreateFor(caller, frame, parent, title, rect, style, exStyle, TRUE))
        return -1;
    return m_nReturnValue;
}

int XWnd::DoModalless(const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect, DWORD style,
                      DWORD exStyle)
{
    style = (style & ~(DWORD)(WS_CHILD | WS_POPUP)) | WS_POPUP;
    return CreateFor(XApp::ModuleOfAddress(__builtin_return_address(0)), frame, parent, title, rect, style, exStyle,
                     FALSE);
}

int XWnd::DoModal2(const wchar_t* frame, HWND owner, const wchar_t* title, RECT* rect, DWORD style, DWORD exStyle)
{
    // Taken before anything else is called and passed on to DoModalFor; going through DoModal
    // would yield this module instead of the caller's.
    HMODULE caller = XApp::ModuleOfAddress(__builtin_return_address(0));
    // A stand-in parent whose native window is the owner, borrowed, not taken over.
    XWnd temp;
    CBaseWnd* borrowed = nullptr;
    // A handle that is no longer a window still leads to a parent object below, but one without a
    // native window, so the new window is created without an owner.
    if (owner && IsWindow(owner)) {
        borrowed = new CBaseWnd(&temp);
        borrowed->m_bBorrowed = true;
        borrowed->m_hWnd = owner;
        temp.m_pBaseWnd = borrowed;
        BringWindowToTop(owner);
    }
    int r = DoModalFor(caller, frame, owner ? &temp : nullptr, title, rect, style, exStyle);
    temp.RemoveChild(this);
    if (borrowed) {
        borrowed->m_hWnd = nullptr;   // detach: the owner's window stays as it was
        // Cleared before the delete, because the destructor of temp writes to m_pBaseWnd when it
        // is not null.
        temp.m_pBaseWnd = nullptr;
        delete borrowed;
    }
    // temp ends with this call, so a parent pointer left behind would refer to a dead stack
    // object.
    if (m_pParent == &temp)
        m_pParent = nullptr;
    return r;
}

int XWnd::CreateFor(HMODULE caller, const wchar_t* frame, XWnd* parent, const wchar_t* title, RECT* rect,
                    DWORD style, DWORD exStyle, BOOL modal)
{
    // The first creation decides the module. A later one on the same object keeps it, even when
    // the call comes from another module.
    if (!m_hModule)
        m_hModule = caller;
    if (m_bCreated)
        return 0;
    if (m_pBaseWnd) {
        // Leftover of an earlier creation. The owner link is cut before the window is destroyed,
        // so its last messages do not run the handlers of the window now being set up. Without a
        // live window no last message will come, and the object is deleted directly.
        if (m_pBaseWnd->m_hWnd && IsWindow(m_pBaseWnd->m_hWnd)) {
            m_pBaseWnd->m_pOwner = nullptr;
            ::DestroyWindow(m_pBaseWnd->m_hWnd);   // the CBaseWnd deletes itself after the last message
        } else {
            delete m_pBaseWnd;
        }
        m_pBaseWnd = nullptr;
        m_hIcon = nullptr;   // forgotten, not destroyed
        m_bClientDrag = 0;
    }
    m_pParent = parent;
    m_strFrameName = frame ? frame : L"";
    m_strTitle = title ? title : L"";
    // An empty rectangle is a signal as well as a default: OnNativeCreate then takes the position
    // the system chose and centres the window.
    if (rect)
        m_rcWnd = *rect;
    else
        SetRectEmpty(&m_rcWnd);
    m_dwStyle = style;
    m_dwExStyle = exStyle;
    // Both conditions count. WS_CHILD without a parent goes on to the top-level path, and a child
    // page ignores the modal argument, as CreateChildPage sets m_bModal to 0.
    if (parent && (style & WS_CHILD))
        return CreateChildPage(rect != nullptr);
    m_bModal = modal ? 1 : 0;
    return CreateTopLevel();
}

int XWnd::CreateChildPage(bool rectGiven)
{
    if (!m_pParent->m_pFrame)
        return 0;
    XApp* app = XApp::FindInstance(m_hModule);
    CParserBase* parser = app ? app->GetParser() : nullptr;
    if (!parser)
        return 0;
    // info points into the spaces array, so both are declared outside the locked block and last
    // until InsertCtrl has been given info.
    CTRL_INFO info;
    int spaces[CTRL_INFO_SLOTS] = {0};
    info.item_offsets = spaces;
    {
        // GetFrameInfo takes no name and works on the frame chosen by SelectFrame. The two calls
        // therefore share one lock, or another user of the parser could select a different frame
        // in between. The lock is released before the page is inserted.
        CScopedCS<CParserBase> held(parser);
        if (!parser->SelectFrame(m_strFrameName.c_str()))
            return 0;
        parser->GetFrameInfo(&info);
    }
    m_bModal = 0;
    info.type = CTRL_TYPE_FRAMETEMPLATE;
    info.id = (UINT)FRAME_TEMPLATE_ID;
    // Only left and top of the given rectangle are used, as an offset; the size comes from the
    // layout. A frame of (0,0,300,200) with an offset of 20 and 40 becomes (20,40,320,240).
    if (rectGiven)
        OffsetRect(&info.rect, m_rcWnd.left, m_rcWnd.top);
    CFrame* parentPage = m_pParent->m_pFrame;
    CHMICtrlBase* ctrl = parentPage->InsertCtrl(&info, nullptr, app);
    if (!ctrl)
        return 0;
    // The cast below is valid only for a frame template, so a control of another type is taken out
    // again and the creation fails.
    if (ctrl->GetCtrlType() != CTRL_TYPE_FRAMETEMPLATE) {
        parentPage->RemoveCtrl(ctrl);
        return 0;
    }
    m_pFrame = static_cast<CFrame*>(ctrl);
    m_pFrame->RegisterEventSink(this);
    ConvertPlaceholders(m_pFrame);
    // A non-zero answer refuses the creation. The title travels as a pointer inside a LONG, which
    // holds it because the build is 32-bit: the size check on tagTimerStuct in the header fails
    // otherwise.
    if (OnXWndEvent(nullptr, XWND_EVENT_CREATE, 0, (LONG)(LONG_PTR)m_strTitle.c_str())) {
        // Called directly and not through XWND_EVENT_DESTROY, so a handler that refused the
        // creation is not told of a destruction as well.
        XWnd::OnDestroy(0, 0);
        m_pFrame->UnRegisterEventSink(this);
        parentPage->RemoveCtrl(m_pFrame);
        m_pFrame = nullptr;
        return 0;
    }
    m_bCreated = 1;
    m_pParent->AddChild(this);
    parentPage->Redraw(nullptr, 0);
    return 1;
}

int XWnd::CreateTopLevel()
{
    CBaseWnd* base = new CBaseWnd(this);
    m_pBaseWnd = base;
    // The parent may itself be a child page; its closest native window then becomes the owner.
    HWND owner = m_pParent ? m_pParent->NearestNativeWindow() : nullptr;
    HWND h = base->Create(owner, nullptr, m_strTitle.c_str(), m_dwStyle, m_dwExStyle, 0);
    if (!h) {
        // A window that got its last message has deleted its CBaseWnd and cleared ours.
        if (m_pBaseWnd == base)
            delete base;
        m_pBaseWnd = nullptr;
        return 0;
    }
    // WM_CREATE has already run inside base->Create, and with it OnNativeCreate, which looks up
    // the page. No page at this point means that the frame name was empty or unknown and none was
    // attached before, so the empty window is given up.
    if (!m_pFrame) {
        ::DestroyWindow(h);   // never through the object: it may delete itself inside
        m_pBaseWnd = nullptr;
        return 0;
    }
    if (OnXWndEvent(nullptr, XWND_EVENT_CREATE, 0, (LONG)(LONG_PTR)m_strTitle.c_str())) {
        // Refused: nothing of the window stays behind (its tooltip included),
        // the page is left for a later creation.
        XWnd::OnDestroy(0, 0);
        m_pFrame->UnRegisterEventSink(this);
        m_pFrame->Destroy();
        m_pFrame = nullptr;
        if (m_pBaseWnd)
            ::DestroyWindow(m_pBaseWnd->m_hWnd);
        m_pBaseWnd = nullptr;
        return 0;
    }
    // The create handler may have closed the window itself, so the handle is tested again before
    // the window counts as created.
    m_bCreated = (m_pBaseWnd && IsWindow(h)) ? 1 : 0;
    if (m_bCreated && m_pParent)
        m_pParent->AddChild(this);
    // The loop returns after the window has gone, when m_bCreated is normally 0 again. Success is
    // therefore reported as a plain 1 and not through that flag.
    if (m_bModal && m_bCreated) {
        ::ShowWindow(h, SW_SHOW);
        RunModalLoop(h, owner);
        return 1;
    }
    return m_bCreated;
}

LRESULT XWnd::OnNativeCreate()
{
    HWND h = m_pBaseWnd ? m_pBaseWnd->m_hWnd : nullptr;
    if (!h)
        return 0;
    bool centre = false;
    if (IsRectEmpty(&m_rcWnd)) {
        ::GetWindowRect(h, &m_rcWnd);
        centre = true;
    }
    if (!m_strFrameName.empty()) {
        XApp* app = XApp::FindInstance(m_hModule);
        CFrame* page = app ? app->GetFrameByName(m_strFrameName.c_str()) : nullptr;
        if (!page)
            return 0;
        // Adjusting an empty rectangle leaves just the borders and caption. With margins of
        // (-8,-31,8,8), a 400 by 300 page at (100,50) gives right = 100 + 400 + 16 = 516 and
        // bottom = 50 + 300 + 39 = 389. When a page is named, the size in the caller's rectangle
        // is thus replaced.
        RECT margins = {0, 0, 0, 0};
        AdjustWindowRectEx(&margins, m_dwStyle, FALSE, m_dwExStyle);
        page->RegisterEventSink(this);
        // The XApp keeps its pages, so this one may exist from an earlier window; it is then only
        // moved to the new native window.
        if (!page->IsCreate())
            page->Create(h, nullptr, 1);
        else
            page->SetParentHwnd(h);
        const RECT pr = page->GetCtrlRect();
        m_rcWnd.right = m_rcWnd.left + (pr.right - pr.left) + (margins.right - margins.left);
        m_rcWnd.bottom = m_rcWnd.top + (pr.bottom - pr.top) + (margins.bottom - margins.top);
        m_pFrame = page;
    }
    SetWindowTextW(h, m_strTitle.c_str());
    // The system adds style bits of its own at creation, such as WS_CLIPSIBLINGS on a top-level
    // window. Both style words are set back to exactly what was asked for.
    if ((DWORD)GetWindowLongPtrW(h, GWL_STYLE) != m_dwStyle)
        SetWindowLongPtrW(h, GWL_STYLE, m_dwStyle);
    if ((DWORD)GetWindowLongPtrW(h, GWL_EXSTYLE) != m_dwExStyle)
        SetWindowLongPtrW(h, GWL_EXSTYLE, m_dwExStyle);
    MoveWindow(h, m_rcWnd.left, m_rcWnd.top, m_rcWnd.right - m_rcWnd.left, m_rcWnd.bottom - m_rcWnd.top, FALSE);
    // Centring waits for the move above, since it depends on the final size. m_rcWnd is read back
    // afterwards to hold the real position.
    if (centre) {
        HWND over = m_pParent ? m_pParent->NearestNativeWindow() : nullptr;
        m_pBaseWnd->CenterWindow(over);
        ::GetWindowRect(h, &m_rcWnd);
    }
    // Comes after the page has its window, because the native controls are created inside
    // page->GetParentHwnd(). A null page is accepted and does nothing.
    ConvertPlaceholders(m_pFrame);
    return 0;
}

// The loop lasts as long as its window. A window's end is not told by a quit
// message: quits do not queue up, so when an outer modal window ended while an
// inner loop ran, the inner loop took the one quit of both and the outer one
// waited for ever. A quit that does come is the application's: it is handed on
// to the loops outside.
int XWnd::RunModalLoop(HWND window, HWND owner)
{
    // The owner can be a nested window, while input has to be blocked for the whole top-level
    // window around it.
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (root) {
        // Remembers whether an outer modal window had already disabled this one. RunCloseProtocol
        // then leaves it disabled, so closing an inner window does not free the owner under the
        // outer one.
        m_bOwnerWasDisabled = ::IsWindowEnabled(root) ? 0 : 1;
        ::EnableWindow(root, FALSE);
    }
    int code = 0;
    MSG msg;
    // GetMessageW blocks, so the end of the window is noticed only after a further message
    // arrives. The WM_DESTROY branch of ProcessWindowMessage posts an empty one for this purpose.
    while (::IsWindow(window)) {
        BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0) {
            code = (int)msg.wParam;
            PostQuitMessage(code);
            break;
        }
        // -1 reports an error and leaves no message in msg that could be dispatched.
        if (r == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (root)
        SetForegroundWindow(root);
    return code;
}

// ---- close ----

int XWnd::RunCloseProtocol(UINT wParam, LONG lParam, bool ask)
{
    // Callers pass false for ask when the question was already put, which m_bCloseQueried records.
    // A 0 from this or the next event ends the close while nothing has been torn down yet.
    if (ask && !OnXWndEvent(nullptr, XWND_EVENT_QUERYCLOSE, wParam, lParam))
        return 0;
    if (!OnXWndEvent(nullptr, XWND_EVENT_CLOSEALLOWED, wParam, lParam))
        return 0;
    // Sent while the page, the children and the native window still exist, so a handler can read
    // its controls for the last time. It must not delete this object: the steps below use its
    // members, and ProcessWindowMessage calls OnXWndEvent once more after WM_CLOSE.
    OnXWndEvent(nullptr, XWND_EVENT_DESTROY, 0, 0);
    DropTimersOf();   // while the timer host is still known
    ReleaseChildXWnd();
    if (m_pBaseWnd && m_pBaseWnd->m_hWnd) {
        if (m_hIcon) {
            DestroyIcon(m_hIcon);
            m_hIcon = nullptr;
        }
        if (m_bModal && m_pParent && !m_bOwnerWasDisabled) {
            // Before the window goes, so the activation returns to the owner.
            HWND n = m_pParent->NearestNativeWindow();
            if (n)
                ::EnableWindow(n, TRUE);
        }
        CBaseWnd* base = m_pBaseWnd;
        ::DestroyWindow(base->m_hWnd);   // WM_DESTROY ends a modal loop; the object may be gone after
        m_pBaseWnd = nullptr;
    }
    if (m_pParent)
        m_pParent->RemoveChild(this);
    // Mostly for windows without a parent: RemoveChild above has already unhooked and destroyed
    // the page and set m_pFrame to null.
    if (m_pFrame) {
        m_pFrame->UnRegisterEventSink(this);
        m_pFrame->Destroy();
        m_pFrame = nullptr;
    }
    // Cleared only after DestroyWindow, since the WM_DESTROY branch wakes the modal loop only
    // while this flag is set. From here on CreateFor accepts the object again.
    m_bCreated = 0;
    return 1;
}

int XWnd::Destroy(int returnValue, BOOL atOnce)
{
    if (!m_bCreated)
        return 0;
    m_nReturnValue = returnValue;
    // The posted close runs later and asks all the questions again, so the 1 returned means that
    // the request was made, not that the window has closed or will close.
    if (m_pBaseWnd && !atOnce)
        m_pBaseWnd->PostMessage(WM_CLOSE, (WPARAM)returnValue, 0);
    else if (m_pParent && m_pFrame)
        RunCloseProtocol(0, 0, !m_bCloseQueried);
    return 1;
}

int XWnd::OnEsc(UINT, LONG)
{
    if (!m_bCreated)
        return IDCANCEL;
    // Stored before closing, as this is what DoModal returns: Esc gives IDCANCEL, which is 2.
    m_nReturnValue = IDCANCEL;
    if (m_pBaseWnd)
        m_pBaseWnd->PostMessage(WM_CLOSE, IDCANCEL, 0);
    else if (m_pParent && m_pFrame)
        RunCloseProtocol(0, 0, !m_bCloseQueried);
    return IDCANCEL;
}

int XWnd::OnEnter(UINT, LONG)
{
    return 1;
}

int XWnd::OnQueryClose(UINT wParam, LONG lParam)
{
    m_bCloseQueried = 1;
    // A child answers with its own OnQueryClose unless it overrides the event, so the question
    // runs down the tree. The first 0 stops the walk, and the children after it are not asked.
    for (int i = 0; i < m_listChildWnd.GetCount(); ++i) {
        XWnd* c = m_listChildWnd.GetAt(i);
        if (c && !c->OnXWndEvent(nullptr, XWND_EVENT_QUERYCLOSE, wParam, lParam))
            return 0;
    }
    return 1;
}

void XWnd::ReleaseChildXWnd()
{
    // A child that refuses to close is dropped from the list without teardown,
    // so the walk always ends.
    while (m_listChildWnd.GetCount() > 0) {
        XWnd* c = m_listChildWnd.GetAt(0);
        if (c) {
            if (c->m_pBaseWnd) {
                c->Destroy(0, 1);
            } else {
                c->m_nReturnValue = 0;
                c->RunCloseProtocol(0, 0, !c->m_bCloseQueried);
            }
        }
        // A child that closed has taken itself out through RemoveChild, and index 0 then holds the
        // next one. Only the pointer value is compared here; c is not used as an object any more.
        if (m_listChildWnd.GetCount() > 0 && m_listChildWnd.GetAt(0) == c)
            m_listChildWnd.Detach(c);
    }
}

XWnd* XWnd::AddChild(XWnd* child)
{
    // Adding the same child twice leaves one entry, so broadcasts and close questions reach it
    // once. The child is returned in either case.
    if (child && !m_listChildWnd.Contains(child))
        m_listChildWnd.AddTail(child, false);
    return child;
}

XWnd* XWnd::RemoveChild(XWnd* child)
{
    if (!child)
        return nullptr;
    m_listChildWnd.Detach(child);
    // The sink goes first, so that destroying the page sends no events to the child.
    if (child->m_pFrame) {
        child->m_pFrame->UnRegisterEventSink(child);
        child->m_pFrame->Destroy();
        if (m_pFrame)
            m_pFrame->RemoveCtrl(child->m_pFrame);   // a child page is a control of ours: deleted here
        child->m_pFrame = nullptr;
    }
    return child;
}

void XWnd::BroadcastMsg2Child(UINT code, WPARAM wParam, LPARAM lParam)
{
    for (int i = 0; i < m_listChildWnd.GetCount(); ++i) {
        XWnd* c = m_listChildWnd.GetAt(i);
        if (c)
            c->OnXWndEvent(nullptr, (int)code, (UINT)wParam, (LONG)lParam);
    }
}

// ---- state ----

int XWnd::ShowWindow(int cmd)
{
    if (m_pBaseWnd && m_pBaseWnd->m_hWnd) {
        ::ShowWindow(m_pBaseWnd->m_hWnd, cmd);
    } else if (m_pFrame) {
        m_pFrame->SetVisible(cmd != 0);
        // Native controls are windows of their own and do not vanish with the page that holds
        // them, so they are switched separately. For a page SW_HIDE, which is 0, hides and any
        // other command shows.
        SetOsCtrlVisible(m_pFrame, cmd != 0);
    }
    return 1;
}

int XWnd::IsWindowEnabled()
{
    if (m_pBaseWnd && m_pBaseWnd->m_hWnd)
        return ::IsWindowEnabled(m_pBaseWnd->m_hWnd) ? 1 : 0;
    return m_pFrame ? (m_pFrame->IsEnable() ? 1 : 0) : 0;
}

int XWnd::IsWindowVisible()
{
    if (m_pBaseWnd && m_pBaseWnd->m_hWnd)
        return ::IsWindowVisible(m_pBaseWnd->m_hWnd) ? 1 : 0;
    return m_pFrame ? (m_pFrame->IsVisible() ? 1 : 0) : 0;
}

int XWnd::EnableWindow(BOOL enable)
{
    const int before = IsWindowEnabled();
    const int after = enable ? 1 : 0;
    // The event goes out only on a real change; enabling an enabled window does nothing. The state
    // before the call is returned in both cases.
    if (before != after) {
        if (m_pBaseWnd && m_pBaseWnd->m_hWnd)
            ::EnableWindow(m_pBaseWnd->m_hWnd, after);
        if (m_pFrame)
            m_pFrame->SetEnable(after);
        OnXWndEvent(nullptr, XWND_EVENT_ENABLE, (UINT)after, 0);
    }
    return before;
}

int XWnd::IsCreate()
{
    return m_pFrame && m_pFrame->IsCreate() ? 1 : 0;
}

// Does not go through the system: the handler is called directly with the code exactly as given. A
// caller who means a framework event has to pass the value with XWND_EVENT_BASE already in it.
LRESULT XWnd::SendMessageW(UINT code, UINT wParam, LONG lParam)
{
    return OnXWndEvent(nullptr, (int)code, wParam, lParam);
}

DWORD XWnd::GetLastError()
{
    return ::GetLastError();
}

void XWnd::SetLastError(DWORD error)
{
    ::SetLastError(error);
}

HICON XWnd::SetIcon(const wchar_t* path)
{
    HWND h = GetSafeHwnd();
    if (!h || !path)
        return nullptr;
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    // The zero sizes together with LR_DEFAULTSIZE ask for the system's standard icon size. If the
    // file cannot be loaded the handle is null, and sending that removes the window's icon.
    m_hIcon = (HICON)LoadImageW(nullptr, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
    ::SendMessageW(h, WM_SETICON, ICON_BIG, (LPARAM)m_hIcon);
    ::SendMessageW(h, WM_SETICON, ICON_SMALL, (LPARAM)m_hIcon);
    return m_hIcon;
}

void XWnd::AttachFrame(CFrame* page, XWnd* parent)
{
    // Returns before parent is looked at: passing the page already shown together with a new
    // parent changes nothing.
    if (page == m_pFrame)
        return;
    if (parent)
        m_pParent = parent;
    if (m_pFrame)
        m_pFrame->UnRegisterEventSink(this);
    m_pFrame = page;
    if (m_pFrame)
        m_pFrame->RegisterEventSink(this);
}

int XWnd::ChangeView(const wchar_t* frame)
{
    XApp* app = XApp::FindInstance(m_hModule);
    CFrame* page = app && frame ? app->GetFrameByName(frame) : nullptr;
    if (!page)
        return 0;
    if (page == m_pFrame)
        return 1;
    if (!m_pFrame || !page->Create(m_pFrame)) {
        page->SetParentHwnd(GetSafeHwndEx() ? GetSafeHwndEx() : GetSafeHwnd());
        page->RegisterEventSink(this);
    }
    if (m_pFrame)
        m_pFrame->UnRegisterEventSink(this);
    m_pFrame = page;
    m_pFrame->Redraw(nullptr, 0);
    return 1;
}

void XWnd::SetOsCtrlVisible(CFrame* page, BOOL show)
{
    if (!page)
        return;
    const RECT pageRect = page->GetCtrlRect();
    for (unsigned i = 0; i < page->GetCtrlSize(); ++i) {
        CHMICtrlBase* c = page->GetCtrlByIndex((int)i);
        if (!c)
            continue;
        const int type = c->GetCtrlType();
        if (type == CTRL_TYPE_FRAMETEMPLATE) {
            // A hidden inner page keeps its native controls hidden even when the outer page is
            // being shown.
            SetOsCtrlVisible(static_cast<CFrame*>(c), c->IsVisible() ? show : FALSE);
        } else if (type >= 100 && type <= 107) {
            RECT rc = c->GetCtrlRect(), both;
            // A control wholly outside its page is hidden whatever show says, as no page would
            // clip a native window for it.
            if (!IntersectRect(&both, &rc, &pageRect)) {
                c->SetStyle(CTRL_STYLE_VISIBLE, 0, 1);
                continue;
            }
            // A control that sticks out is cut to the overlap. With a page of (0,0,300,200), a
            // control at (250,10,350,40) becomes (250,10,300,40). Its stored rectangle is changed,
            // so a later call starts from the smaller one.
            if (show && !EqualRect(&both, &rc))
                c->SetCtrlRect(&both, true);
            c->SetStyle(CTRL_STYLE_VISIBLE, show, 1);
        }
    }
}

// ---- events ----

LRESULT XWnd::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (ctrl)
        return 0;
    switch (code) {
    case XWND_EVENT_CREATE:
        return OnCreate(wParam, lParam);
    case XWND_EVENT_DESTROY:
        return OnDestroy(wParam, lParam);
    // Closing is allowed by default. A derived window vetoes it by returning 0 here, after the
    // query to the children has passed.
    case XWND_EVENT_CLOSEALLOWED:
        return 1;
    case XWND_EVENT_QUERYCLOSE:
        return OnQueryClose(wParam, lParam);
    default:
        return 0;
    }
}

long XWnd::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    switch (event) {
    case CTRL_EVENT_LBUTTONDOWN:
    case CTRL_EVENT_CLICK:
    case CTRL_EVENT_MOUSEENTER:
    case CTRL_EVENT_MOUSEMOVE:
    case CTRL_EVENT_MOUSELEAVE: {
        // Backgrounds (pages, image rectangles) hear the same move after the
        // control over them and must not undo its decision; a listed control
        // that is left gives the arrow back, another control's leave changes nothing.
        CBaseWnd* b = NearestBaseWnd();
        const int type = ctrl ? ctrl->GetCtrlType() : 0;
        const bool background = !ctrl || type == CTRL_TYPE_RECT || type == CTRL_TYPE_FRAMETEMPLATE ||
                                type == CTRL_TYPE_FRAME;
        const int listed = IsInCursorCtrlList(ctrl);
        if (b && !background) {
            if (event == CTRL_EVENT_MOUSELEAVE) {
                if (listed)
                    b->m_bHandCursor = 0;
            } else {
                b->m_bHandCursor = listed;
            }
        }
        break;
    }
    default:
        break;
    }
    return (long)OnXWndEvent(ctrl, (int)event, wParam, lParam);
}

// With 0 the default procedure does the hit test. An override that decides for itself puts the hit
// code in lResult and returns non-zero.
int XWnd::OnNcHitTest(UINT, LONG, LRESULT&)
{
    return 0;
}

int XWnd::CanDraged(CFrame* page, POINT pt)
{
    if (!page)
        return 0;
    if (page->GetCtrlSize() == 0)
        return 1;
    for (unsigned i = 0; i < page->GetCtrlSize(); ++i) {
        CHMICtrlBase* c = page->GetCtrlByIndex((int)i);
        if (!c)
            continue;
        const int type = c->GetCtrlType();
        if (type == CTRL_TYPE_RECT || (type == CTRL_TYPE_LABEL && page->IsLabelCanDrag() == 1))
            continue;
        // A refusal from the inner page is final, but its consent is not: the remaining controls
        // of this page are still tested against the point.
        if (type == CTRL_TYPE_FRAMETEMPLATE) {
            if (!CanDraged(static_cast<CFrame*>(c), pt))
                return 0;
            continue;
        }
        if (c->HitTest(pt, 1))
            return 0;
    }
    return 1;
}

BOOL XWnd::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD)
{
    PreTriggerMessage(hWnd, msg, wParam, lParam);
    int consumed = 0;
    // The page sees every message before the window does. Its answer keeps the WM_PAINT branch
    // from drawing a second time and becomes the result of a completed WM_CLOSE.
    if (m_pFrame)
        consumed = m_pFrame->TriggerMessage(msg, wParam, lParam);
    int closeResult = -1;
    switch (msg) {
    case WM_CREATE:
        OnNativeCreate();
        break;
    case WM_DESTROY:
        // wakes the modal loop, which ends with its window (also when this
        // came as a sent message while the loop waited)
        if (m_bModal && m_bCreated)
            ::PostMessageW(nullptr, WM_NULL, 0, 0);
        break;
    case WM_SIZE:
        if (m_pFrame) {
            SIZE s = {(LONG)LOWORD(lParam), (LONG)HIWORD(lParam)};
            m_pFrame->Resize(&s);
        }
        break;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NOTIFY:
    case WM_COMMAND:
        OnXWndEvent(nullptr, XWND_EVENT_BASE + (int)msg, (UINT)wParam, (LONG)lParam);
        break;
    case WM_PAINT: {
        // Takes only what it paints: a part another thread marks due
        // meanwhile stays due for the next paint.
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even if the page has consumed the message or there is no
        // page: they mark the area as painted, and without them the system would send WM_PAINT
        // over and over.
        HDC dc = BeginPaint(hWnd, &ps);
        if (!consumed && m_pFrame)
            m_pFrame->DrawBase(dc, &ps.rcPaint);
        EndPaint(hWnd, &ps);
        break;
    }
    case WM_CLOSE:
        // A refused close must come back as non-zero, that is, as handled, because the default
        // procedure answers WM_CLOSE by destroying the window.
        closeResult = RunCloseProtocol((UINT)wParam, (LONG)lParam, true) ? consumed : 1;
        break;
    case WM_GETOBJECT: {
        IAccessibleHost* host = nullptr;
        HRESULT hr = CoCreateInstance(kAccessibleClass, nullptr, CLSCTX_INPROC_SERVER, kAccessibleIid,
                                      reinterpret_cast<void**>(&host));
        if (FAILED(hr) || !host)
            return FALSE;   // the default procedure answers
        BOOL handled = FALSE;
        if (SUCCEEDED(host->Init(m_hModule))) {
            lResult = LresultFromObject(kAccessibleIid, wParam, host);
            handled = TRUE;
        }
        // LresultFromObject takes a reference of its own for the client, so the one from
        // CoCreateInstance is given back on success and failure alike.
        host->Release();
        return handled;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN)
            OnEnter((UINT)wParam, (LONG)lParam);
        else if (wParam == VK_ESCAPE)
            OnEsc((UINT)wParam, (LONG)lParam);
        break;
    case WM_KEYUP:
        if (wParam == VK_TAB) {
            HWND focus = GetFocus();
            if (focus)
                ::SendMessageW(focus, EM_SETSEL, 0, -1);
        }
        break;
    case WM_TIMER:
        OnXWndEvent(nullptr, XWND_EVENT_TIMER, (UINT)wParam, (LONG)lParam);
        break;
    case WM_LBUTTONDOWN:
        if (m_bClientDrag && m_pFrame && m_pBaseWnd && m_pBaseWnd->m_hWnd) {
            // The casts to short keep coordinates left of or above the window negative: 0xFFFF
            // becomes -1 and not 65535.
            POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            if (CanDraged(m_pFrame, pt)) {
                // The hit test above needs client coordinates, whereas WM_NCLBUTTONDOWN carries
                // screen coordinates, so the point is converted only now.
                ClientToScreen(hWnd, &pt);
                // The system's move loop needs the mouse for itself, so a capture taken during the
                // click is released first. HTCAPTION then makes it drag the window as if by its
                // title bar.
                ReleaseCapture();
                ::SendMessageW(hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
            }
        }
        break;
    default:
        break;
    }
    // Every message also reaches the handler under its plain number. Some therefore arrive twice:
    // WM_TIMER first as 0x9113 from the branch above, then as 0x0113 here. A handler should react
    // to one of the two.
    const LRESULT raw = OnXWndEvent(nullptr, (int)msg, (UINT)wParam, (LONG)lParam);
    if (IsBroadcast(msg))
        BroadcastMsg2Child(XWND_EVENT_BASE + msg, wParam, lParam);
    if (msg == WM_CLOSE)
        return closeResult;
    if (msg == WM_NCHITTEST)
        return OnNcHitTest((UINT)wParam, (LONG)lParam, lResult);
    return raw == 0 ? TRUE : FALSE;
}
