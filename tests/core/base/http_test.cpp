/*
 * Runs a table of host texts through Http::IsPlainHost and compares each verdict with the expected
 * one, covering a host name or IPv4 address with an optional port from 1 to 65535.
 */
#include "core/base/http.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;

TEST(Http, PlainHostsOnly) {
    struct Case {
        const char* text;
        bool plain;
    };
    const Case cases[] = {
        {"openai.com", true},
        {"OpenAI.com", true},
        {"cdn-1.example.org:8443", true},
        {"127.0.0.1:65535", true},
        {"localhost:1", true},
        {"", false},
        {":443", false},
        {"example.com:", false},
        {"example.com:0", false},
        {"example.com:65536", false},
        {"example.com:044300", false},
        {"example.com:+443", false},
        {"example.com:443:1", false},
        {"example.com/evil", false},
        {"example.com?x=1", false},
        {"example.com#x", false},
        {"user@example.com", false},
        {"exa mple.com", false},
        {" example.com", false},
        {"[::1]:443", false},
        {"example.com\r\nHost: x", false},
        {"ex\xC3\xA4mple.com", false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the quotes make an empty text or a
    // leading space visible in the failure message.
    for (const Case& c : cases) EXPECT_EQ(Http::IsPlainHost(c.text), c.plain) << '"' << c.text << '"';
}
