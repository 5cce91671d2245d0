// The library's own small XML parser: plain functions over plain heap records
// (a tokenizer, an element parser that builds a tree of elements with their
// attributes, texts and special sections, lookups by path and attribute, and
// a writer). It works on the bytes of the text (UTF-8 for layout files) and
// needs no Windows headers, so the native fuzz build compiles it unchanged.
// The bytes come from files: nesting deeper than SMALLXML_MAX_DEPTH is refused
// instead of recursing without bound.
#pragma once

enum
{
    SMALLXML_ATTRIBUTE = 1,
    SMALLXML_ELEMENT = 2,
    SMALLXML_TEXT = 3,
    SMALLXML_SECTION = 4,
};

enum
{
    SMALLXML_OK = 0,
    SMALLXML_NO_DATA = 1,
    SMALLXML_FIRST_NOT_START = 2,
    SMALLXML_MISSING_START_NAME = 3,
    SMALLXML_MISSING_END_NAME = 4,
    SMALLXML_UNMATCHED_QUOTE = 5,
    SMALLXML_UNMATCHED_END = 6,
    SMALLXML_UNEXPECTED_TOKEN = 7,
    SMALLXML_INVALID_TAG = 8,
    SMALLXML_NO_ELEMENTS = 9,
    SMALLXML_TOO_DEEP = 10,
};

// Elements nested deeper than this end the parse with SMALLXML_TOO_DEEP.
const int SMALLXML_MAX_DEPTH = 256;

struct SmallXmlEntry
{
    int kind;    // SMALLXML_ATTRIBUTE ... SMALLXML_SECTION
    void* item;  // SmallXmlAttribute*, SmallXmlElement*, char* (text), SmallXmlSection*
};

struct SmallXmlAttribute
{
    char* name;
    char* value;   // null when the attribute has none or it is empty
};

struct SmallXmlSection
{
    const char* open;    // into the section table
    char* content;
    const char* close;   // into the section table
};

struct SmallXmlElement
{
    char* name;          // null for the unnamed root of a document
    int count;
    int capacity;
    int declaration;     // 1 when opened by "<?"
    SmallXmlEntry* entries;
    SmallXmlElement* parent;
};

struct SmallXmlError
{
    int code;
    int line;     // 1-based, of the position where parsing stopped
    int column;
};

// The unnamed root of the document's tree, or null on error (the partial tree
// is freed; err, when given, receives the code, line and column).
SmallXmlElement* SmallXmlParseDocument(const char* text, SmallXmlError* err);
void SmallXmlFree(SmallXmlElement* root);
const char* SmallXmlGetErrorText(int code);

// "a/b/c": the first child element matching each part (ASCII case folded);
// a trailing '/' is allowed; null when a part is empty or a step finds nothing.
SmallXmlElement* SmallXmlFindPath(SmallXmlElement* el, const char* path);
// The same, adding the missing children on the way.
SmallXmlElement* SmallXmlFindOrAddPath(SmallXmlElement* el, const char* path);
SmallXmlAttribute* SmallXmlFindAttribute(SmallXmlElement* el, const char* name);
SmallXmlElement* SmallXmlChildAt(SmallXmlElement* el, int index);
int SmallXmlChildCount(const SmallXmlElement* el);
// From *pos on; *pos moves past the item returned. Null at the end.
SmallXmlElement* SmallXmlNextChild(SmallXmlElement* el, int* pos);
SmallXmlAttribute* SmallXmlNextAttribute(SmallXmlElement* el, int* pos);
SmallXmlEntry* SmallXmlNextEntry(SmallXmlElement* el, int* pos);
// Appends a "<![CDATA[" section holding a copy of content.
void SmallXmlAddSection(SmallXmlElement* el, const char* content);
// The element as text (malloc'ed, NUL-terminated; the caller frees it);
// format puts elements, texts and sections on their own tab-indented lines.
char* SmallXmlWrite(const SmallXmlElement* el, int format, int* length);
