// Typed values and process messages, and their codec for the pipe.
#include "Internal.h"

namespace {

// One value with its type; type says which of the other fields holds it, and a fresh Slot is a
// null value. The last three fields are handles, so copying a Slot shares the objects behind them;
// CopySlot makes separate ones.
struct Slot {
    CefValueType type = VTYPE_NULL;
    bool b = false;
    int i = 0;
    double d = 0;
    CefString s;
    CefRefPtr<CefBinaryValue> bin;
    CefRefPtr<CefDictionaryValue> dict;
    CefRefPtr<CefListValue> list;
};

class BinaryValueImpl : public CefBinaryValue
{
public:
    // Takes its own copy of the bytes, so the caller's buffer may go afterwards. Nothing changes
    // them later.
    BinaryValueImpl(const void* p, size_t n) : data_((const char*)p, n) {}
    bool IsValid() override { return true; }
    bool IsOwned() override { return false; }
    CefRefPtr<CefBinaryValue> Copy() override { return new BinaryValueImpl(data_.data(), data_.size()); }
    size_t GetSize() override { return data_.size(); }
    size_t GetData(void* buffer, size_t size, size_t offset) override
    {
        // The offset is tested first, as the subtraction below would wrap for one past the end.
        // With 10 bytes, offset 8 and size 5, two bytes are copied and 2 is returned.
        if (!buffer || offset >= data_.size()) return 0;
        size_t n = std::min(size, data_.size() - offset);
        memcpy(buffer, data_.data() + offset, n);
        return n;
    }
    const std::string& bytes() const { return data_; }
private:
    std::string data_;
    IMPLEMENT_REFCOUNTING(BinaryValueImpl);
};

class ListValueImpl;
class DictionaryValueImpl;
// Declared ahead because CopySlot needs them while the containers they copy, which use CopySlot in
// turn, come further down.
CefRefPtr<CefListValue> CopyList(CefRefPtr<CefListValue> l);
CefRefPtr<CefDictionaryValue> CopyDict(CefRefPtr<CefDictionaryValue> d);

// Copies the plain fields first, then replaces each handle with a copy of its object. Without that
// second step, a change to a nested list in the copy would show in the source as well.
Slot CopySlot(const Slot& s)
{
    Slot c = s;
    if (s.bin.get()) c.bin = s.bin->Copy();
    if (s.dict.get()) c.dict = CopyDict(s.dict);
    if (s.list.get()) c.list = CopyList(s.list);
    return c;
}

// A map from key to Slot. Every setter ends in Put, which with Clear and Remove is where readOnly
// is enforced. Getters go through Find and answer a missing key or another type with a zero, empty
// or null result; GetType tells these apart from a real zero, with VTYPE_INVALID for a missing
// key.
class DictionaryValueImpl : public CefDictionaryValue
{
public:
    bool readOnly = false;
    std::map<CefString, Slot> map;

    bool IsValid() override { return true; }
    bool IsOwned() override { return false; }
    bool IsReadOnly() override { return readOnly; }
    CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override
    {
        // The copy starts writable even when this dictionary is read-only.
        CefRefPtr<DictionaryValueImpl> c = new DictionaryValueImpl();
        for (auto& kv : map) {
            if (exclude_empty_children &&
                ((kv.second.type == VTYPE_LIST && kv.second.list->GetSize() == 0) ||
                 (kv.second.type == VTYPE_DICTIONARY && kv.second.dict->GetSize() == 0)))
                continue;
            c->map[kv.first] = CopySlot(kv.second);
        }
        return c.get();
    }
    size_t GetSize() override { return map.size(); }
    bool Clear() override { if (readOnly) return false; map.clear(); return true; }
    bool HasKey(const CefString& key) override { return map.count(key) != 0; }
    // Appends in the order of the map and doesn't empty the vector first, so keys already in it
    // stay.
    bool GetKeys(KeyList& keys) override { for (auto& kv : map) keys.push_back(kv.first); return true; }
    bool Remove(const CefString& key) override { return !readOnly && map.erase(key) != 0; }
    // The pointer is into the map: it holds until its entry is removed or the map is cleared, and
    // is null for an unknown key.
    const Slot* Find(const CefString& key) { auto it = map.find(key); return it == map.end() ? nullptr : &it->second; }
    CefValueType GetType(const CefString& key) override { const Slot* s = Find(key); return s ? s->type : VTYPE_INVALID; }
    bool GetBool(const CefString& key) override { const Slot* s = Find(key); return s && s->type == VTYPE_BOOL && s->b; }
    int GetInt(const CefString& key) override { const Slot* s = Find(key); return s && s->type == VTYPE_INT ? s->i : 0; }
    double GetDouble(const CefString& key) override
    {
        const Slot* s = Find(key);
        if (!s) return 0;
        // An integer is widened when a double is asked for, but GetInt doesn't go the other way: a
        // stored 2.5 reads as 0 there.
        return s->type == VTYPE_DOUBLE ? s->d : s->type == VTYPE_INT ? s->i : 0;
    }
    CefString GetString(const CefString& key) override { const Slot* s = Find(key); return s && s->type == VTYPE_STRING ? s->s : CefString(); }
    // Needs no test of the type, because each setter fills a fresh Slot and bin stays null for
    // other types. The same holds for the two getters below. They hand out the stored handle, so
    // changes made through it reach the child kept here.
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override { const Slot* s = Find(key); return s ? s->bin : nullptr; }
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override { const Slot* s = Find(key); return s ? s->dict : nullptr; }
    CefRefPtr<CefListValue> GetList(const CefString& key) override { const Slot* s = Find(key); return s ? s->list : nullptr; }
    // Replaces the whole Slot, so nothing of an earlier value of another type remains under the
    // key.
    bool Put(const CefString& key, Slot s) { if (readOnly) return false; map[key] = std::move(s); return true; }
    bool SetNull(const CefString& key) override { return Put(key, Slot()); }
    bool SetBool(const CefString& key, bool v) override { Slot s; s.type = VTYPE_BOOL; s.b = v; return Put(key, s); }
    bool SetInt(const CefString& key, int v) override { Slot s; s.type = VTYPE_INT; s.i = v; return Put(key, s); }
    bool SetDouble(const CefString& key, double v) override { Slot s; s.type = VTYPE_DOUBLE; s.d = v; return Put(key, s); }
    bool SetString(const CefString& key, const CefString& v) override { Slot s; s.type = VTYPE_STRING; s.s = v; return Put(key, s); }
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> v) override
    {
        // Null is refused so that a slot of this type always has an object behind it; Copy and
        // WriteSlot follow the handle without asking.
        if (!v.get()) return false;
        Slot s; s.type = VTYPE_BINARY; s.bin = v; return Put(key, s);
    }
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> v) override
    {
        if (!v.get()) return false;
        Slot s; s.type = VTYPE_DICTIONARY; s.dict = v; return Put(key, s);
    }
    bool SetList(const CefString& key, CefRefPtr<CefListValue> v) override
    {
        if (!v.get()) return false;
        Slot s; s.type = VTYPE_LIST; s.list = v; return Put(key, s);
    }
    IMPLEMENT_REFCOUNTING(DictionaryValueImpl);
};

// The indexed counterpart of the dictionary: At plays the part of Find, Put is again the one way
// in for the setters, and values keep the same rules for missing items and other types.
class ListValueImpl : public CefListValue
{
public:
    bool readOnly = false;
    std::vector<Slot> items;

    bool IsValid() override { return true; }
    bool IsOwned() override { return false; }
    bool IsReadOnly() override { return readOnly; }
    CefRefPtr<CefListValue> Copy() override
    {
        // As with dictionaries, the copy is writable and its children are its own.
        CefRefPtr<ListValueImpl> c = new ListValueImpl();
        for (auto& s : items) c->items.push_back(CopySlot(s));
        return c.get();
    }
    // Growing adds null items at the end; shrinking drops the items past the new size.
    bool SetSize(size_t size) override { if (readOnly) return false; items.resize(size); return true; }
    size_t GetSize() override { return items.size(); }
    bool Clear() override { if (readOnly) return false; items.clear(); return true; }
    bool Remove(int index) override
    {
        // The negative test must come before the cast, which would turn -1 into a huge index.
        // After a removal the later items move down by one.
        if (readOnly || index < 0 || (size_t)index >= items.size()) return false;
        items.erase(items.begin() + index);
        return true;
    }
    // Unlike a map entry, an item can move: the pointer is void once the list grows or loses an
    // item, so it is used at once and not kept.
    const Slot* At(int index) { return index >= 0 && (size_t)index < items.size() ? &items[index] : nullptr; }
    CefValueType GetType(int index) override { const Slot* s = At(index); return s ? s->type : VTYPE_INVALID; }
    bool GetBool(int index) override { const Slot* s = At(index); return s && s->type == VTYPE_BOOL && s->b; }
    int GetInt(int index) override { const Slot* s = At(index); return s && s->type == VTYPE_INT ? s->i : 0; }
    double GetDouble(int index) override
    {
        const Slot* s = At(index);
        if (!s) return 0;
        return s->type == VTYPE_DOUBLE ? s->d : s->type == VTYPE_INT ? s->i : 0;
    }
    CefString GetString(int index) override { const Slot* s = At(index); return s && s->type == VTYPE_STRING ? s->s : CefString(); }
    CefRefPtr<CefBinaryValue> GetBinary(int index) override { const Slot* s = At(index); return s ? s->bin : nullptr; }
    CefRefPtr<CefDictionaryValue> GetDictionary(int index) override { const Slot* s = At(index); return s ? s->dict : nullptr; }
    CefRefPtr<CefListValue> GetList(int index) override { const Slot* s = At(index); return s ? s->list : nullptr; }
    // Setting past the end grows the list, as the engine's lists do.
    bool Put(int index, Slot s)
    {
        if (readOnly || index < 0) return false;
        // Setting index 4 in a list of 2 makes its size 5, with items 2 and 3 null.
        if ((size_t)index >= items.size()) items.resize(index + 1);
        items[index] = std::move(s);
        return true;
    }
    bool SetNull(int index) override { return Put(index, Slot()); }
    bool SetBool(int index, bool v) override { Slot s; s.type = VTYPE_BOOL; s.b = v; return Put(index, s); }
    bool SetInt(int index, int v) override { Slot s; s.type = VTYPE_INT; s.i = v; return Put(index, s); }
    bool SetDouble(int index, double v) override { Slot s; s.type = VTYPE_DOUBLE; s.d = v; return Put(index, s); }
    bool SetString(int index, const CefString& v) override { Slot s; s.type = VTYPE_STRING; s.s = v; return Put(index, s); }
    bool SetBinary(int index, CefRefPtr<CefBinaryValue> v) override
    {
        if (!v.get()) return false;
        Slot s; s.type = VTYPE_BINARY; s.bin = v; return Put(index, s);
    }
    bool SetDictionary(int index, CefRefPtr<CefDictionaryValue> v) override
    {
        if (!v.get()) return false;
        Slot s; s.type = VTYPE_DICTIONARY; s.dict = v; return Put(index, s);
    }
    bool SetList(int index, CefRefPtr<CefListValue> v) override
    {
        if (!v.get()) return false;
        Slot s; s.type = VTYPE_LIST; s.list = v; return Put(index, s);
    }
    IMPLEMENT_REFCOUNTING(ListValueImpl);
};

// Null stays null in both helpers, so a caller needn't test the handle first.
CefRefPtr<CefListValue> CopyList(CefRefPtr<CefListValue> l) { return l.get() ? l->Copy() : nullptr; }
CefRefPtr<CefDictionaryValue> CopyDict(CefRefPtr<CefDictionaryValue> d) { return d.get() ? d->Copy(false) : nullptr; }

// A name and a list of arguments. The message has no read-only state of its own but reports that
// of the list, and args_ must not be null, as IsReadOnly and Copy use it directly.
class ProcessMessageImpl : public CefProcessMessage
{
public:
    ProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args) : name_(name), args_(args) {}
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return args_->IsReadOnly(); }
    // The arguments are copied too, so the new message can be changed apart from this one, even if
    // this one is read-only.
    CefRefPtr<CefProcessMessage> Copy() override { return new ProcessMessageImpl(name_, args_->Copy()); }
    CefString GetName() override { return name_; }
    // Hands out the message's own list: what a caller sets in it becomes part of the message.
    CefRefPtr<CefListValue> GetArgumentList() override { return args_; }
private:
    CefString name_;
    CefRefPtr<CefListValue> args_;
    IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

// Declared ahead because values and containers write each other in turn.
void WriteSlot(cefimpl::ByteWriter& w, CefValueType type, bool b, int i, double d, const CefString& s,
               CefRefPtr<CefBinaryValue> bin, CefRefPtr<CefDictionaryValue> dict, CefRefPtr<CefListValue> list);

// Writes the count, then each key followed by its value; ReadDict reads in the same order, so the
// two must change together. A dictionary with one integer 5 gives the count 1, the key, the type
// byte and the 5.
void WriteDict(cefimpl::ByteWriter& w, CefRefPtr<CefDictionaryValue> dict)
{
    CefDictionaryValue::KeyList keys;
    dict->GetKeys(keys);
    w.U32((uint32_t)keys.size());
    for (auto& k : keys) {
        w.WStr(k);
        // All getters are called whatever the type; those that don't match give defaults, and
        // WriteSlot uses only the one the type picks.
        WriteSlot(w, dict->GetType(k), dict->GetBool(k), dict->GetInt(k), dict->GetDouble(k), dict->GetString(k),
                  dict->GetBinary(k), dict->GetDictionary(k), dict->GetList(k));
    }
}

void WriteSlot(cefimpl::ByteWriter& w, CefValueType type, bool b, int i, double d, const CefString& s,
               CefRefPtr<CefBinaryValue> bin, CefRefPtr<CefDictionaryValue> dict, CefRefPtr<CefListValue> list)
{
    // The type goes first because ReadSlot picks the form of the payload by it. A null value is
    // this byte alone.
    w.U8((uint8_t)type);
    switch (type) {
    case VTYPE_BOOL: w.U8(b ? 1 : 0); break;
    case VTYPE_INT: w.I32(i); break;
    case VTYPE_DOUBLE: w.F64(d); break;
    case VTYPE_STRING: w.WStr(s); break;
    case VTYPE_BINARY: {
        std::string bytes(bin->GetSize(), '\0');
        // An empty value has no first byte to write to, so only its zero length goes out.
        if (!bytes.empty()) bin->GetData(&bytes[0], bytes.size(), 0);
        w.Str(bytes);
        break;
    }
    case VTYPE_DICTIONARY: WriteDict(w, dict); break;
    case VTYPE_LIST: cefimpl::WriteList(w, list); break;
    default: break;
    }
}

// Reads one value into a setter; false on bad input.
template <class Put>
bool ReadSlot(cefimpl::ByteReader& r, int depth, Put put);

// Null means failure; an empty dictionary is a real object. One bad entry rejects the whole, and
// what was read so far is dropped. The depth limit bounds the recursion through ReadSlot, which
// input could otherwise drive until the stack runs out.
CefRefPtr<CefDictionaryValue> ReadDict(cefimpl::ByteReader& r, int depth)
{
    if (depth > cefimpl::kMaxValueDepth) return nullptr;
    uint32_t n = r.U32();
    // A count of 1,000,000 with 20 bytes left is refused here, before any entry is read.
    if (!r.ok() || n > r.left()) return nullptr;   // every entry takes at least one byte
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    for (uint32_t k = 0; k < n; ++k) {
        CefString key = r.WStr();
        if (!r.ok()) return nullptr;
        // The lambda stores what ReadSlot has read under this key. If a key comes twice, the later
        // value replaces the earlier.
        bool ok = ReadSlot(r, depth, [&](CefValueType t, bool b, int i, double d, const CefString& s,
                                         CefRefPtr<CefBinaryValue> bin, CefRefPtr<CefDictionaryValue> dv,
                                         CefRefPtr<CefListValue> lv) {
            switch (t) {
            case VTYPE_BOOL: dict->SetBool(key, b); break;
            case VTYPE_INT: dict->SetInt(key, i); break;
            case VTYPE_DOUBLE: dict->SetDouble(key, d); break;
            case VTYPE_STRING: dict->SetString(key, s); break;
            case VTYPE_BINARY: dict->SetBinary(key, bin); break;
            case VTYPE_DICTIONARY: dict->SetDictionary(key, dv); break;
            case VTYPE_LIST: dict->SetList(key, lv); break;
            default: dict->SetNull(key); break;
            }
        });
        if (!ok) return nullptr;
    }
    return dict;
}

// Reads the type byte, then the payload WriteSlot writes for it. The reader is checked after each
// read and put is called only once the value is complete, so a cut-off value is never stored.
// Arguments of put that don't belong to the type get defaults.
template <class Put>
bool ReadSlot(cefimpl::ByteReader& r, int depth, Put put)
{
    uint8_t t = r.U8();
    if (!r.ok()) return false;
    switch (t) {
    case VTYPE_NULL: put(VTYPE_NULL, false, 0, 0, CefString(), nullptr, nullptr, nullptr); return true;
    case VTYPE_BOOL: { bool b = r.U8() != 0; if (!r.ok()) return false; put(VTYPE_BOOL, b, 0, 0, CefString(), nullptr, nullptr, nullptr); return true; }
    case VTYPE_INT: { int i = r.I32(); if (!r.ok()) return false; put(VTYPE_INT, false, i, 0, CefString(), nullptr, nullptr, nullptr); return true; }
    case VTYPE_DOUBLE: { double d = r.F64(); if (!r.ok()) return false; put(VTYPE_DOUBLE, false, 0, d, CefString(), nullptr, nullptr, nullptr); return true; }
    case VTYPE_STRING: { CefString s = r.WStr(); if (!r.ok()) return false; put(VTYPE_STRING, false, 0, 0, s, nullptr, nullptr, nullptr); return true; }
    case VTYPE_BINARY: {
        std::string bytes = r.Str();
        if (!r.ok()) return false;
        put(VTYPE_BINARY, false, 0, 0, CefString(), CefBinaryValue::Create(bytes.data(), bytes.size()), nullptr, nullptr);
        return true;
    }
    case VTYPE_DICTIONARY: {
        // Each container is one level deeper than the one holding it. A container at exactly
        // kMaxValueDepth is still read; one inside it fails the whole decoding.
        CefRefPtr<CefDictionaryValue> d = ReadDict(r, depth + 1);
        if (!d.get()) return false;
        put(VTYPE_DICTIONARY, false, 0, 0, CefString(), nullptr, d, nullptr);
        return true;
    }
    case VTYPE_LIST: {
        CefRefPtr<CefListValue> l = cefimpl::ReadList(r, depth + 1);
        if (!l.get()) return false;
        put(VTYPE_LIST, false, 0, 0, CefString(), nullptr, nullptr, l);
        return true;
    }
    // With an unknown type the length of its payload is unknown too, so nothing after it could be
    // read in step.
    default: return false;
    }
}

}  // namespace

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size)
{
    // A null pointer is fine for an empty value, but with a size it would make the constructor
    // read from null.
    if (!data && data_size) return nullptr;
    return new BinaryValueImpl(data, data_size);
}
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new DictionaryValueImpl(); }
CefRefPtr<CefListValue> CefListValue::Create() { return new ListValueImpl(); }
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name)
{
    // Starts with an empty list of its own, which the caller fills through GetArgumentList.
    return new ProcessMessageImpl(name, CefListValue::Create());
}

namespace cefimpl {

// Keeps the given list itself, not a copy, so later changes to it show in the message. The list
// must not be null.
CefRefPtr<CefProcessMessage> MakeMessage(const CefString& name, CefRefPtr<CefListValue> args)
{
    return new ProcessMessageImpl(name, args);
}

// The same layout as WriteDict without the keys. A null list is written as a count of 0 and so
// comes back from ReadList as an empty list, not as null.
void WriteList(ByteWriter& w, CefRefPtr<CefListValue> list)
{
    size_t n = list.get() ? list->GetSize() : 0;
    w.U32((uint32_t)n);
    for (size_t k = 0; k < n; ++k) {
        int i = (int)k;
        WriteSlot(w, list->GetType(i), list->GetBool(i), list->GetInt(i), list->GetDouble(i), list->GetString(i),
                  list->GetBinary(i), list->GetDictionary(i), list->GetList(i));
    }
}

// The counterpart of WriteList, with the same limits and the same meaning of null as ReadDict;
// depth is the level of this list.
CefRefPtr<CefListValue> ReadList(ByteReader& r, int depth)
{
    if (depth > kMaxValueDepth) return nullptr;
    uint32_t n = r.U32();
    if (!r.ok() || n > r.left()) return nullptr;   // every item takes at least one byte
    CefRefPtr<CefListValue> list = CefListValue::Create();
    // Makes room for all items at once, which is why the count had to be checked against the bytes
    // left first. Each setter below then fills an existing item.
    list->SetSize(n);
    for (uint32_t k = 0; k < n; ++k) {
        int idx = (int)k;
        bool ok = ReadSlot(r, depth, [&](CefValueType t, bool b, int i, double d, const CefString& s,
                                         CefRefPtr<CefBinaryValue> bin, CefRefPtr<CefDictionaryValue> dv,
                                         CefRefPtr<CefListValue> lv) {
            switch (t) {
            case VTYPE_BOOL: list->SetBool(idx, b); break;
            case VTYPE_INT: list->SetInt(idx, i); break;
            case VTYPE_DOUBLE: list->SetDouble(idx, d); break;
            case VTYPE_STRING: list->SetString(idx, s); break;
            case VTYPE_BINARY: list->SetBinary(idx, bin); break;
            case VTYPE_DICTIONARY: list->SetDictionary(idx, dv); break;
            case VTYPE_LIST: list->SetList(idx, lv); break;
            default: list->SetNull(idx); break;
            }
        });
        if (!ok) return nullptr;
    }
    return list;
}

// Marks the list and, through nested lists, the lists and dictionaries they hold. The flag sits on
// the shared object, so everyone else holding the same list finds it read-only as well; a Copy is
// writable again.
void SetReadOnly(CefRefPtr<CefListValue> list)
{
    // The cast relies on every CefListValue being a ListValueImpl, as those from
    // CefListValue::Create are. Another class behind the interface would break it.
    ListValueImpl* l = static_cast<ListValueImpl*>(list.get());
    if (!l) return;
    l->readOnly = true;
    for (auto& s : l->items) {
        if (s.list.get()) SetReadOnly(s.list);
        if (s.dict.get()) static_cast<DictionaryValueImpl*>(s.dict.get())->readOnly = true;
    }
}

}  // namespace cefimpl
