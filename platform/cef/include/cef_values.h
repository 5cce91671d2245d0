// Typed values: the argument lists of process messages and the extra
// information handed to new render processes.
#pragma once
#include "include/internal/cef_types.h"

#include <map>

// The dictionary and list types refer to each other, so both names must be known before either
// class is defined.
class CefDictionaryValue;
class CefListValue;

// An opaque block of bytes. Its contents can be read only through GetData, so a caller sizes a
// buffer with GetSize() or copies in pieces by raising data_offset.
class CefBinaryValue : public virtual CefBase
{
public:
    CEF_EXPORT static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);
    virtual bool IsValid() = 0;
    // True when the value sits inside another container, whose lifetime then bounds this one.
    // IsValid() turns false once that container is gone or has changed, so use Copy() for a value
    // that must live on.
    virtual bool IsOwned() = 0;
    virtual CefRefPtr<CefBinaryValue> Copy() = 0;
    virtual size_t GetSize() = 0;
    // Copies up to buffer_size bytes from data_offset; returns the count copied.
    virtual size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) = 0;
};

// Values stored by string key, each with its own type. GetType tells which getter fits, and
// setting an existing key replaces both its value and its type.
class CefDictionaryValue : public virtual CefBase
{
public:
    typedef std::vector<CefString> KeyList;
    CEF_EXPORT static CefRefPtr<CefDictionaryValue> Create();
    virtual bool IsValid() = 0;
    virtual bool IsOwned() = 0;
    virtual bool IsReadOnly() = 0;
    // With exclude_empty_children set, nested dictionaries and lists that hold nothing are left
    // out, so the copy can have fewer keys than the source.
    virtual CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) = 0;
    virtual size_t GetSize() = 0;
    virtual bool Clear() = 0;
    virtual bool HasKey(const CefString& key) = 0;
    virtual bool GetKeys(KeyList& keys) = 0;
    virtual bool Remove(const CefString& key) = 0;
    // Gives VTYPE_INVALID for a missing key, which differs from VTYPE_NULL for a key stored with
    // SetNull. Check it where a default such as 0 or false from a getter would be ambiguous.
    virtual CefValueType GetType(const CefString& key) = 0;
    virtual bool GetBool(const CefString& key) = 0;
    virtual int GetInt(const CefString& key) = 0;
    virtual double GetDouble(const CefString& key) = 0;
    virtual CefString GetString(const CefString& key) = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) = 0;
    virtual CefRefPtr<CefListValue> GetList(const CefString& key) = 0;
    virtual bool SetNull(const CefString& key) = 0;
    virtual bool SetBool(const CefString& key, bool value) = 0;
    virtual bool SetInt(const CefString& key, int value) = 0;
    virtual bool SetDouble(const CefString& key, double value) = 0;
    virtual bool SetString(const CefString& key, const CefString& value) = 0;
    virtual bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) = 0;
    // Nesting hands the child to this container. Fill the child first, or fetch it again with
    // GetDictionary to edit it afterwards, and do not put one child into two containers expecting
    // them to share it.
    virtual bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(const CefString& key, CefRefPtr<CefListValue> value) = 0;
};

// The same typed values addressed by a zero-based index. It carries the arguments of a
// CefProcessMessage, so sender and receiver must agree on the position and type of each entry.
class CefListValue : public virtual CefBase
{
public:
    CEF_EXPORT static CefRefPtr<CefListValue> Create();
    virtual bool IsValid() = 0;
    virtual bool IsOwned() = 0;
    virtual bool IsReadOnly() = 0;
    virtual CefRefPtr<CefListValue> Copy() = 0;
    virtual bool SetSize(size_t size) = 0;
    virtual size_t GetSize() = 0;
    virtual bool Clear() = 0;
    // Later entries move down by one, so a loop that removes several entries should run from the
    // highest index to the lowest.
    virtual bool Remove(int index) = 0;
    virtual CefValueType GetType(int index) = 0;
    virtual bool GetBool(int index) = 0;
    virtual int GetInt(int index) = 0;
    virtual double GetDouble(int index) = 0;
    virtual CefString GetString(int index) = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary(int index) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(int index) = 0;
    virtual CefRefPtr<CefListValue> GetList(int index) = 0;
    virtual bool SetNull(int index) = 0;
    virtual bool SetBool(int index, bool value) = 0;
    virtual bool SetInt(int index, int value) = 0;
    virtual bool SetDouble(int index, double value) = 0;
    virtual bool SetString(int index, const CefString& value) = 0;
    virtual bool SetBinary(int index, CefRefPtr<CefBinaryValue> value) = 0;
    virtual bool SetDictionary(int index, CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(int index, CefRefPtr<CefListValue> value) = 0;
};

// A named message with an argument list, sent between the browser process and
// a render process (CefBrowser::SendProcessMessage).
class CefProcessMessage : public virtual CefBase
{
public:
    // The name is how the receiver tells messages apart. Fill in the arguments through
    // GetArgumentList(), which returns the message's own list, before the message is sent.
    CEF_EXPORT static CefRefPtr<CefProcessMessage> Create(const CefString& name);
    virtual bool IsValid() = 0;
    // A received message may be read-only; Copy() gives one that can be altered and sent on.
    virtual bool IsReadOnly() = 0;
    virtual CefRefPtr<CefProcessMessage> Copy() = 0;
    virtual CefString GetName() = 0;
    virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
