// UTF-8 decoding of reply texts for the gSOAP runtime copy of each service
// DLL (see PatchSoapRuntime.cmake), by the rule the rest of the client reads
// UTF-8 with (common/CodePageText.h): a broken character gives one U+FFFD for
// each maximal subpart, and the byte that ends it is read again on its own.
// The runtime's own decoder took the bytes after a lead as its continuation
// unchecked, so a text ending in a cut character swallowed the '<' of its end
// tag and lost the whole reply; and it read foreign bytes as Latin-1.
// References: XML's five named ones and numeric ones. A reference ends at
// the first character that cannot belong to it; a '&' that begins none (a
// server writing "AT&T", "&#65Hello;") is a '&' of the text, and what
// followed it is read as text, so no reference reads past markup or blanks.
#pragma once

struct soap;

#ifdef __cplusplus
extern "C" {
#endif

// The character whose first byte, lead (0x80 to 0xFF), the runtime has just
// read; its further bytes come from the context's input.
int gps_soap_utf8_rest(struct soap* soap, int lead);

// The character of the reference whose '&' the runtime has just read; its
// further characters come from the context's input. A '&' that begins no
// complete reference gives '&' and leaves what was read after it in the
// context (gps_ref_back) to be read again as text.
int gps_soap_ref(struct soap* soap);

// The next character of what a broken reference took (gps_ref_pos is
// below gps_ref_len).
int gps_soap_ref_next(struct soap* soap);

// The character of a numeric character reference, ref being its text after
// "&#" up to the ';'; U+FFFD when that is no character.
int gps_soap_char_ref(const char* ref);

#ifdef __cplusplus
}
#endif
