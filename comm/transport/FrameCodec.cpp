#include "transport/FrameCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// True when one of the eight bytes is 0xAA or 0xAB: exactly those bytes have
// no bit set above bit 0 once XORed with 0xAA (then the zero-byte test).
inline bool HasSpecial2(uint32_t a, uint32_t b)
{
    const uint32_t va = (a ^ 0xAAAAAAAAu) & 0xFEFEFEFEu;
    const uint32_t vb = (b ^ 0xAAAAAAAAu) & 0xFEFEFEFEu;
    return (((va - 0x01010101u) & ~va) | ((vb - 0x01010101u) & ~vb)) & 0x80808080u;
}

inline unsigned char Fold(uint32_t acc)
{
    acc ^= acc >> 16;
    acc ^= acc >> 8;
    return (unsigned char)acc;
}

inline bool NeedsEscape(unsigned char b) { return b == FRAME_DELIMITER || b == FRAME_ESCAPE; }

inline int Escape(unsigned char* dest, unsigned char byte, unsigned char& check)
{
    check ^= byte;
    if (NeedsEscape(byte)) {
        dest[0] = FRAME_ESCAPE;
        dest[1] = (unsigned char)(byte ^ FRAME_ESCAPE_XOR);
        return 2;
    }
    dest[0] = byte;
    return 1;
}

}  // namespace

int EscapeFrameByte(unsigned char* dest, unsigned char byte, unsigned char& check)
{
    return Escape(dest, byte, check);
}

bool CheckFrame(unsigned char* frame, int& length)
{
    if (!frame || length < 3 || frame[0] != FRAME_DELIMITER || frame[length - 1] != FRAME_DELIMITER)
        return false;
    const int last = length - 1;  // the closing delimiter
    int r = 1, w = 1;
    unsigned char sum = 0;
    uint32_t acc = 0;
    while (r < last) {
        while (r + 8 <= last) {
            uint32_t a, b;
            memcpy(&a, frame + r, 4);
            memcpy(&b, frame + r + 4, 4);
            if (HasSpecial2(a, b)) break;
            memcpy(frame + w, &a, 4);
            memcpy(frame + w + 4, &b, 4);
            acc ^= a ^ b;
            r += 8;
            w += 8;
        }
        // A window with an escape or a delimiter goes byte by byte.
        const int end = r + 8 < last ? r + 8 : last;
        bool stop = false;
        while (r < end) {
            unsigned char b = frame[r];
            if (b == FRAME_DELIMITER) {
                stop = true;
                break;
            }
            if (b == FRAME_ESCAPE) {
                // The escaped byte must be in the body: never take a delimiter as one.
                if (r + 1 >= last || frame[r + 1] == FRAME_DELIMITER) return false;
                b = (unsigned char)(frame[r + 1] ^ FRAME_ESCAPE_XOR);
                r += 2;
            } else {
                ++r;
            }
            frame[w++] = b;
            sum ^= b;
        }
        if (stop) break;
    }
    sum ^= Fold(acc);
    frame[w] = FRAME_DELIMITER;
    length = w + 1;
    return sum == 0;
}

bool CheckFrameLength(const unsigned char* frame, int length)
{
    if (!frame || length < FRAME_MIN_UNESCAPED) return false;
    return FrameU16(frame, FRAME_OFFSET_LENGTH) == length - 2;
}

CClientPack::CClientPack() : m_pData(nullptr), m_nLength(0), m_nCapacity(0) {}

CClientPack::~CClientPack() { free(m_pData); }

int CClientPack::BuildFrame(int command, int subCode, const void* payload, int length)
{
    m_nLength = 0;
    if (length < 0 || length > FRAME_MAX_PAYLOAD || (length > 0 && !payload)) return 0;
    const int need = 2 * length + 20;
    if (m_nCapacity < need) {
        unsigned char* block = (unsigned char*)malloc(need);
        if (!block) return 0;
        free(m_pData);
        m_pData = block;
        m_nCapacity = need;
    }
    unsigned char* p = m_pData;
    int pos = 0;
    p[pos++] = FRAME_DELIMITER;
    unsigned char check = 0;
    const int lengthField = length + FRAME_LENGTH_OVERHEAD;
    const unsigned char header[FRAME_HEADER_SIZE] = {
        (unsigned char)(lengthField & 0xFF), (unsigned char)((lengthField >> 8) & 0xFF),
        (unsigned char)(command & 0xFF),     (unsigned char)((command >> 8) & 0xFF),
        (unsigned char)(subCode & 0xFF),     (unsigned char)((subCode >> 8) & 0xFF)};
    for (int i = 0; i < FRAME_HEADER_SIZE; ++i) pos += Escape(p + pos, header[i], check);
    // Eight bytes at a time while none needs escaping; copy and check in one pass.
    const unsigned char* src = (const unsigned char*)payload;
    uint32_t acc = 0;
    int i = 0;
    while (i < length) {
        while (i + 8 <= length) {
            uint32_t a, b;
            memcpy(&a, src + i, 4);
            memcpy(&b, src + i + 4, 4);
            if (HasSpecial2(a, b)) break;
            memcpy(p + pos, &a, 4);
            memcpy(p + pos + 4, &b, 4);
            acc ^= a ^ b;
            pos += 8;
            i += 8;
        }
        // A window with a byte to escape goes byte by byte.
        const int end = i + 8 < length ? i + 8 : length;
        for (; i < end; ++i) pos += Escape(p + pos, src[i], check);
    }
    check ^= Fold(acc);
    const unsigned char finalCheck = check;
    pos += Escape(p + pos, finalCheck, check);
    p[pos++] = FRAME_DELIMITER;
    // The block ends up zeroed behind the frame, as if cleared before writing.
    memset(p + pos, 0, need - pos);
    m_nLength = pos;
    return pos;
}
