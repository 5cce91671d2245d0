// CDes: the Data Encryption Standard (FIPS 46-3) in electronic-codebook
// fashion: every 8-byte block on its own with the same 8-byte key, no
// chaining, no initialisation vector, no padding.
//
// The key schedule is built on the caller's stack for every call, so threads
// using different keys at once each get their own results.
#pragma once

#ifndef CORBISK_API
#include "CorbiskDef.h"
#endif

enum { DES_BLOCK_BYTES = 8 };

class CORBISK_API CDes
{
public:
    // Mode 0, 'E' or 'e' encrypts in into out; any other mode decrypts.
    // in, out and key are 8 bytes each; in and out may be the same block.
    // The key's parity bits are ignored, as the standard prescribes.
    void Des(const unsigned char* in, unsigned char* out, const unsigned char* key, unsigned char mode);

    // Runs Des over the blocks at offsets 0, 8, 16, ... while the offset is
    // below length: a length that is not a multiple of 8 counts as the next
    // multiple, so in and out must both hold that many bytes. Length 0 or
    // below writes nothing.
    void Des_Any(const unsigned char* in, int length, unsigned char* out, const unsigned char* key,
                 unsigned char mode);
};
