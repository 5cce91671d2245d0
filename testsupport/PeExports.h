// Reads the export table of a PE file from its bytes, so tests can pin the
// names and ordinals a DLL offers to the other deliverables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PeExport
{
    std::string name;   // empty for ordinal-only exports
    uint32_t ordinal;
};

// Parses the bytes of a PE32 image file. Returns false (with reason) on any
// malformed or truncated structure.
bool ParsePeExports(const std::vector<uint8_t>& image, std::vector<PeExport>* out,
                    uint16_t* machine, std::string* error);
// Reads the file (a wide path) and parses it.
bool ReadPeExports(const std::wstring& path, std::vector<PeExport>* out, uint16_t* machine,
                   std::string* error);
