// Frames of the server link as the frame reader hands them on (unescaped),
// built independently of the codec for tests that feed the session directly.
#pragma once
#include <vector>

namespace testsupport {

// 0xAA, length (payload + 7), command, sub-code (all little-endian 16-bit),
// payload, the XOR of everything after the first delimiter, 0xAA.
inline std::vector<unsigned char> UnescapedFrame(int command, int subCode, const std::vector<unsigned char>& payload)
{
    int len = (int)payload.size() + 7;
    std::vector<unsigned char> f = {0xAA,
                                    (unsigned char)len,
                                    (unsigned char)(len >> 8),
                                    (unsigned char)command,
                                    (unsigned char)(command >> 8),
                                    (unsigned char)subCode,
                                    (unsigned char)(subCode >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    unsigned char x = 0;
    for (size_t i = 1; i < f.size(); ++i) x ^= f[i];
    f.push_back(x);
    f.push_back(0xAA);
    return f;
}

}  // namespace testsupport
