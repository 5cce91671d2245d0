/*
 * Defines the two registries, sets up and tears down a module's record, and makes its class name
 * and the loggable form of its URL.
 */
#include "ModuleRegistry.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>

CModulesById mapOpenWeb;
CModulesByWindow mapWebWindow;

ModuleRecord::ModuleRecord() : hWnd(nullptr), pBrowser(nullptr), nOpenUrlMode(0), bReLoadUrl(1)
{
    memset(&callbackInfo, 0, sizeof callbackInfo);
}

ModuleRecord::~ModuleRecord()
{
    // Already null when CEF_DestroyModule deletes the record: it frees the browser first and
    // clears the pointer.
    delete pBrowser;
}

std::string LoggableUrl(const char* url)
{
    if (!url) return std::string();
    const char* query = strchr(url, '?');
    if (!query) return url;
    // query strings carry tokens and account names
    char length[48];
    // "page?id=12" becomes "page?<5 bytes>".
    _snprintf(length, sizeof length, "?<%u bytes>", (unsigned)strlen(query + 1));
    length[sizeof length - 1] = '\0';
    return std::string(url, query) + length;
}

std::string NewGuidText()
{
    GUID g;
    if (CoCreateGuid(&g) != S_OK) return std::string();
    char text[64] = {0};
    // Writes 36 characters; the zeroed last byte lies outside the size given, so the text stays
    // terminated.
    _snprintf(text, sizeof text - 1, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)g.Data1, g.Data2,
              g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
              g.Data4[7]);
    return text;
}
