// Zeroes a text's bytes before it is freed or reused: a login's password
// passes through the page's process, the bridge and the shell, and none of
// them may leave it behind. Header-only, since not all of them link this
// library.
#pragma once
#include <windows.h>

#include <string>

inline void ScrubText(std::string* text)
{
    if (!text->empty()) SecureZeroMemory(&(*text)[0], text->size());
    text->clear();
}
