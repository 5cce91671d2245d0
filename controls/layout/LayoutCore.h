// The layout file's reading and writing rules over an abstract element tree:
// numbers, the control element table, the attribute table, the numbered
// property elements, and the order in which records are written. Plain C++
// (no Windows headers) so the native fuzz build compiles it unchanged; the
// DOM reader adapts its nodes to LayoutNode and converts LayoutRecord to and
// from CTRL_INFO.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LayoutCore {

enum { kSlots = 8, kNameLen = 260, kTrackLen = 30, kFaceLen = 32, kMaxRadioItems = 8 };
enum { kTypeRadio = 7, kTypeShotItem = 10, kTypeButton = 1, kTypeRect = 2, kTypeTemplate = 99, kTypeFrame = 100 };

// A colour as the drawing context holds it: 0xAABBGGRR (COLORREF plus alpha).
const uint32_t kOpaqueBlack = 0xFF000000u;

struct Font
{
    int32_t height, width, weight;
    uint8_t underline, italic;
    wchar_t face[kFaceLen];
};

// The fields of a creation record that the layout file carries.
struct Record
{
    Record() { Init(); }
    void Init();
    bool operator==(const Record& o) const;

    int32_t type;
    uint32_t id;
    int32_t left, top, right, bottom;
    uint32_t style;
    uint8_t sync_type;
    int32_t stretch;
    wchar_t name[kNameLen];
    wchar_t images[kSlots][kNameLen];
    int32_t action, animation;
    wchar_t target[kNameLen];
    Font fonts[kSlots];
    uint32_t colors[kSlots];
    int32_t item_count, item_offset;
    int32_t text_offset_x, text_offset_y, text_enabled;
    uint32_t ex_style;
    uint32_t shadow_colors[kSlots];
    int32_t shadow_offset_x, shadow_offset_y;
    int32_t margins[4];
    int32_t font_no;
    int32_t font_indexes[kSlots];
    wchar_t track[kTrackLen];
    bool has_item_offsets;   // the caller gave an item-spacing buffer
    int32_t item_offsets[kMaxRadioItems];
};

// One node of the document, read-only.
class Node
{
public:
    virtual ~Node() {}
    virtual bool IsElement() const = 0;
    virtual std::wstring Name() const = 0;
    // True when the attribute is present (its text may be empty).
    virtual bool Attr(const wchar_t* name, std::wstring* value) const = 0;
    virtual int AttrCount() const = 0;
    virtual std::wstring AttrName(int index) const = 0;
    virtual int ChildCount() const = 0;
    virtual std::unique_ptr<Node> Child(int index) const = 0;
};

// The layout's font list: entry i is the i-th node of the list.
class NodeList
{
public:
    virtual ~NodeList() {}
    virtual int Count() const = 0;
    virtual std::unique_ptr<Node> Item(int index) const = 0;
};

// An element being written.
class WriteNode
{
public:
    virtual ~WriteNode() {}
    virtual bool SetAttr(const wchar_t* name, const std::wstring& value) = 0;
    // Null when the element cannot be created.
    virtual std::unique_ptr<WriteNode> AppendChild(const wchar_t* name) = 0;
};

// Where the reader's refusals go (one line each); may be null.
typedef void (*LogFn)(const wchar_t* line);

// Signed decimal with optional blanks and sign; no digits give 0; values
// beyond 32 bits give the nearest limit.
int32_t ParseNumber(const wchar_t* text);
std::wstring FormatNumber(int32_t value);
// ASCII letters only are folded.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b);

// The control element table: the type of an element name (0 when none) and
// the element name of a type (null when none).
int CtrlTypeOfElement(const wchar_t* name);
const wchar_t* ElementOfCtrlType(int type);

// Reads a control or page element into rec (which the caller initialised).
// 0 for a node that is no control element. Unknown attributes and element
// names that are neither controls nor property elements are logged once.
int ReadCtrl(const Node& node, const NodeList* fonts, Record* rec, LogFn log);
// Reads one font list entry (face when not empty, height, width, weight,
// underlined, italic; an absent number repeats the one before it).
void ReadFontEntry(const Node& node, Font* font);
// Depth-first search in document order below node for the element whose
// name attribute equals name (ASCII case folded); elements without a name
// are passed over with everything inside them.
std::unique_ptr<Node> FindByName(const Node& under, const wchar_t* name);

// Writes one record onto an element (attributes, ItemOffset, Action, images,
// fonts) in the file's order.
void WriteRecord(const Record& rec, WriteNode& el);
// Writes a list: a page record onto el itself, every control record as a new
// child element. False when a child element could not be created (the rest
// is not written).
bool WriteList(const std::vector<const Record*>& list, WriteNode& el);
void WriteFontEntry(const Font& font, WriteNode& el);

}  // namespace LayoutCore
