// Byte-level pieces of the vehicle GPS JSON: the extension items a page is
// shown, temperature conversion, base64 and the terminal id of a hex text.
// Plain C++ over bytes (no Windows headers) so the fuzz build compiles it.
#pragma once
#include <cstddef>
#include <string>

namespace vantrel {

enum { EXT_BLOCK_SIZE = 1024, AFFIX_MAX_BYTES = 500 };

// The extension items of one GPS record that the page reports.
struct ExtensionItems
{
    unsigned char accTime[6];       // item 204
    unsigned char lastStopTime[6];  // item 203
    int weight;                     // item 9
    int dayDistance;                // item 202
    int distance;                   // item 201
    unsigned short temperature[4];  // item 163
    bool hasTemperature;
};

// Reads the items of a raw extension block (u16 big-endian length L, then the
// items: length byte n, n bytes beginning with the type). Only items wholly
// inside both the announced length and the block are read. Returns 0 when
// there is no extension to read (status bit 0 clear, L of 2 or less), else 1.
int ParseExtensionItems(const unsigned char* block, size_t blockSize, unsigned char gpsStatus, ExtensionItems* out);

// Temperatures for the page: from item 163 when present (value - 3000 unless
// 0 or 65535), else from the pack's four raw bytes.
void ConvertTemperatures(const ExtensionItems& items, const unsigned char rawBytes[4], int out[4]);

// RFC 4648 base64 with padding.
std::string Base64Encode(const unsigned char* data, size_t length);

// Bytes of the raw block that the page receives: the length field and the
// announced items, at most 500 bytes and never past the block.
size_t AffixLength(const unsigned char* block, size_t blockSize);

// The 8-byte terminal id of a hex text, read backwards two characters a byte;
// a character that is not a hex digit repeats the last digit read before it.
void ParseHexTerminalId(const char* text, size_t length, unsigned char out[8]);

}  // namespace vantrel
