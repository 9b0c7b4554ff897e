// The request head the direct transport writes: the request line, the caller's fields in its
// order, and the fields Qt would add where the caller has not set them.
#include "platform/direct_http_parser.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using platform::DirectHttpRequestHead;

// Builds request heads from a URL and a DirectHttpRequestHead and compares the bytes, with no
// connection involved. The first test fixes whole heads, so the order of the fields counts too;
// the second leaves out the language and the agent and checks what is filled in.
TEST(DirectHttpRequestHead, WritesTheRequestLineTheCallersFieldsAndTheMissingOnes)
{
    const QByteArray token(300, 't'); // longer than any guess of a field's size
    const struct {
        const char *name;
        const char *url;
        // In order: the verb, the caller's fields, the body's length (-1 writes no Content-Length)
        // and whether the two no-cache fields are added.
        DirectHttpRequestHead head;
        QByteArray expected;
    } cases[] = {
        {"a plain GET",
         "http://127.0.0.1:8080/a/b?x=1&y=%20z#frag",
         {"GET", {{"Accept-Language", "zh-CN"}, {"User-Agent", "UA"}}, -1, false},
         "GET /a/b?x=1&y=%20z HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept-Language: zh-CN\r\nUser-Agent: UA\r\n"
         "Connection: Keep-Alive\r\n\r\n"},
        {"the caller's own Host, Connection and length win",
         "https://example.com/",
         {"PUT",
          {{"Host", "other"}, {"Connection", "close"}, {"Content-Length", "3"}, {"Accept-Language", "en"},
           {"User-Agent", "UA"}},
          3,
          false},
         "PUT / HTTP/1.1\r\nHost: other\r\nConnection: close\r\nContent-Length: 3\r\nAccept-Language: en\r\n"
         "User-Agent: UA\r\n\r\n"},
        {"a body, no cache and a long field",
         "https://example.com:8443?q",
         {"POST", {{"Authorization", token}, {"Accept-Language", "en"}, {"User-Agent", "UA"}}, 12, true},
         "POST /?q HTTP/1.1\r\nHost: example.com:8443\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
         "Authorization: " + token + "\r\nAccept-Language: en\r\nUser-Agent: UA\r\nContent-Length: 12\r\n"
         "Connection: Keep-Alive\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fragment is never sent, a URL without a path asks for "/", and a port named in the
        // URL shows in Host.
        EXPECT_EQ(platform::directHttpRequestHead(QUrl(QString::fromLatin1(c.url)), c.head), c.expected);
    }
}

TEST(DirectHttpRequestHead, AddsALanguageAndAnAgentWhenTheCallerHasNone)
{
    const QByteArray head = platform::directHttpRequestHead(QUrl(QStringLiteral("http://127.0.0.1:1/x")), {"GET", {}, -1, false});
    // The check stops after "Accept-Language: ", so the language itself is left open; the agent is
    // fixed below.
    EXPECT_TRUE(head.startsWith("GET /x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: Keep-Alive\r\nAccept-Language: "));
    EXPECT_TRUE(head.endsWith("\r\nUser-Agent: Mozilla/5.0\r\n\r\n"));
}

} // namespace
