// Built-in XSD types and their any-type wrapper classes, shared by the
// position and basic-information bindings (each DLL generates its own copy).
// Read by soapcpp2 only.

typedef char*          xsd__anyURI;
typedef char           xsd__byte;
// Decimals stay text, so a value such as 0.10 keeps its digits instead of being rounded to a
// binary fraction.
typedef char*          xsd__decimal;
typedef char*          xsd__duration;
typedef char*          xsd__ID;
typedef char*          xsd__IDREF;
typedef unsigned char  xsd__unsignedByte;

class xsd__base64Binary
{ public:
  unsigned char *__ptr;
  // Byte count of __ptr: the data is binary and may hold zero bytes, so strlen can't find its
  // length.
  int __size;
  char *id, *type, *options;
  struct soap *soap;
};

// The any-type base: the element's content kept as literal XML.
class xsd__anyType
{ public:
  _XML __item;
  struct soap *soap;
};

// Each wrapper's __item hides the base's member of the same name, so an object has both: through
// an xsd__anyType pointer, __item is the literal XML, and the typed value needs the derived type.
// Where a typedef already has the plain name, the class takes a trailing underscore, which
// soapcpp2 leaves out of the XML name.
class xsd__anyURI_ : public xsd__anyType { public: xsd__anyURI __item; };
class xsd__boolean : public xsd__anyType { public: bool __item; };
class xsd__byte_ : public xsd__anyType { public: xsd__byte __item; };
class xsd__dateTime : public xsd__anyType { public: time_t __item; };
class xsd__decimal_ : public xsd__anyType { public: xsd__decimal __item; };
class xsd__double : public xsd__anyType { public: double __item; };
class xsd__duration_ : public xsd__anyType { public: xsd__duration __item; };
class xsd__float : public xsd__anyType { public: float __item; };
class xsd__ID_ : public xsd__anyType { public: xsd__ID __item; };
class xsd__IDREF_ : public xsd__anyType { public: xsd__IDREF __item; };
class xsd__int : public xsd__anyType { public: int __item; };
class xsd__long : public xsd__anyType { public: LONG64 __item; };
class xsd__QName : public xsd__anyType { public: _QName __item; };
class xsd__short : public xsd__anyType { public: short __item; };
class xsd__string : public xsd__anyType { public: char* __item; };
class xsd__unsignedByte_ : public xsd__anyType { public: xsd__unsignedByte __item; };
class xsd__unsignedInt : public xsd__anyType { public: unsigned int __item; };
class xsd__unsignedLong : public xsd__anyType { public: ULONG64 __item; };
class xsd__unsignedShort : public xsd__anyType { public: unsigned short __item; };
class xsd__base64Binary_ : public xsd__anyType { public: xsd__base64Binary __item; };

// WCF serialization types.
typedef int   ns4__char;
typedef char* ns4__duration;
typedef char* ns4__guid;
// WCF writes a char as its number, so 'A' travels as 65 and the item is an int, not a character.
class ns4__char__ : public xsd__anyType { public: ns4__char __item; };
class ns4__duration__ : public xsd__anyType { public: ns4__duration __item; };
class ns4__guid__ : public xsd__anyType { public: ns4__guid __item; };
