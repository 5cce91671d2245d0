// Browser process: the browser window, a plain view of the page that also
// turns mouse and key messages into page actions and handler calls. UI thread.
#include "BrowserHost.h"

#include <shellapi.h>

using namespace cefimpl;

namespace {

const wchar_t kBrowserWindowClass[] = L"CefBrowserWindow";

LRESULT CALLBACK BrowserWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCCREATE) {
        CREATESTRUCTW* cs = (CREATESTRUCTW*)lp;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
    }
    BrowserImpl* b = (BrowserImpl*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (!b) return DefWindowProcW(hwnd, msg, wp, lp);
    if (!b->hwnd()) b->AttachWindow(hwnd);   // messages of CreateWindowEx come before it returns
    return b->WndProc(msg, wp, lp);
}

void RegisterWindowClass()
{
    static bool done = false;
    if (done) return;
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BrowserWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = kBrowserWindowClass;
    RegisterClassExW(&wc);
    done = true;
}

class MenuModelImpl : public CefMenuModel
{
public:
    struct Item { int id; std::wstring label; bool enabled; };
    std::vector<Item> items;
    bool Clear() override { items.clear(); return true; }
    int GetCount() override { return (int)items.size(); }
    bool AddSeparator() override { items.push_back({-1, L"", true}); return true; }
    bool AddItem(int id, const CefString& label) override { items.push_back({id, label.ToWString(), true}); return true; }
    bool InsertItemAt(int index, int id, const CefString& label) override
    {
        if (index < 0 || index > (int)items.size()) return false;
        items.insert(items.begin() + index, {id, label.ToWString(), true});
        return true;
    }
    bool Remove(int id) override { int i = GetIndexOf(id); return i >= 0 && RemoveAt(i); }
    bool RemoveAt(int index) override
    {
        if (index < 0 || index >= (int)items.size()) return false;
        items.erase(items.begin() + index);
        return true;
    }
    int GetIndexOf(int id) override
    {
        for (size_t i = 0; i < items.size(); ++i) if (items[i].id == id) return (int)i;
        return -1;
    }
    int GetCommandIdAt(int index) override { return index >= 0 && index < (int)items.size() ? items[index].id : -1; }
    CefString GetLabelAt(int index) override { return index >= 0 && index < (int)items.size() ? items[index].label : L""; }
    bool IsEnabled(int id) override { int i = GetIndexOf(id); return i >= 0 && items[i].enabled; }
    bool SetEnabled(int id, bool e) override { int i = GetIndexOf(id); if (i < 0) return false; items[i].enabled = e; return true; }
    IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

class ContextMenuParamsImpl : public CefContextMenuParams
{
public:
    int x = 0, y = 0;
    int flags = CM_TYPEFLAG_PAGE;
    std::string page;
    bool editable = false;
    int GetXCoord() override { return x; }
    int GetYCoord() override { return y; }
    TypeFlags GetTypeFlags() override { return (TypeFlags)flags; }
    CefString GetLinkUrl() override { return CefString(); }
    CefString GetSourceUrl() override { return CefString(); }
    CefString GetPageUrl() override { return page; }
    CefString GetFrameUrl() override { return page; }
    CefString GetSelectionText() override { return CefString(); }
    bool IsEditable() override { return editable; }
    IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

class DragDataImpl : public CefDragData
{
public:
    std::vector<CefString> files;
    bool IsLink() override { return false; }
    bool IsFragment() override { return false; }
    bool IsFile() override { return !files.empty(); }
    CefString GetLinkURL() override { return CefString(); }
    CefString GetLinkTitle() override { return CefString(); }
    CefString GetFragmentText() override { return CefString(); }
    CefString GetFileName() override { return files.empty() ? CefString() : files[0]; }
    bool GetFileNames(std::vector<CefString>& names) override { names = files; return !files.empty(); }
    IMPLEMENT_REFCOUNTING(DragDataImpl);
};
}  // namespace

namespace cefimpl {

bool BrowserImpl::CreateWindowFor(const CefWindowInfo& info)
{
    RegisterWindowClass();
    DWORD style = info.style ? info.style : (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE);
    std::wstring title = info.window_name.ToWString();
    // No parent notification: the host's thread may be blocked in CefShutdown
    // while the UI thread destroys the window.
    DWORD exStyle = info.ex_style | ((style & WS_CHILD) ? WS_EX_NOPARENTNOTIFY : 0);
    hwnd_ = CreateWindowExW(exStyle, kBrowserWindowClass, title.c_str(), style, info.x, info.y, info.width,
                            info.height, info.parent_window, (style & WS_CHILD) ? nullptr : info.menu,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_) return false;
    DragAcceptFiles(hwnd_, TRUE);
    return true;
}

// ---------------------------------------------------------------------------
// The window: a plain view of the page

std::string FirstChars(const std::string& text, size_t max)
{
    size_t chars = 0, at = 0;
    for (; at < text.size(); ++at) {
        if (((unsigned char)text[at] & 0xC0) == 0x80) continue;   // inside a character
        if (chars++ == max) break;
    }
    return text.substr(0, at);
}

bool ReadViewItems(ByteReader& r, std::vector<ViewItem>* items, size_t lineChars)
{
    uint32_t n = r.U32();
    if (!r.ok() || n > r.left()) return false;
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        ViewItem it;
        it.kind = r.U8();
        it.node = r.I32();
        // a character takes at most 4 bytes: no more is copied than the box shows
        it.text = FirstChars(r.StrPrefix(i < kMaxViewItems ? lineChars * 4 : 0), lineChars);
        it.frame = r.I64();
        if (i < kMaxViewItems) items->push_back(std::move(it));
    }
    return r.ok();
}

size_t BrowserImpl::ViewLineChars()
{
    // The widest a box can be: the window's width, or the screen's when the
    // window is narrower (it may be made wider later). No glyph of the
    // window's font is narrower than 2 px.
    const int kNarrowestGlyphPx = 2;
    RECT rc = {};
    if (hwnd_) GetClientRect(hwnd_, &rc);
    const int widest = std::max<int>({(int)(rc.right - rc.left), GetSystemMetrics(SM_CXVIRTUALSCREEN), 640});
    return (size_t)(widest / kNarrowestGlyphPx);
}

void BrowserImpl::Paint(HDC dc)
{
    RECT rc;
    GetClientRect(hwnd_, &rc);
    FillRect(dc, &rc, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    int lh = tm.tmHeight + 6;
    int y = 4;
    auto line = [&](const std::string& text, COLORREF color, int indent) {
        RECT r = {4 + indent, y, rc.right - 4, y + lh};
        SetTextColor(dc, color);
        std::wstring w = CefString(text).ToWString();
        DrawTextW(dc, w.c_str(), (int)w.size(), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        y += lh;
    };
    line(title_.empty() ? "(untitled)" : title_, RGB(0, 0, 0), 0);
    line(CurrentUrl(), RGB(0, 0, 160), 0);
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, rc.right, y);
    y += 4;
    hitRects_.clear();
    if (renderGone_) line("The page's render process has ended.", RGB(200, 0, 0), 0);
    std::vector<ViewItem> view;
    ComposedView(&view);   // frames of other processes in their place
    for (auto& it : view) {
        if (y > rc.bottom) break;
        if (it.kind == 1 || it.kind == 2) {
            RECT box = {8, y + 1, 8 + std::max(80, (int)(it.text.size() * tm.tmAveCharWidth) + 16), y + lh - 1};
            if (box.right > rc.right - 4) box.right = rc.right - 4;
            HBRUSH fill = CreateSolidBrush(it.kind == 2 ? RGB(225, 225, 225) : RGB(255, 255, 255));
            FillRect(dc, &box, fill);
            DeleteObject(fill);
            FrameRect(dc, &box, (HBRUSH)GetStockObject(BLACK_BRUSH));
            RECT tr = box;
            InflateRect(&tr, -4, 0);
            std::wstring w = CefString(it.text).ToWString();
            SetTextColor(dc, RGB(0, 0, 0));
            DrawTextW(dc, w.c_str(), (int)w.size(), &tr,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (it.kind == 2 ? DT_CENTER : DT_LEFT));
            hitRects_.push_back({box, it});
            y += lh;
        } else {
            line(it.text, it.kind == 3 ? RGB(0, 0, 0) : RGB(40, 40, 40), 0);
        }
    }
    if (!scriptLog_.empty() && y < rc.bottom) {
        y += 4;
        line("Script output:", RGB(100, 100, 100), 0);
        for (auto& l : scriptLog_) line(l, RGB(0, 110, 0), 8);
    }
    SelectObject(dc, old);
}

void BrowserImpl::ShowContextMenu(int x, int y)
{
    CefRefPtr<CefContextMenuHandler> ch = client_.get() ? client_->GetContextMenuHandler() : nullptr;
    CefRefPtr<ContextMenuParamsImpl> params = new ContextMenuParamsImpl();
    params->x = x;
    params->y = y;
    params->page = CurrentUrl();
    params->editable = focusEditable_;
    params->flags = CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME | (focusEditable_ ? CM_TYPEFLAG_EDITABLE : 0);
    CefRefPtr<MenuModelImpl> model = new MenuModelImpl();
    model->AddItem(MENU_ID_BACK, L"Back");
    model->SetEnabled(MENU_ID_BACK, CanGoBack());
    model->AddItem(MENU_ID_FORWARD, L"Forward");
    model->SetEnabled(MENU_ID_FORWARD, CanGoForward());
    model->AddSeparator();
    model->AddItem(MENU_ID_RELOAD, L"Reload");
    if (ch.get()) ch->OnBeforeContextMenu(this, frame_.get(), params.get(), model.get());
    if (model->GetCount() == 0) return;
    HMENU menu = CreatePopupMenu();
    for (auto& it : model->items) {
        if (it.id < 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else AppendMenuW(menu, MF_STRING | (it.enabled ? 0 : MF_GRAYED), (UINT_PTR)it.id, it.label.c_str());
    }
    POINT pt = {x, y};
    ClientToScreen(hwnd_, &pt);
    int cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr);
    DestroyMenu(menu);
    if (cmd > 0) {
        bool handled = ch.get() && ch->OnContextMenuCommand(this, frame_.get(), params.get(), cmd, EVENTFLAG_NONE);
        if (!handled) {
            if (cmd == MENU_ID_BACK) GoBack();
            else if (cmd == MENU_ID_FORWARD) GoForward();
            else if (cmd == MENU_ID_RELOAD) Reload();
        }
    }
    if (ch.get()) ch->OnContextMenuDismissed(this, frame_.get());
}

void BrowserImpl::HandleKey(UINT msg, WPARAM wp, LPARAM lp)
{
    // a key pressed is a user gesture in the focused frame (the main frame here)
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) NoteGesture(0);
    CefKeyEvent ev;
    bool sys = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR;
    ev.type = (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) ? KEYEVENT_RAWKEYDOWN
              : (msg == WM_KEYUP || msg == WM_SYSKEYUP)   ? KEYEVENT_KEYUP
                                                          : KEYEVENT_CHAR;
    ev.windows_key_code = (int)wp;
    ev.native_key_code = (int)lp;
    ev.is_system_key = sys;
    if (ev.type == KEYEVENT_CHAR) ev.character = ev.unmodified_character = (wchar_t)wp;
    // posted messages carry no key state: the context bit of a system key means Alt
    if (GetKeyState(VK_MENU) < 0 || (sys && (lp & (1 << 29)))) ev.modifiers |= EVENTFLAG_ALT_DOWN;
    if (GetKeyState(VK_SHIFT) < 0) ev.modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (GetKeyState(VK_CONTROL) < 0) ev.modifiers |= EVENTFLAG_CONTROL_DOWN;
    ev.focus_on_editable_field = focusEditable_;
    MSG os = {hwnd_, msg, wp, lp, (DWORD)GetMessageTime(), {0, 0}};
    CefRefPtr<CefKeyboardHandler> kh = client_.get() ? client_->GetKeyboardHandler() : nullptr;
    bool shortcut = false;
    if (kh.get() && kh->OnPreKeyEvent(this, ev, &os, &shortcut)) return;
    SendKeyEvent(ev);
    if (kh.get()) kh->OnKeyEvent(this, ev, &os);
}

LRESULT BrowserImpl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        Paint(dc);
        EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: InvalidateRect(hwnd_, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {   // the second press of a double click is a press too
        POINT pt = {(short)LOWORD(lp), (short)HIWORD(lp)};
        ::SetFocus(hwnd_);
        // Presses in one quick run at one place (a double or triple click)
        // were all aimed at what the first one hit: a frame that takes its
        // content away, or a navigation, moving another document under the
        // pointer meanwhile gets that document none of them.
        // The system makes the second press of a run a double click and the
        // third a plain press again: a plain press continues only a run whose
        // last press was a double click.
        const DWORD now = (DWORD)GetMessageTime();
        const bool inRun = msg == WM_LBUTTONDBLCLK ||
                           (pressRun_ && (DWORD)(now - pressTime_) <= GetDoubleClickTime() &&
                            abs(pt.x - pressPt_.x) * 2 <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                            abs(pt.y - pressPt_.y) * 2 <= GetSystemMetrics(SM_CYDOUBLECLK));
        pressTime_ = now;
        pressPt_ = pt;
        pressRun_ = msg == WM_LBUTTONDBLCLK;
        PressTarget target;   // none: nothing under the pointer takes a click
        const std::pair<RECT, ViewItem>* hit = nullptr;
        for (auto& h : hitRects_) {
            if (PtInRect(&h.first, pt)) { hit = &h; break; }
        }
        FrameRecord rec;
        int slot = 0;
        if (hit) {
            slot = hit->second.frame && FindFrame(hit->second.frame, &rec) ? rec.process : 0;
            target.hit = true;
            target.frame = hit->second.frame;
            target.slot = slot;
            target.document = hit->second.document;   // what was drawn, not what the frame holds now
        }
        if (!inRun) {
            pressTarget_ = target;
        } else if (!(target == pressTarget_)) {
            return 0;
        }
        if (!hit) return 0;
        // drawn by a process that no longer runs the frame: its document is gone
        if (hit->second.process != slot) return 0;
        // or of a document the frame no longer holds: the press is no gesture in the one it holds now
        if (hit->second.document != (hit->second.frame ? rec.document : (uint64_t)committedLoadId_)) return 0;
        // a user gesture in that frame, and in no other, sent to the
        // process that runs it
        NoteGesture(hit->second.frame);
        if (slot < 0) return 0;
        ByteWriter w;
        w.U8(F_CLICK);
        w.I32(id_);
        w.I32(hit->second.node);
        w.I64(hit->second.frame);
        SendToSlot(slot, w.data());
        return 0;
    }
    case WM_RBUTTONUP: ShowContextMenu((short)LOWORD(lp), (short)HIWORD(lp)); return 0;
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR:
        HandleKey(msg, wp, lp);
        return 0;
    case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_SYSCHAR:
        HandleKey(msg, wp, lp);
        break;   // system keys keep their default handling
    case WM_DROPFILES: {
        HDROP drop = (HDROP)wp;
        CefRefPtr<DragDataImpl> data = new DragDataImpl();
        UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            wchar_t path[MAX_PATH] = {};
            DragQueryFileW(drop, i, path, MAX_PATH);
            data->files.push_back(std::wstring(path));
        }
        DragFinish(drop);
        CefRefPtr<CefDragHandler> dh = client_.get() ? client_->GetDragHandler() : nullptr;
        // a shell drop offers copy, move and link
        if (dh.get()) dh->OnDragEnter(this, data.get(),
                                      (cef_drag_operations_mask_t)(DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE | DRAG_OPERATION_LINK));
        return 0;
    }
    case WM_SETCURSOR:
        if (noCursorChange_) return TRUE;
        break;
    case WM_DESTROY: {
        destroyed_ = true;
        closing_ = true;
        CefRefPtr<BrowserImpl> keep = this;
        CefRefPtr<CefLifeSpanHandler> ls = client_.get() ? client_->GetLifeSpanHandler() : nullptr;
        if (ls.get()) ls->OnBeforeClose(this);
        std::shared_ptr<RenderHost> r;
        {
            std::lock_guard<std::mutex> g(stateLock_);
            r.swap(render_);
            loading_ = false;
        }
        EndAllFrameProcesses();
        if (r) {
            ByteWriter w;
            w.U8(F_BROWSER_DESTROYED);
            w.I32(id_);
            r->Send(w.data());
            r->Detach();
            // the render process gets a moment to end by itself
            PostFn(TID_FILE, [r] { Sleep(1); }, 2000);
        }
        frame_->Detach();
        ForgetBrowser(id_);
        // the client stays referenced: load jobs on the IO thread may still read it
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}


}  // namespace cefimpl
