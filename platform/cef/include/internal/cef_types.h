// Base declarations of the browser-engine layer: reference counting, the
// string class, plain value structures and the enumerations that the handler
// interfaces use. Values of enumerations that callers compare against (error
// codes, flags) keep the numbers the browser code expects.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <type_traits>
#include <map>
#include <string>
#include <vector>

#ifdef BUILDING_CEF_SHARED
// The library's own build defines BUILDING_CEF_SHARED and exports these functions; code that
// includes the header without it imports them from the DLL.
#define CEF_EXPORT __declspec(dllexport)
#else
#define CEF_EXPORT __declspec(dllimport)
#endif

typedef int64_t int64;
typedef uint64_t uint64;
typedef uint32_t uint32;
typedef int32_t int32;

// ---------------------------------------------------------------------------
// Reference counting
class CefBase
{
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual int GetRefCt() = 0;
protected:
    // Protected so that nobody can delete an object through a CefBase pointer; objects end when
    // Release() brings the count to zero. It is virtual because the classes are used
    // polymorphically.
    virtual ~CefBase() {}
};

// The counter that IMPLEMENT_REFCOUNTING embeds. It starts at 0, not 1: the first CefRefPtr to
// take a new object raises it to 1, and the last one to go brings it back to 0.
class CefRefCount
{
public:
    CefRefCount() : refct_(0) {}
    // The interlocked functions return the new value, so when threads release at the same time
    // exactly one of them sees 0.
    int AddRef() { return InterlockedIncrement(&refct_); }
    int Release() { return InterlockedDecrement(&refct_); }
    int GetRefCt() { return refct_; }
private:
    LONG refct_;
};

// Put this once in a concrete class. Release() keeps the count in a local because refct_ dies with
// the object on delete. The macro ends in a private section, so members written after it are
// private unless a new access label follows. Objects must come from new, as the last Release()
// deletes them.
#define IMPLEMENT_REFCOUNTING(ClassName)                        \
public:                                                         \
    int AddRef() override { return refct_.AddRef(); }           \
    int Release() override {                                    \
        int retval = refct_.Release();                          \
        if (retval == 0) delete this;                           \
        return retval;                                          \
    }                                                           \
    int GetRefCt() override { return refct_.GetRefCt(); }       \
private:                                                        \
    CefRefCount refct_;

// A recursive lock for handler objects that want one (Lock/Unlock + AutoLock).
class CefCriticalSection
{
public:
    // The section is tied to the address of cs_, which is why copying is deleted below. Recursion
    // means that a thread may lock again while holding it, but it must unlock as many times.
    CefCriticalSection() { InitializeCriticalSection(&cs_); }
    ~CefCriticalSection() { DeleteCriticalSection(&cs_); }
    CefCriticalSection(const CefCriticalSection&) = delete;
    CefCriticalSection& operator=(const CefCriticalSection&) = delete;
    void Lock() { EnterCriticalSection(&cs_); }
    void Unlock() { LeaveCriticalSection(&cs_); }
private:
    CRITICAL_SECTION cs_;
};

// Gives a class its own Lock() and Unlock(), the two methods that CefAutoLockT calls. Like
// IMPLEMENT_REFCOUNTING, it leaves the class in a private section.
#define IMPLEMENT_LOCKING(ClassName)                            \
public:                                                         \
    void Lock() { critsec_.Lock(); }                            \
    void Unlock() { critsec_.Unlock(); }                        \
private:                                                        \
    CefCriticalSection critsec_;

// Holds the owner's lock for the life of a scope, so each return path unlocks. It keeps a plain
// pointer and no reference, so the owner must outlive the scope.
template <class T>
class CefAutoLockT
{
public:
    explicit CefAutoLockT(T* owner) : owner_(owner) { owner_->Lock(); }
    ~CefAutoLockT() { owner_->Unlock(); }
private:
    T* owner_;
};
// Written as "AutoLock lock_scope(this);" inside a method: decltype(this) yields a pointer to the
// enclosing class, and removing the pointer gives the template argument. The variable needs a
// name, or the lock would be released at the end of the statement.
#define AutoLock CefAutoLockT<std::remove_pointer<decltype(this)>::type>

// Owning pointer that counts through the object itself. As the count lives in the object, several
// CefRefPtr built separately from the same raw pointer still share one count.
template <class T>
class CefRefPtr
{
public:
    CefRefPtr() : ptr_(nullptr) {}
    // Implicit, so a raw pointer or a new expression can be passed where a CefRefPtr is expected.
    // It adds its own reference and does not take over one that the caller already holds.
    CefRefPtr(T* p) : ptr_(p) { if (ptr_) ptr_->AddRef(); }
    CefRefPtr(const CefRefPtr<T>& r) : ptr_(r.ptr_) { if (ptr_) ptr_->AddRef(); }
    // Accepts a pointer to a derived class. A template never counts as the copy constructor, so
    // the plain version above must stay; the compiler's own would copy ptr_ without AddRef().
    template <class U>
    CefRefPtr(const CefRefPtr<U>& r) : ptr_(r.get()) { if (ptr_) ptr_->AddRef(); }
    ~CefRefPtr() { if (ptr_) ptr_->Release(); }
    T* get() const { return ptr_; }
    // Allows null tests and passing to functions that take T*. The raw pointer carries no
    // reference, so it is good only while some CefRefPtr keeps the object alive.
    operator T*() const { return ptr_; }
    T* operator->() const { return ptr_; }
    CefRefPtr<T>& operator=(T* p)
    {
        // The new object is referenced before the old one is released. With the order reversed,
        // assigning a pointer to itself at count 1 would delete the object and then store the dead
        // pointer.
        if (p) p->AddRef();
        T* old = ptr_;
        ptr_ = p;
        // Released last, after ptr_ already holds the new value, because Release() may run a
        // destructor that comes back and reads this pointer.
        if (old) old->Release();
        return *this;
    }
    CefRefPtr<T>& operator=(const CefRefPtr<T>& r) { return *this = r.ptr_; }
    template <class U>
    CefRefPtr<T>& operator=(const CefRefPtr<U>& r) { return *this = r.get(); }
    // Exchanges the pointers without touching either count, as the number of owners of each object
    // stays the same.
    void swap(CefRefPtr<T>& r) { T* t = ptr_; ptr_ = r.ptr_; r.ptr_ = t; }
private:
    T* ptr_;
};

// ---------------------------------------------------------------------------
// Strings: UTF-16 inside; std::string on the outside is UTF-8.
class CefString
{
public:
    CefString() {}
    CefString(const std::wstring& s) : str_(s) {}
    // A null pointer becomes an empty string here and in the const char* constructor, where
    // std::wstring and std::string would not accept it.
    CefString(const wchar_t* s) : str_(s ? s : L"") {}
    CefString(const std::string& s) : str_(Widen(s)) {}
    CefString(const char* s) : str_(Widen(s ? std::string(s) : std::string())) {}

    std::string ToString() const { return Narrow(str_); }
    std::wstring ToWString() const { return str_; }
    // Points into this object, so it goes stale when the string is changed or destroyed; do not
    // keep it from a temporary CefString.
    const wchar_t* c_str() const { return str_.c_str(); }
    size_t length() const { return str_.length(); }
    size_t size() const { return str_.size(); }
    bool empty() const { return str_.empty(); }
    void clear() { str_.clear(); }
    int compare(const CefString& o) const { return str_.compare(o.str_); }
    bool FromString(const std::string& s) { str_ = Widen(s); return true; }
    bool FromWString(const std::wstring& s) { str_ = s; return true; }
    // Despite the name, this decodes UTF-8 like FromString; plain ASCII gives the same result
    // either way.
    bool FromASCII(const char* s) { str_ = Widen(s ? s : ""); return true; }
    operator std::string() const { return ToString(); }
    operator std::wstring() const { return str_; }
    bool operator==(const CefString& o) const { return str_ == o.str_; }
    bool operator!=(const CefString& o) const { return str_ != o.str_; }
    // Orders by UTF-16 code units, without regard to language and with case significant. The
    // header and attribute maps keyed by CefString rely on it, so "Accept" and "accept" are
    // different keys there.
    bool operator<(const CefString& o) const { return str_ < o.str_; }

    static std::wstring Widen(const std::string& s)
    {
        if (s.empty()) return std::wstring();
        // The first call only measures and the second one fills. Because the length is passed
        // explicitly, no terminator is expected or counted, and zero characters inside s survive.
        // For the two bytes C3 A9, n is 1.
        int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
        std::wstring w(n > 0 ? n : 0, L'\0');
        // Skipped when measuring gave 0, so a failed conversion yields an empty string and no
        // error.
        if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
        return w;
    }
    // Inverse of Widen with the same measure-then-fill steps. The byte count can exceed the
    // character count: the euro sign is one wide unit but gives n = 3.
    static std::string Narrow(const std::wstring& w)
    {
        if (w.empty()) return std::string();
        int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? n : 0, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
        return s;
    }
private:
    std::wstring str_;
};

// ---------------------------------------------------------------------------
// Time: a broken-down UTC time, as the V8 date values and cookies use it.
typedef struct _cef_time_t {
    int year;
    int month;          // 1 to 12
    int day_of_week;    // 0 = Sunday
    int day_of_month;   // 1 to 31
    int hour;
    int minute;
    int second;
    int millisecond;
} cef_time_t;

extern "C" {
CEF_EXPORT int cef_time_to_timet(const cef_time_t* cef_time, time_t* time);
CEF_EXPORT int cef_time_from_timet(time_t time, cef_time_t* cef_time);
// The double form counts seconds since the Unix epoch and can carry a fraction, so it keeps
// milliseconds that the time_t form drops.
CEF_EXPORT int cef_time_to_doublet(const cef_time_t* cef_time, double* time);
CEF_EXPORT int cef_time_from_doublet(double time, cef_time_t* cef_time);
CEF_EXPORT int cef_time_now(cef_time_t* cef_time);
// Milliseconds from cef_time1 to cef_time2.
CEF_EXPORT int cef_time_delta(const cef_time_t* cef_time1, const cef_time_t* cef_time2, long long* delta);
}

// Adds no fields or virtual functions to cef_time_t, so "this" can be passed straight to the C
// functions. The wrappers drop their int results; code that must detect a failed conversion has to
// call the C functions directly.
class CefTime : public cef_time_t
{
public:
    // All zeros marks a time that was never set; it is not a real date, since month and
    // day_of_month start at 1.
    CefTime() { year = month = day_of_week = day_of_month = hour = minute = second = millisecond = 0; }
    explicit CefTime(time_t t) : CefTime() { SetTimeT(t); }
    void SetTimeT(time_t t) { cef_time_from_timet(t, this); }
    // t starts at 0, so a conversion that writes nothing returns 0, which cannot be told apart
    // from the epoch itself.
    time_t GetTimeT() const { time_t t = 0; cef_time_to_timet(this, &t); return t; }
    void SetDoubleT(double t) { cef_time_from_doublet(t, this); }
    double GetDoubleT() const { double t = 0; cef_time_to_doublet(this, &t); return t; }
    void Now() { cef_time_now(this); }
    // Measured from this time to other, so it is positive when other is later: 1500 when other
    // lies one and a half seconds ahead, -1500 the other way round.
    long long Delta(const CefTime& other) const { long long d = 0; cef_time_delta(this, &other, &d); return d; }
};

// ---------------------------------------------------------------------------
// Enumerations
enum cef_log_severity_t {
    LOGSEVERITY_DEFAULT,
    LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO,
    LOGSEVERITY_WARNING,
    LOGSEVERITY_ERROR,
    LOGSEVERITY_ERROR_REPORT,
    // Set apart from the running values 0 to 5, so it compares above every real severity.
    LOGSEVERITY_DISABLE = 99
};

// Names the threads that tasks and callbacks belong to. TID_RENDERER is the main thread of a
// render process, where the script and document interfaces run; the others belong to the browser
// process.
enum cef_thread_id_t {
    TID_UI,
    TID_DB,
    TID_FILE,
    TID_FILE_USER_BLOCKING,
    TID_PROCESS_LAUNCHER,
    TID_CACHE,
    TID_IO,
    TID_RENDERER
};
typedef cef_thread_id_t CefThreadId;

enum cef_process_id_t { PID_BROWSER, PID_RENDERER };
typedef cef_process_id_t CefProcessId;

// Tag returned by GetType of the dictionary and list values. The numbers follow from the order,
// VTYPE_NULL being 1 and VTYPE_LIST 8, so a new type belongs at the end.
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST
};
typedef cef_value_type_t CefValueType;

// Three states and not a bool, so that a setting can stay undecided: STATE_DEFAULT leaves the
// choice to the browser, and zero-initialised settings mean just that.
enum cef_state_t { STATE_DEFAULT = 0, STATE_ENABLED, STATE_DISABLED };

// Failures are negative and success is 0. The numbers are spelled out because they have gaps, so
// do not renumber them or let them run on by themselves.
enum cef_errorcode_t {
    ERR_NONE = 0,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_INVALID_ARGUMENT = -4,
    ERR_INVALID_HANDLE = -5,
    ERR_FILE_NOT_FOUND = -6,
    ERR_TIMED_OUT = -7,
    ERR_FILE_TOO_BIG = -8,
    ERR_UNEXPECTED = -9,
    ERR_ACCESS_DENIED = -10,
    ERR_NOT_IMPLEMENTED = -11,
    ERR_CONNECTION_CLOSED = -100,
    ERR_CONNECTION_RESET = -101,
    ERR_CONNECTION_REFUSED = -102,
    ERR_CONNECTION_ABORTED = -103,
    ERR_CONNECTION_FAILED = -104,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_INTERNET_DISCONNECTED = -106,
    ERR_INVALID_URL = -300,
    ERR_DISALLOWED_URL_SCHEME = -301,
    ERR_UNKNOWN_URL_SCHEME = -302,
    ERR_TOO_MANY_REDIRECTS = -310,
    ERR_UNSAFE_REDIRECT = -311,
    ERR_UNSAFE_PORT = -312,
    ERR_INVALID_RESPONSE = -320,
    ERR_EMPTY_RESPONSE = -324,
    ERR_CACHE_MISS = -400
};

enum cef_termination_status_t {
    TS_ABNORMAL_TERMINATION,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED
};

// Bits that combine into a set of allowed operations: copy or move is 1 | 16 = 17.
// DRAG_OPERATION_EVERY sets the low 31 bits, which keeps the value positive in a signed int.
enum cef_drag_operations_mask_t {
    DRAG_OPERATION_NONE = 0,
    DRAG_OPERATION_COPY = 1,
    DRAG_OPERATION_LINK = 2,
    DRAG_OPERATION_GENERIC = 4,
    DRAG_OPERATION_PRIVATE = 8,
    DRAG_OPERATION_MOVE = 16,
    DRAG_OPERATION_DELETE = 32,
    DRAG_OPERATION_EVERY = 0x7FFFFFFF
};

enum cef_jsdialog_type_t { JSDIALOGTYPE_ALERT = 0, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT };

// Several bits can be set for one click: a link with selected text gives 4 | 16 = 20. Test with &
// and not with ==.
enum cef_context_menu_type_flags_t {
    CM_TYPEFLAG_NONE = 0,
    CM_TYPEFLAG_PAGE = 1 << 0,
    CM_TYPEFLAG_FRAME = 1 << 1,
    CM_TYPEFLAG_LINK = 1 << 2,
    CM_TYPEFLAG_MEDIA = 1 << 3,
    CM_TYPEFLAG_SELECTION = 1 << 4,
    CM_TYPEFLAG_EDITABLE = 1 << 5
};

enum cef_menu_id_t {
    MENU_ID_BACK = 100,
    MENU_ID_FORWARD = 101,
    MENU_ID_RELOAD = 102,
    MENU_ID_RELOAD_NOCACHE = 103,
    MENU_ID_STOPLOAD = 104,
    MENU_ID_UNDO = 110,
    MENU_ID_REDO = 111,
    MENU_ID_CUT = 112,
    MENU_ID_COPY = 113,
    MENU_ID_PASTE = 114,
    MENU_ID_DELETE = 115,
    MENU_ID_SELECT_ALL = 116,
    MENU_ID_FIND = 130,
    MENU_ID_PRINT = 131,
    MENU_ID_VIEW_SOURCE = 132,
    // An application's own menu commands take ids from here to MENU_ID_USER_LAST, both included,
    // which leaves 2001 ids that cannot collide with the built-in ones above.
    MENU_ID_USER_FIRST = 26500,
    MENU_ID_USER_LAST = 28500
};

// Modifier and button state, combined with |. Control and Shift held together give 4 | 2 = 6, so a
// test for one exact shortcut must also rule out the bits it does not want.
enum cef_event_flags_t {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
    EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
    EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
    EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
    EVENTFLAG_COMMAND_DOWN = 1 << 7,
    EVENTFLAG_NUM_LOCK_ON = 1 << 8,
    EVENTFLAG_IS_KEY_PAD = 1 << 9,
    EVENTFLAG_IS_LEFT = 1 << 10,
    EVENTFLAG_IS_RIGHT = 1 << 11
};

// One key press can arrive as a key-down event and then as KEYEVENT_CHAR with the character it
// produced; code that handles both would act twice.
enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

enum cef_file_dialog_mode_t { FILE_DIALOG_OPEN = 0, FILE_DIALOG_OPEN_MULTIPLE, FILE_DIALOG_SAVE };

enum cef_v8_accesscontrol_t {
    V8_ACCESS_CONTROL_DEFAULT = 0,
    V8_ACCESS_CONTROL_ALL_CAN_READ = 1,
    V8_ACCESS_CONTROL_ALL_CAN_WRITE = 1 << 1,
    V8_ACCESS_CONTROL_PROHIBITS_OVERWRITING = 1 << 2
};

enum cef_v8_propertyattribute_t {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2
};

enum cef_navigation_type_t {
    NAVIGATION_LINK_CLICKED = 0,
    NAVIGATION_FORM_SUBMITTED,
    NAVIGATION_BACK_FORWARD,
    NAVIGATION_RELOAD,
    NAVIGATION_FORM_RESUBMITTED,
    NAVIGATION_OTHER
};

enum cef_postdataelement_type_t { PDE_TYPE_EMPTY = 0, PDE_TYPE_BYTES, PDE_TYPE_FILE };

enum cef_dom_node_type_t {
    DOM_NODE_TYPE_UNSUPPORTED = 0,
    DOM_NODE_TYPE_ELEMENT,
    DOM_NODE_TYPE_ATTRIBUTE,
    DOM_NODE_TYPE_TEXT,
    DOM_NODE_TYPE_CDATA_SECTION,
    DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS,
    DOM_NODE_TYPE_COMMENT,
    DOM_NODE_TYPE_DOCUMENT,
    DOM_NODE_TYPE_DOCUMENT_TYPE,
    DOM_NODE_TYPE_DOCUMENT_FRAGMENT
};

enum cef_dom_document_type_t { DOM_DOCUMENT_TYPE_UNKNOWN = 0, DOM_DOCUMENT_TYPE_HTML, DOM_DOCUMENT_TYPE_XHTML, DOM_DOCUMENT_TYPE_PLUGIN };

// These are bits, unlike the type and phase enumerations around it, so test the category with &.
enum cef_dom_event_category_t { DOM_EVENT_CATEGORY_UNKNOWN = 0, DOM_EVENT_CATEGORY_UI = 1 << 0, DOM_EVENT_CATEGORY_MOUSE = 1 << 1 };

enum cef_dom_event_phase_t { DOM_EVENT_PHASE_UNKNOWN = 0, DOM_EVENT_PHASE_CAPTURING, DOM_EVENT_PHASE_AT_TARGET, DOM_EVENT_PHASE_BUBBLING };

// ---------------------------------------------------------------------------
// Plain structures
typedef HWND CefWindowHandle;
typedef HCURSOR CefCursorHandle;
// A raw pointer to a Windows message that this type does not own; copy the MSG if it is needed
// after the callback returns.
typedef MSG* CefEventHandle;

class CefMainArgs
{
public:
    CefMainArgs() : instance(nullptr) {}
    explicit CefMainArgs(HINSTANCE hInstance) : instance(hInstance) {}
    HINSTANCE instance;
};

// Stores a size and not the right and bottom edges, unlike the Windows RECT; SetAsChild below
// shows the conversion.
struct CefRect {
    int x, y, width, height;
    CefRect() : x(0), y(0), width(0), height(0) {}
    CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
};

// The defaults describe an unscaled colour screen: three components of 8 bits make the depth of
// 24. A change to one of the two depth fields normally needs the other changed to match.
struct CefScreenInfo {
    float device_scale_factor = 1.0f;
    int depth = 24;
    int depth_per_component = 8;
    bool is_monochrome = false;
    CefRect rect;
    CefRect available_rect;
};

// Carries the values for creating the browser's window. Use one of the SetAs... methods to fill
// it; each sets only some of the fields, so start from a fresh object and do not apply two in a
// row.
class CefWindowInfo
{
public:
    DWORD ex_style = 0;
    CefString window_name;
    DWORD style = 0;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = CW_USEDEFAULT;
    int height = CW_USEDEFAULT;
    HWND parent_window = nullptr;
    HMENU menu = nullptr;
    BOOL window_rendering_disabled = FALSE;
    BOOL transparent_painting = FALSE;
    HWND window = nullptr;  // the browser window, filled by the layer

    void SetAsChild(HWND parent, RECT rc)
    {
        style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
        parent_window = parent;
        x = rc.left;
        y = rc.top;
        // RECT edges become a size here: left 10, top 20, right 110, bottom 70 gives x 10, y 20,
        // width 100, height 50. The coordinates are relative to the parent's client area, as for
        // any WS_CHILD window.
        width = rc.right - rc.left;
        height = rc.bottom - rc.top;
    }
    void SetAsPopup(HWND parent, const CefString& windowName)
    {
        style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
        parent_window = parent;
        // Windows honours CW_USEDEFAULT only for overlapped windows, which WS_OVERLAPPEDWINDOW
        // above makes this one; it then picks the position and size itself.
        x = y = width = height = CW_USEDEFAULT;
        window_name = windowName;
    }
    void SetAsOffScreen(HWND parent)
    {
        // Turns off the browser's own window, so painting goes to the application's render
        // handler. Style, position and size keep their previous values, and parent serves as the
        // related window.
        window_rendering_disabled = TRUE;
        parent_window = parent;
    }
    void SetTransparentPainting(BOOL transparent) { transparent_painting = transparent; }
};

// Options for the whole process group, read at start-up, so changes to the object after
// initialization have no effect. Empty strings and zeros stand for "not set".
class CefSettings
{
public:
    bool single_process = false;
    CefString browser_subprocess_path;
    bool multi_threaded_message_loop = false;
    bool command_line_args_disabled = false;
    CefString cache_path;
    bool persist_session_cookies = false;
    CefString user_agent;
    CefString product_version;
    CefString locale;
    CefString log_file;
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
    bool release_dcheck_enabled = false;
    CefString javascript_flags;
    CefString resources_dir_path;
    CefString locales_dir_path;
    bool pack_loading_disabled = false;
    int remote_debugging_port = 0;
    int uncaught_exception_stack_size = 0;
    int context_safety_implementation = 0;
    bool ignore_certificate_errors = false;
    unsigned int background_color = 0;
};

// Options of a single browser. The cef_state_t fields begin as STATE_DEFAULT, so a caller sets
// only what should differ from the normal behaviour.
class CefBrowserSettings
{
public:
    CefString standard_font_family;
    CefString fixed_font_family;
    int default_font_size = 0;
    CefString default_encoding;
    cef_state_t javascript = STATE_DEFAULT;
    cef_state_t javascript_open_windows = STATE_DEFAULT;
    cef_state_t javascript_close_windows = STATE_DEFAULT;
    cef_state_t javascript_access_clipboard = STATE_DEFAULT;
    cef_state_t plugins = STATE_DEFAULT;
    cef_state_t local_storage = STATE_DEFAULT;
    cef_state_t databases = STATE_DEFAULT;
    cef_state_t web_security = STATE_DEFAULT;
    cef_state_t file_access_from_file_urls = STATE_DEFAULT;
    cef_state_t universal_access_from_file_urls = STATE_DEFAULT;
    unsigned int background_color = 0;
};

// Features that a page asked for when opening a window. Each ...Set flag tells whether the number
// beside it was given: x = 0 with xSet true is a request for the left edge, while with xSet false
// it means nothing.
class CefPopupFeatures
{
public:
    int x = 0;
    bool xSet = false;
    int y = 0;
    bool ySet = false;
    int width = 0;
    bool widthSet = false;
    int height = 0;
    bool heightSet = false;
    bool menuBarVisible = true;
    bool statusBarVisible = true;
    bool toolBarVisible = true;
    bool locationBarVisible = true;
    bool scrollbarsVisible = true;
    bool resizable = true;
    bool fullscreen = false;
    bool dialog = false;
};

class CefKeyEvent
{
public:
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    uint32 modifiers = 0;
    int windows_key_code = 0;
    int native_key_code = 0;
    bool is_system_key = false;
    // Holds one UTF-16 unit. unmodified_character is the same key without the effect of modifiers
    // other than Shift, which helps to recognise shortcuts while Control is held.
    wchar_t character = 0;
    wchar_t unmodified_character = 0;
    bool focus_on_editable_field = false;
};

class CefCookie
{
public:
    CefString name;
    CefString value;
    CefString domain;
    CefString path;
    bool secure = false;
    bool httponly = false;
    CefTime creation;
    CefTime last_access;
    // expires counts only when this is true. Otherwise the cookie is a session cookie, which the
    // manager keeps on disk only with persist_session_cookies.
    bool has_expires = false;
    CefTime expires;
};
