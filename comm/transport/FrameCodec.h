// Server link frame: 0xAA, escaped body (length, command, sub-code, payload,
// XOR check byte), 0xAA. Plain C++ over bytes: it also builds natively for fuzzing.
#pragma once
#include "TransportDef.h"

// Wire constants: one definition shared by the writer and the reader.
const unsigned char FRAME_DELIMITER = 0xAA;
const unsigned char FRAME_ESCAPE = 0xAB;
const unsigned char FRAME_ESCAPE_XOR = 0x20;
const int FRAME_HEADER_SIZE = 6;            // length, command, sub-code (uint16 LE each)
const int FRAME_LENGTH_OVERHEAD = 7;        // header + check byte, counted by the length field
const int FRAME_MAX_LENGTH_FIELD = 65535;
const int FRAME_MAX_PAYLOAD = FRAME_MAX_LENGTH_FIELD - FRAME_LENGTH_OVERHEAD;
const int FRAME_MAX_ESCAPED = 2 * FRAME_MAX_LENGTH_FIELD + 2;  // every body byte escaped
// Offsets in an unescaped frame (the opening delimiter is offset 0).
const int FRAME_OFFSET_LENGTH = 1;
const int FRAME_OFFSET_COMMAND = 3;
const int FRAME_OFFSET_SUBCODE = 5;
const int FRAME_OFFSET_PAYLOAD = 7;
const int FRAME_MIN_UNESCAPED = FRAME_LENGTH_OVERHEAD + 2;  // empty payload: 9 bytes

// XORs byte into check, writes it plain or as 0xAB, byte^0x20; returns 1 or 2.
CORBISK_API int EscapeFrameByte(unsigned char* dest, unsigned char byte, unsigned char& check);

// Unescapes one delimited frame in place. On return length is the unescaped
// size including both delimiters; true when the XOR of the body is 0.
// An 0xAB with no byte before the closing delimiter makes the frame invalid.
CORBISK_API bool CheckFrame(unsigned char* frame, int& length);

// True when an unescaped frame's length field matches its size (and covers at
// least the header and check byte). The dispatch takes payload sizes from it.
CORBISK_API bool CheckFrameLength(const unsigned char* frame, int length);

// Little-endian header reads of an unescaped frame.
inline int FrameU16(const unsigned char* frame, int offset)
{
    return frame[offset] | (frame[offset + 1] << 8);
}

// One outgoing frame. The block is reused and only grows. Once it has held a
// frame of a command that carries a password (the login, the password change)
// it is zeroed whole before it is freed or replaced; other frames are left as
// they are, since every send builds one.
class CORBISK_API CClientPack
{
public:
    CClientPack();
    virtual ~CClientPack();

    // Writes the whole frame and returns its length; 0 (nothing built) for a
    // payload longer than FRAME_MAX_PAYLOAD, a negative length, a null payload
    // with a length, or when the block cannot be allocated.
    int BuildFrame(int command, int subCode, const void* payload, int length);

    const unsigned char* GetData() const { return m_pData; }
    int GetLength() const { return m_nLength; }

private:
    CClientPack(const CClientPack&);
    CClientPack& operator=(const CClientPack&);

    unsigned char* m_pData;
    int m_nLength;
    int m_nCapacity;  // size of m_pData's block
    bool m_bSecret;   // a frame that carried a password was built in the block
};
