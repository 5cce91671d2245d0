// CDes: published DES vectors, block handling of Des_Any, per-call keys.
#include <gtest/gtest.h>

#include "ExportTable.h"
#include "TestSupport.h"
#include "des/Des.h"

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
// Reads two digits per byte, so "13" gives 0x13. The text must hold 16 digits, as the length is
// not checked.
std::vector<unsigned char> Hex8(const char* hex)
{
    std::vector<unsigned char> out(8);
    for (int i = 0; i < 8; ++i)
    {
        unsigned v = 0;
        sscanf(hex + 2 * i, "%2x", &v);
        out[i] = (unsigned char)v;
    }
    return out;
}
struct Vector
{
    const char* key;
    const char* plain;
    const char* cipher;
};
// The thread test takes rows 0 and 1 by index, so these two must stay and keep different keys.
const Vector kVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
};
}  // namespace

TEST(Des, PublishedVectorsEncryptAndDecryptBack)
{
    CDes des;
    for (const Vector& v : kVectors)
    {
        std::vector<unsigned char> key = Hex8(v.key), plain = Hex8(v.plain), cipher = Hex8(v.cipher);
        // The modes 'E', 'e' and 0 must all encrypt; 'D' is used below for the way back.
        for (unsigned char mode : {(unsigned char)'E', (unsigned char)'e', (unsigned char)0})
        {
            unsigned char out[8] = {0};
            des.Des(plain.data(), out, key.data(), mode);
            EXPECT_EQ(cipher, std::vector<unsigned char>(out, out + 8)) << v.key << " mode " << (int)mode;
        }
        unsigned char back[8] = {0};
        des.Des(cipher.data(), back, key.data(), 'D');
        EXPECT_EQ(plain, std::vector<unsigned char>(back, back + 8)) << v.key;
        // In place, and parity bits of the key do not matter.
        std::vector<unsigned char> block = plain, keyParity = key;
        // Flips the lowest bit of each key byte, for example 0x13 to 0x12. DES takes its 56 key
        // bits from the other seven.
        for (unsigned char& b : keyParity) b ^= 1;
        des.Des(block.data(), block.data(), keyParity.data(), 'E');
        EXPECT_EQ(cipher, block) << v.key;
    }
}

TEST(Des, AnyProcessesWholeBlocks)
{
    CDes des;
    std::vector<unsigned char> key = Hex8("133457799BBCDFF1");
    unsigned char in[16], out[16];
    memset(in, 0x5A, sizeof in);
    memset(out, 0xEE, sizeof out);
    // Length 0 must write nothing, so the 0xEE filling has to survive.
    des.Des_Any(in, 0, out, key.data(), 'E');
    EXPECT_EQ(0xEE, out[0]);
    EXPECT_EQ(0xEE, out[15]);

    des.Des_Any(in, 9, out, key.data(), 'E');   // counts as 16
    unsigned char block[8];
    des.Des(in, block, key.data(), 'E');
    // Length 9 is rounded up to two blocks, so both buffers need 16 bytes. The two input blocks
    // are equal and so are the outputs: each block is encrypted independently, without chaining.
    EXPECT_EQ(0, memcmp(block, out, 8));
    EXPECT_EQ(0, memcmp(block, out + 8, 8));
    unsigned char back[16];
    des.Des_Any(out, 16, back, key.data(), 'D');
    EXPECT_EQ(0, memcmp(in, back, 16));
}

// Each thread has its own object and key, so key data shared between objects would corrupt
// results. The threads count errors in separate elements, which needs no lock.
TEST(Des, ThreadsWithDifferentKeysBothGetTheirResults)
{
    std::vector<int> wrong(2, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t, &wrong] {
            CDes des;
            const Vector& v = kVectors[t];
            std::vector<unsigned char> key = Hex8(v.key), plain = Hex8(v.plain), cipher = Hex8(v.cipher);
            for (int i = 0; i < 2000; ++i)
            {
                unsigned char out[8];
                des.Des(plain.data(), out, key.data(), 'E');
                if (memcmp(out, cipher.data(), 8) != 0) ++wrong[t];
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, wrong[0]);
    EXPECT_EQ(0, wrong[1]);
}

// Callers in other modules link to these names.
TEST(Des, ClassIsExported)
{
    // The names encode the parameter types, so a changed signature fails here.
    testsupport::ExpectExports(L"Corbisk.dll", {"_ZN4CDes3DesEPKhPhS1_h", "_ZN4CDes7Des_AnyEPKhiPhS1_h"});
}
