// Standard DES over one bit per byte (bits taken most significant first from
// each byte), which keeps every table exactly as the standard prints it.
#include "des/Des.h"

#include <cstring>

namespace {

const unsigned char kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

const unsigned char kFP[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

const unsigned char kE[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

const unsigned char kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

const unsigned char kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const unsigned char kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const unsigned char kS[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

typedef unsigned char Bits;  // one bit per byte, 0 or 1

void BytesToBits(Bits* bits, const unsigned char* bytes, int count)
{
    for (int i = 0; i < count * 8; ++i)
        bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
}

void BitsToBytes(unsigned char* bytes, const Bits* bits, int count)
{
    memset(bytes, 0, count);
    for (int i = 0; i < count * 8; ++i)
        bytes[i / 8] |= static_cast<unsigned char>(bits[i] << (7 - i % 8));
}

// out[i] = in[table[i] - 1]; the tables count bits from 1 as the standard does.
void Permute(Bits* out, const Bits* in, const unsigned char* table, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[table[i] - 1];
}

void RotateLeft(Bits* half, int count)
{
    Bits tmp[28];
    for (int i = 0; i < 28; ++i)
        tmp[i] = half[(i + count) % 28];
    memcpy(half, tmp, 28);
}

// The sixteen 48-bit subkeys, in encryption order. Lives on the caller's stack.
struct DesKeySchedule
{
    Bits k[16][48];
};

void MakeKeySchedule(DesKeySchedule& ks, const unsigned char* key)
{
    Bits keyBits[64], cd[56];
    BytesToBits(keyBits, key, 8);
    Permute(cd, keyBits, kPC1, 56);  // drops the parity bits
    for (int round = 0; round < 16; ++round)
    {
        RotateLeft(cd, kShifts[round]);
        RotateLeft(cd + 28, kShifts[round]);
        Permute(ks.k[round], cd, kPC2, 48);
    }
}

// f(R, K): expansion, key mix, the eight S-boxes, permutation P.
void Feistel(Bits* out, const Bits* r, const Bits* subkey)
{
    Bits x[48], s[32];
    Permute(x, r, kE, 48);
    for (int i = 0; i < 48; ++i)
        x[i] ^= subkey[i];
    for (int box = 0; box < 8; ++box)
    {
        const Bits* b = x + 6 * box;
        int row = (b[0] << 1) | b[5];
        int col = (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4];
        int v = kS[box][row * 16 + col];
        for (int j = 0; j < 4; ++j)
            s[4 * box + j] = (v >> (3 - j)) & 1;
    }
    Permute(out, s, kP, 32);
}

void CryptBlock(const DesKeySchedule& ks, const unsigned char* in, unsigned char* out, bool encrypt)
{
    Bits block[64], lr[64], f[32], tmp[32], pre[64], result[64];
    BytesToBits(block, in, 8);
    Permute(lr, block, kIP, 64);
    Bits* l = lr;
    Bits* r = lr + 32;
    for (int round = 0; round < 16; ++round)
    {
        const Bits* subkey = ks.k[encrypt ? round : 15 - round];
        Feistel(f, r, subkey);
        for (int i = 0; i < 32; ++i)
            tmp[i] = l[i] ^ f[i];
        memcpy(l, r, 32);
        memcpy(r, tmp, 32);
    }
    // Final swap: R16 L16, then the inverse initial permutation.
    memcpy(pre, r, 32);
    memcpy(pre + 32, l, 32);
    Permute(result, pre, kFP, 64);
    BitsToBytes(out, result, 8);
}

}  // namespace

void CDes::Des(const unsigned char* in, unsigned char* out, const unsigned char* key, unsigned char mode)
{
    if (!in || !out || !key)
        return;
    DesKeySchedule ks;
    MakeKeySchedule(ks, key);
    CryptBlock(ks, in, out, mode == 0 || mode == 'E' || mode == 'e');
}

void CDes::Des_Any(const unsigned char* in, int length, unsigned char* out, const unsigned char* key,
                   unsigned char mode)
{
    if (!in || !out || !key)
        return;
    for (int offset = 0; offset < length; offset += DES_BLOCK_BYTES)
        Des(in + offset, out + offset, key, mode);
}
