/*
 * Decodes the raw bytes of a GPS record into values for the page, and a hex text into terminal id
 * bytes. ParseExtensionItems fills the item record, which ConvertTemperatures then reads to choose
 * between item 163 and the pack's raw bytes. The functions share no state; lengths inside the data
 * are checked against the block before the bytes they cover are read.
 */
#include "VehicleJsonCore.h"

#include <cstring>

namespace vantrel {

namespace {
unsigned BE16(const unsigned char* p) { return (unsigned)p[0] << 8 | p[1]; }
unsigned BE32(const unsigned char* p) { return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3]; }
}  // namespace

// The output is cleared before the other checks, so every early return leaves zeros. If an item
// type occurs twice, the later one wins.
int ParseExtensionItems(const unsigned char* block, size_t blockSize, unsigned char gpsStatus, ExtensionItems* out)
{
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (!block || blockSize < 2 || !(gpsStatus & 0x01)) return 0;
    const unsigned announced = BE16(block);
    if (announced <= 2) return 0;
    // The announced length never takes a read past the block.
    const size_t end = 2 + (size_t)announced < blockSize ? 2 + (size_t)announced : blockSize;
    // An announced length of 32768 or more turns negative in this short, so no item is read
    // although the result is still 1.
    short remaining = (short)announced;
    size_t pos = 2;
    for (int items = 0; items < 255 && remaining > 0 && pos < end; ++items)
    {
        // A length byte of 0 is a one-byte item without a type: it is stepped over and still
        // counts towards the 255 items.
        const unsigned n = block[pos];
        if (pos + 1 + n > end) break;   // an item cut by the block's end is not read
        const unsigned char* item = block + pos + 1;
        if (n > 0)
        {
            switch (item[0])
            {
            case 9:
                if (n == 9)
                {
                    // Six ASCII digits, lowest first, then the sign: "052100" followed by '-'
                    // gives -1250. A character that is not a digit counts as 0 but keeps its
                    // place.
                    int value = 0, scale = 1;
                    for (int i = 0; i < 6; ++i, scale *= 10)
                    {
                        unsigned char c = item[2 + i];
                        value += (c >= '0' && c <= '9' ? c - '0' : 0) * scale;
                    }
                    out->weight = item[8] == '-' ? -value : value;
                }
                break;
            case 163:
                if (n == 9)
                {
                    for (int i = 0; i < 4; ++i) out->temperature[i] = (unsigned short)BE16(item + 1 + 2 * i);
                    out->hasTemperature = true;
                }
                break;
            case 201:
                // The length includes the type byte, so 5 means four bytes of value. An item of
                // another length is skipped and the field keeps its earlier value.
                if (n == 5) out->distance = (int)BE32(item + 1);
                break;
            case 202:
                if (n == 5) out->dayDistance = (int)BE32(item + 1);
                break;
            case 203:
                if (n == 7) memcpy(out->lastStopTime, item + 1, 6);
                break;
            case 204:
                if (n == 7) memcpy(out->accTime, item + 1, 6);
                break;
            default:
                break;
            }
        }
        remaining = (short)(remaining - (short)(n + 1));
        pos += 1 + n;
    }
    return 1;
}

// Both sources end on one scale: item value 3250 gives 250, and so does raw byte 153 (high bit
// set, 25 * 10), while raw byte 25 gives -250. 0 and 65535 pass through from item 163, and raw 0
// and 255 map to the same two results.
void ConvertTemperatures(const ExtensionItems& items, const unsigned char rawBytes[4], int out[4])
{
    for (int i = 0; i < 4; ++i)
    {
        if (items.hasTemperature)
        {
            int v = items.temperature[i];
            out[i] = (v == 0 || v == 65535) ? v : v - 3000;
            continue;
        }
        unsigned char b = rawBytes[i];
        if (b == 255)
            out[i] = 65535;
        else if (b == 0)
            out[i] = 0;
        else if (b & 0x80)
            out[i] = (b & 127) * 10;
        else
            out[i] = -(int)b * 10;
    }
}

std::string Base64Encode(const unsigned char* data, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < length; i += 3)
    {
        unsigned v = (unsigned)data[i] << 16 | (unsigned)data[i + 1] << 8 | data[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over: one gives two characters and "==", two give three characters
    // and "=".
    if (i < length)
    {
        unsigned v = (unsigned)data[i] << 16 | (i + 1 < length ? (unsigned)data[i + 1] << 8 : 0);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < length ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// An announced length of 600 gives 602, cut to 500, so the last item may be incomplete. A length
// of 0 still gives the two length bytes.
size_t AffixLength(const unsigned char* block, size_t blockSize)
{
    if (!block || blockSize < 2) return 0;
    size_t n = 2 + (size_t)BE16(block);
    if (n > blockSize) n = blockSize;
    return n > AFFIX_MAX_BYTES ? AFFIX_MAX_BYTES : n;
}

// "1a2B" puts 0x2B in out[7] and 0x1A in out[6]. Short texts leave zeros in front, and of more
// than 16 characters only the last 16 count. In "4-7" the dash repeats the 7, giving 0x04, 0x77.
void ParseHexTerminalId(const char* text, size_t length, unsigned char out[8])
{
    memset(out, 0, 8);
    if (!text) return;
    int last = 0;          // value of the last hex digit read in the backward scan
    int byteIndex = 7;
    bool low = true;       // the next character read fills a low half
    for (size_t k = length; k > 0 && byteIndex >= 0; --k)
    {
        char c = text[k - 1];
        if (c >= '0' && c <= '9') last = c - '0';
        else if (c >= 'a' && c <= 'f') last = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') last = c - 'A' + 10;
        // The low half must come first: it assigns the whole byte, then the high half is merged in
        // and the index moves on.
        if (low)
            out[byteIndex] = (unsigned char)last;
        else
            out[byteIndex--] |= (unsigned char)(last << 4);
        low = !low;
    }
}

}  // namespace vantrel
