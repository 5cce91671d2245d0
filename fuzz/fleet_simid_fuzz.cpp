// TextToSimId takes any caller text; SimIdToText any 8 bytes; MaskFieldText
// any field content. None may read or write outside its buffers, and ids of
// decimal digits only must survive a round trip through their text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fleet/SimIdText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    unsigned char id[SIM_ID_BYTES];
    TextToSimId(id, text.c_str());

    char back[SIM_TEXT_MAX + 1];
    SimIdToText(back, id);
    if (strlen(back) > SIM_TEXT_MAX)
        abort();

    bool decimal = true;
    for (unsigned char b : id)
        decimal = decimal && (b >> 4) <= 9 && (b & 0x0F) <= 9;
    if (decimal)
    {
        unsigned char again[SIM_ID_BYTES];
        TextToSimId(again, back);
        if (memcmp(id, again, sizeof(id)) != 0)
            abort();
    }

    // The field is exactly as large as the input; masking stays inside it.
    std::vector<char> field(data, data + size);
    MaskFieldText(field.data(), field.size());
    if (!field.empty() && fleet_text::FieldLength(field.data(), field.size()) >= field.size())
        abort();
    return 0;
}
