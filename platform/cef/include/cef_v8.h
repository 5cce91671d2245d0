// Script values, contexts, native handlers and extensions of the render
// process, and the document model that native code can visit. Everything here
// runs on the render process's main thread only.
#pragma once
#include "include/internal/cef_types.h"

// Forward declarations are enough here because the classes below name each other only inside
// CefRefPtr in signatures, and that needs no complete type until a pointer is used or released.
class CefBrowser;
class CefFrame;
class CefV8Exception;
class CefV8Handler;
class CefV8Value;
class CefV8StackFrame;
class CefDOMNode;

// Arguments are passed by position, so a handler must check size() before it indexes: a script may
// call a function with fewer values than it expects.
typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// One script environment, normally that of a frame. Values belong to the context they were created
// in, so native code that runs outside a script callback calls Enter(), creates or touches its
// values, then calls Exit().
class CefV8Context : public virtual CefBase
{
public:
    // The context whose script is running (innermost), or null.
    CEF_EXPORT static CefRefPtr<CefV8Context> GetCurrentContext();
    // Differs from GetCurrentContext() when script of one context calls a function that belongs to
    // another: the current context is the function's, the entered one is where the outer call came
    // in.
    CEF_EXPORT static CefRefPtr<CefV8Context> GetEnteredContext();
    // Lets code test for a context before it calls CreateObject, CreateArray or CreateFunction.
    CEF_EXPORT static bool InContext();
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefFrame> GetFrame() = 0;
    virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
    // Each successful Enter() needs one matching Exit() on the same context, on early-return paths
    // too; otherwise later code on this thread runs in the wrong context.
    virtual bool Enter() = 0;
    virtual bool Exit() = 0;
    // Compare contexts with this and not by pointer, since two wrapper objects can stand for the
    // same underlying context.
    virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
    // Has two outputs beside the result: on true, read retval; on false, read exception. Pass
    // separate pointers and test the result before using either.
    virtual bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval,
                      CefRefPtr<CefV8Exception>& exception) = 0;
};

// Native code behind script functions. One handler can serve several functions, because Execute
// receives the name under which the function was created; the same interface serves CreateFunction
// and CefRegisterExtension.
class CefV8Handler : public virtual CefBase
{
public:
    // True when handled; a non-empty exception is thrown into the script.
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Serves property reads and writes of an object made with CreateObject(accessor). It is consulted
// only for keys declared through the SetValue overload that takes an AccessControl; other keys are
// stored as ordinary values.
class CefV8Accessor : public virtual CefBase
{
public:
    // The result goes into retval, as in CefV8Handler::Execute, and the bool says whether the read
    // was handled. The name lets one accessor serve many keys.
    virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                     CefString& exception) = 0;
    virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                     CefString& exception) = 0;
};

// Details of a script error, as handed out by Eval and by CefV8Value::GetException.
class CefV8Exception : public virtual CefBase
{
public:
    virtual CefString GetMessage() = 0;
    virtual CefString GetSourceLine() = 0;
    virtual CefString GetScriptResourceName() = 0;
    virtual int GetLineNumber() = 0;
    // Positions count from the start of the script, whereas the columns below count within the
    // source line. Use the columns to mark a spot in GetSourceLine().
    virtual int GetStartPosition() = 0;
    virtual int GetEndPosition() = 0;
    virtual int GetStartColumn() = 0;
    virtual int GetEndColumn() = 0;
};

// Handle to one script value of any type. Callers first ask an Is...() method for the type and
// then use the matching getter; the property, array and function methods apply only to values of
// those kinds.
class CefV8Value : public virtual CefBase
{
public:
    typedef cef_v8_accesscontrol_t AccessControl;
    typedef cef_v8_propertyattribute_t PropertyAttribute;

    CEF_EXPORT static CefRefPtr<CefV8Value> CreateUndefined();
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateNull();
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateBool(bool value);
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateInt(int32 value);
    // The unsigned range matters above 2147483647: 3000000000 passes IsUInt() but not IsInt(),
    // while 5 passes both.
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateUInt(uint32 value);
    // Script has one number type, so a whole double is not kept apart from an integer: a value
    // made from 5.0 also satisfies IsInt(), and one made from 5.5 satisfies only IsDouble().
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateDouble(double value);
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    // The following need a current context; they return null outside one.
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor);
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateArray(int length);
    // The name is what the handler later receives in Execute, so it must match what the handler
    // compares against.
    CEF_EXPORT static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    virtual bool IsValid() = 0;
    virtual bool IsUndefined() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsBool() = 0;
    // A number that is a whole value in 32-bit signed range.
    virtual bool IsInt() = 0;
    // A number that is a whole value in 32-bit unsigned range.
    virtual bool IsUInt() = 0;
    // Any number.
    virtual bool IsDouble() = 0;
    virtual bool IsDate() = 0;
    virtual bool IsString() = 0;
    // Arrays and functions are objects in script too, so test IsArray() or IsFunction() first
    // where the difference matters.
    virtual bool IsObject() = 0;
    virtual bool IsArray() = 0;
    virtual bool IsFunction() = 0;
    // Tests the script values behind the two handles; comparing the CefRefPtr pointers would only
    // compare the wrappers.
    virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;
    virtual bool GetBoolValue() = 0;
    virtual int32 GetIntValue() = 0;
    virtual uint32 GetUIntValue() = 0;
    virtual double GetDoubleValue() = 0;
    virtual CefTime GetDateValue() = 0;
    virtual CefString GetStringValue() = 0;

    virtual bool IsUserCreated() = 0;
    // Exception state is kept on this value and is set by calls made through it, such as GetValue
    // or ExecuteFunction. Check it after the call, and clear it before reusing the value if an old
    // error must not be mistaken for a new one.
    virtual bool HasException() = 0;
    virtual CefRefPtr<CefV8Exception> GetException() = 0;
    virtual bool ClearException() = 0;
    virtual bool WillRethrowExceptions() = 0;
    // With rethrow on, an error raised through this value also passes on to the calling script
    // instead of only being recorded here.
    virtual bool SetRethrowExceptions(bool rethrow) = 0;

    // Tells a missing property from one that exists and holds undefined, which the value returned
    // by GetValue alone cannot do.
    virtual bool HasValue(const CefString& key) = 0;
    virtual bool HasValue(int index) = 0;
    virtual bool DeleteValue(const CefString& key) = 0;
    virtual bool DeleteValue(int index) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
    // The attribute bits combine: READONLY with DONTDELETE is 1 | 4 = 5, a property that script
    // can neither change nor remove.
    virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) = 0;
    virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
    // Declares key as served by the object's accessor.
    virtual bool SetValue(const CefString& key, AccessControl settings, PropertyAttribute attribute) = 0;
    virtual bool GetKeys(std::vector<CefString>& keys) = 0;
    // Attaches a native object to a script object, so that a handler can find its state again from
    // the object argument of Execute. GetUserData returns the base type, and the caller must know
    // the real class before casting.
    virtual bool SetUserData(CefRefPtr<CefBase> user_data) = 0;
    virtual CefRefPtr<CefBase> GetUserData() = 0;
    virtual int GetExternallyAllocatedMemory() = 0;
    // Takes a change, not a total, so that the garbage collector can account for native memory
    // kept alive by this object. Balance the calls: +4096 when a buffer is attached needs -4096
    // when it is freed.
    virtual int AdjustExternallyAllocatedMemory(int change_in_bytes) = 0;
    virtual int GetArrayLength() = 0;
    virtual CefString GetFunctionName() = 0;
    virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
    // Null object: the global object is the receiver. Returns null when the
    // function threw (see HasException).
    virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
    // Same call, but run in the given context. This suits a callback that was stored earlier
    // together with its context and is invoked when no script is running.
    virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                             CefRefPtr<CefV8Value> object,
                                                             const CefV8ValueList& arguments) = 0;
};

class CefV8StackTrace : public virtual CefBase
{
public:
    // Collects at most frame_limit frames of the script running now. Frame 0 is the innermost
    // call, and valid indexes run up to GetFrameCount() - 1.
    CEF_EXPORT static CefRefPtr<CefV8StackTrace> GetCurrent(int frame_limit);
    virtual bool IsValid() = 0;
    virtual int GetFrameCount() = 0;
    virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

class CefV8StackFrame : public virtual CefBase
{
public:
    virtual bool IsValid() = 0;
    virtual CefString GetScriptName() = 0;
    virtual CefString GetScriptNameOrSourceURL() = 0;
    virtual CefString GetFunctionName() = 0;
    virtual int GetLineNumber() = 0;
    virtual int GetColumn() = 0;
    virtual bool IsEval() = 0;
    virtual bool IsConstructor() = 0;
};

// Registers script code run in every new context; "native function NAME();"
// declarations in it are served by handler. Call from OnWebKitInitialized.
CEF_EXPORT bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                                     CefRefPtr<CefV8Handler> handler);

// ---------------------------------------------------------------------------
// Document model
class CefDOMDocument;
class CefDOMEventListener;

class CefDOMVisitor : public virtual CefBase
{
public:
    // The document is valid only during this call.
    virtual void Visit(CefRefPtr<CefDOMDocument> document) = 0;
};

// Snapshot access to a page for the length of one CefDOMVisitor::Visit call. Copy out the strings
// and numbers that are needed; neither the document nor its nodes may be kept for later.
class CefDOMDocument : public virtual CefBase
{
public:
    typedef cef_dom_document_type_t Type;
    virtual Type GetType() = 0;
    // Yields the root node of the tree, from which GetFirstChild and GetNextSibling reach the
    // rest. CefDOMNode has a method of the same name that goes the other way and returns the
    // CefDOMDocument.
    virtual CefRefPtr<CefDOMNode> GetDocument() = 0;
    virtual CefRefPtr<CefDOMNode> GetBody() = 0;
    virtual CefRefPtr<CefDOMNode> GetHead() = 0;
    virtual CefString GetTitle() = 0;
    virtual CefRefPtr<CefDOMNode> GetElementById(const CefString& id) = 0;
    virtual CefRefPtr<CefDOMNode> GetFocusedNode() = 0;
    // Check this before the selection getters below. Start and end each consist of a node plus an
    // offset in that node, and the two nodes can differ.
    virtual bool HasSelection() = 0;
    virtual CefRefPtr<CefDOMNode> GetSelectionStartNode() = 0;
    virtual int GetSelectionStartOffset() = 0;
    virtual CefRefPtr<CefDOMNode> GetSelectionEndNode() = 0;
    virtual int GetSelectionEndOffset() = 0;
    virtual CefString GetSelectionAsMarkup() = 0;
    virtual CefString GetSelectionAsText() = 0;
    virtual CefString GetBaseURL() = 0;
    // Resolves against the document's base: with a base path of /a/b.html, the partial c.png
    // becomes /a/c.png.
    virtual CefString GetCompleteURL(const CefString& partialURL) = 0;
};

// One node of the tree. To walk the children, start at GetFirstChild() and follow GetNextSibling()
// until it returns null; the element methods make sense only where IsElement() is true.
class CefDOMNode : public virtual CefBase
{
public:
    // Holds one value per attribute name, sorted by CefString's operator<, so iteration does not
    // follow the order in the markup.
    typedef std::map<CefString, CefString> AttributeMap;
    typedef cef_dom_node_type_t Type;
    virtual Type GetType() = 0;
    virtual bool IsText() = 0;
    virtual bool IsElement() = 0;
    virtual bool IsEditable() = 0;
    virtual bool IsFormControlElement() = 0;
    virtual CefString GetFormControlElementType() = 0;
    virtual bool IsSame(CefRefPtr<CefDOMNode> that) = 0;
    virtual CefString GetName() = 0;
    virtual CefString GetValue() = 0;
    virtual bool SetValue(const CefString& value) = 0;
    virtual CefString GetAsMarkup() = 0;
    virtual CefRefPtr<CefDOMDocument> GetDocument() = 0;
    virtual CefRefPtr<CefDOMNode> GetParent() = 0;
    virtual CefRefPtr<CefDOMNode> GetPreviousSibling() = 0;
    virtual CefRefPtr<CefDOMNode> GetNextSibling() = 0;
    virtual bool HasChildren() = 0;
    virtual CefRefPtr<CefDOMNode> GetFirstChild() = 0;
    virtual CefRefPtr<CefDOMNode> GetLastChild() = 0;
    // With useCapture the listener runs while the event travels down to the target, otherwise
    // while it bubbles back up; CefDOMEvent::GetPhase reports which.
    virtual void AddEventListener(const CefString& eventType, CefRefPtr<CefDOMEventListener> listener,
                                  bool useCapture) = 0;
    virtual CefString GetElementTagName() = 0;
    virtual bool HasElementAttributes() = 0;
    virtual bool HasElementAttribute(const CefString& attrName) = 0;
    // An attribute can be present with an empty value, so use HasElementAttribute to tell that
    // case from a missing one.
    virtual CefString GetElementAttribute(const CefString& attrName) = 0;
    virtual void GetElementAttributes(AttributeMap& attrMap) = 0;
    virtual bool SetElementAttribute(const CefString& attrName, const CefString& value) = 0;
    virtual CefString GetElementInnerText() = 0;
};

class CefDOMEvent : public virtual CefBase
{
public:
    typedef cef_dom_event_category_t Category;
    typedef cef_dom_event_phase_t Phase;
    virtual CefString GetType() = 0;
    virtual Category GetCategory() = 0;
    virtual Phase GetPhase() = 0;
    virtual bool CanBubble() = 0;
    virtual bool CanCancel() = 0;
    virtual CefRefPtr<CefDOMDocument> GetDocument() = 0;
    virtual CefRefPtr<CefDOMNode> GetTarget() = 0;
    // The node whose listener is running now, while GetTarget is the node where the event arose.
    // For a click on a link inside a div that has the listener, the target is the link and the
    // current target is the div.
    virtual CefRefPtr<CefDOMNode> GetCurrentTarget() = 0;
};

class CefDOMEventListener : public virtual CefBase
{
public:
    virtual void HandleEvent(CefRefPtr<CefDOMEvent> event) = 0;
};
