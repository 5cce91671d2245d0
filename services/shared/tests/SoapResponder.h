// The loopback SOAP peer (tools/soap_responder.py) as seen from a test: it is
// started on a free port, scripted and asked for the raw bytes it received.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

class SoapResponder
{
public:
    // port 0: a free loopback port.
    bool Start(int port = 0);
    int port() const { return port_; }
    const std::string& error() const { return peer_.error(); }   // why Start failed
    std::string Url(const std::string& path) const;

    // Queues reply actions (a JSON list, see the script's header).
    bool Script(const std::string& jsonList);
    // Clears the script, the request count, the last request and releases.
    bool Reset();
    // Lets one reply scripted with "hold" go.
    bool Release();
    // The raw bytes (request line, headers, body) of the last service request.
    std::string LastRequest();
    int RequestCount();

private:
    std::string Control(const std::string& method, const std::string& path, const std::string& body);

    testsupport::UnixPeer peer_;
    int port_ = 0;
};

// A suite's fixture base: one peer for the whole suite (a start costs a
// process), its own for each suite class named by the template argument.
// A suite's SetUp calls PeerReady() first and returns when it is false (the
// failure is fatal, so the case's body does not run).
template <class Suite>
class SoapPeerSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        peer_ = new SoapResponder;
        started_ = peer_->Start();
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    static bool PeerReady()
    {
        [] { ASSERT_TRUE(started_) << "soap_responder.py did not start"; }();
        return started_;
    }

    static SoapResponder* peer_;
    static bool started_;
};
template <class Suite>
SoapResponder* SoapPeerSuite<Suite>::peer_ = nullptr;
template <class Suite>
bool SoapPeerSuite<Suite>::started_ = false;

// The body of a raw HTTP message (after the blank line), or "" without one.
std::string HttpBody(const std::string& message);

// A JSON string literal of text (quotes included).
std::string JsonString(const std::string& text);

// A script of one reply whose body is sent byte for byte as given (not
// re-encoded as UTF-8): a text that is not UTF-8, or breaks off in a character.
std::string BytesAction(const std::string& body, int status = 200);

// A SOAP 1.1 envelope around body, in the form a WCF service answers.
std::string WcfEnvelope(const std::string& body);
