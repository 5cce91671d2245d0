#include "DahuaGroupCore.h"

#include <tinyxml.h>

bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out)
{
    // TinyXML takes a UTF-8 lead byte's length on trust and steps over the
    // terminator when the text ends inside a character: a few more zero bytes
    // keep its reading inside the buffer.
    std::string padded = text;
    padded.append(8, '\0');
    TiXmlDocument doc;
    doc.Parse(padded.c_str());
    if (doc.Error())
        return false;
    TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        return false;
    // Only the first department and the device list that follows it (a
    // sibling, not a child) are read.
    TiXmlElement* dep = root->FirstChildElement("Department");
    if (!dep)
        return false;
    out->hasDepartment = true;
    const char* coding = dep->Attribute("coding");
    out->groupCode = coding ? coding : "";
    TiXmlElement* devices = dep->NextSiblingElement("Devices");
    if (!devices)
        return false;
    for (TiXmlElement* d = devices->FirstChildElement("Device"); d; d = d->NextSiblingElement("Device")) {
        const char* name = d->Attribute("name");
        if (!name || deviceCode != name)
            continue;
        const char* id = d->Attribute("id");
        out->found = true;
        out->deviceId = id ? id : "";
        return true;
    }
    return false;
}
