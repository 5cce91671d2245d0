// Masks the secret fields of received frames in the copy of the raw byte
// stream that goes to the save-origin-data file, so no password lands there
// in the clear. Works on the escaped stream as it arrives (frames may be split
// at any byte); only the receive thread uses it.
#pragma once
#include "TransportDef.h"

class CORBISK_API COriginDataMask
{
public:
    enum { MASK_BYTE = '*' };

    COriginDataMask() { Reset(); }
    // Back to "not in step with the stream": everything is masked up to the
    // next delimiter.
    void Reset();
    // Copies n raw received bytes to out with the secret body bytes replaced.
    void Apply(const unsigned char* in, unsigned char* out, int n);

private:
    bool m_bSynced;     // a delimiter has been seen since Reset
    bool m_bEscape;     // the previous raw byte was an escape byte
    bool m_bMaskEscape; // ... and the escaped body byte is secret
    int m_nBodyPos;     // index of the next unescaped body byte (0 = length field)
    int m_nCommand;     // assembled from body bytes 2 and 3
};
