#include "transport/FrameCodec.h"

#include <cstdlib>
#include <cstring>

int EscapeFrameByte(unsigned char* dest, unsigned char byte, unsigned char& check)
{
    check ^= byte;
    if (byte == FRAME_DELIMITER || byte == FRAME_ESCAPE) {
        dest[0] = FRAME_ESCAPE;
        dest[1] = (unsigned char)(byte ^ FRAME_ESCAPE_XOR);
        return 2;
    }
    dest[0] = byte;
    return 1;
}

bool CheckFrame(unsigned char* frame, int& length)
{
    if (!frame || length < 3 || frame[0] != FRAME_DELIMITER || frame[length - 1] != FRAME_DELIMITER)
        return false;
    const int last = length - 1;  // the closing delimiter
    int r = 1, w = 1;
    unsigned char sum = 0;
    while (r < last) {
        unsigned char b = frame[r];
        if (b == FRAME_DELIMITER) break;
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
    memset(m_pData, 0, m_nCapacity);
    unsigned char* p = m_pData;
    int pos = 0;
    p[pos++] = FRAME_DELIMITER;
    unsigned char check = 0;
    const int lengthField = length + FRAME_LENGTH_OVERHEAD;
    const unsigned char header[FRAME_HEADER_SIZE] = {
        (unsigned char)(lengthField & 0xFF), (unsigned char)((lengthField >> 8) & 0xFF),
        (unsigned char)(command & 0xFF),     (unsigned char)((command >> 8) & 0xFF),
        (unsigned char)(subCode & 0xFF),     (unsigned char)((subCode >> 8) & 0xFF)};
    for (int i = 0; i < FRAME_HEADER_SIZE; ++i) pos += EscapeFrameByte(p + pos, header[i], check);
    const unsigned char* src = (const unsigned char*)payload;
    for (int i = 0; i < length; ++i) pos += EscapeFrameByte(p + pos, src[i], check);
    const unsigned char finalCheck = check;
    pos += EscapeFrameByte(p + pos, finalCheck, check);
    p[pos++] = FRAME_DELIMITER;
    m_nLength = pos;
    return pos;
}
