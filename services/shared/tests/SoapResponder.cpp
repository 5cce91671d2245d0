/*
 * Runs a scripted HTTP peer for tests and builds the texts used with it. Start has to succeed
 * first, because Url and the control requests use the port it stores. Scripting, resetting,
 * releasing and querying the peer all go through Control, which opens a new loopback connection
 * each time. The free functions at the end build or take apart message texts and need no running
 * peer.
 */
#include "SoapResponder.h"

#include <winsock2.h>

#include <cstdio>

bool SoapResponder::Start(int port)
{
    port_ = peer_.StartListening(
        [](int p) {
            return "/usr/bin/python3 " + testsupport::SourceDirUnix() + "/tools/soap_responder.py --port " +
                   std::to_string(p);
        },
        20000, port);
    return port_ > 0;
}

std::string SoapResponder::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool SoapResponder::Script(const std::string& jsonList)
{
    return Control("POST", "/__control/script", jsonList) == "ok";
}

bool SoapResponder::Reset()
{
    return Control("POST", "/__control/reset", "") == "ok";
}

bool SoapResponder::Release()
{
    return Control("POST", "/__control/release", "") == "ok";
}

std::string SoapResponder::LastRequest()
{
    return Control("GET", "/__control/last", "");
}

int SoapResponder::RequestCount()
{
    // An empty answer, as after a failed connect, makes atoi return 0, so a count of 0 doesn't
    // prove that the peer was reached.
    return atoi(Control("GET", "/__control/count", "").c_str());
}

std::string SoapResponder::Control(const std::string& method, const std::string& path,
                                   const std::string& body)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return "";
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port_));
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    {
        // Connection: close asks the peer to end the connection after its reply, which is what
        // ends the receive loop below.
        const std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        send(s, req.data(), static_cast<int>(req.size()), 0);
        char buf[4096];
        int n;
        while ((n = recv(s, buf, sizeof buf, 0)) > 0)
            reply.append(buf, n);
    }
    closesocket(s);
    return HttpBody(reply);
}

std::string HttpBody(const std::string& message)
{
    // With the 15-character line "HTTP/1.1 200 OK", a blank line and "ok", the separator is found
    // at 15 and the body starts at 19.
    const size_t p = message.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : message.substr(p + 4);
}

std::string JsonString(const std::string& text)
{
    std::string r = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up aren't negative and don't fall into the
    // control-character branch.
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            r += '\\';
            r += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            r += esc;
        }
        else
            r += static_cast<char>(c);
    }
    return r + "\"";
}

std::string BytesAction(const std::string& body, int status)
{
    // Each byte as the character of its own number: the peer sends them back as bytes.
    std::string text = "\"";
    for (unsigned char c : body)
    {
        if (c == '"' || c == '\\')
        {
            text += '\\';
            text += static_cast<char>(c);
        }
        else if (c < 0x20 || c >= 0x80)
        {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            text += esc;
        }
        else
            text += static_cast<char>(c);
    }
    return "[{\"status\": " + std::to_string(status) + ", \"bytes\": true, \"body\": " + text + "\"}]";
}

std::string WcfEnvelope(const std::string& body)
{
    // The body goes in as it is, so markup characters in its text have to be escaped already.
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body +
           "</s:Body></s:Envelope>";
}
