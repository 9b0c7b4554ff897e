// The response head parser reading its lines from the connection: heads whole or in pieces as
// small as a byte, the longest line it keeps, a longer one refused, and the body's first bytes
// left on the connection for the body reader.
#include "platform/direct_http_parser.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Parsed {
    DirectHttpParse result = DirectHttpParse::NeedMore;
    DirectHttpHeadParser parser;
    QByteArray left; // what the parser left unread
};

// Feeds `wire` to a parser in pieces of `piece` bytes (0: whole) as a connection would bring it.
Parsed parse(const QByteArray &wire, qsizetype piece) {
    Parsed parsed;
    QBuffer connection;
    connection.open(QIODevice::ReadOnly);
    const qsizetype step = piece > 0 ? piece : wire.size();
    qsizetype at = 0;
    while (at < wire.size()) {
        connection.buffer().append(wire.mid(at, step));
        at += step;
        parsed.result = parsed.parser.feed(&connection);
        if (parsed.result != DirectHttpParse::NeedMore)
            break;
    }
    connection.buffer().append(wire.mid(at)); // what comes after the head
    parsed.left = connection.readAll();
    return parsed;
}

} // namespace

TEST(DirectHttpHeadLines, LinesAreReadWholeHoweverTheyArrive) {
    constexpr qsizetype kLongest = 64 * 1024; // the longest line the parser keeps, with its end
    const QByteArray longValue(kLongest - int(sizeof("X-Long: ") - 1) - 2, 'v');
    struct Case {
        const char *name;
        QByteArray head;
        qsizetype piece;
        DirectHttpParse result;
        int fields;
    };
    const QByteArray usual = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-A: 1\r\nX-B:  two words \r\n\r\n";
    const Case cases[] = {
        {"whole", usual, 0, DirectHttpParse::Done, 3},
        {"a byte at a time", usual, 1, DirectHttpParse::Done, 3},
        {"in pieces across line ends", usual, 7, DirectHttpParse::Done, 3},
        {"bare line feeds", "HTTP/1.1 204 No Content\nX-A: 1\n\n", 3, DirectHttpParse::Done, 1},
        {"the longest line kept", "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\n\r\n", 4096, DirectHttpParse::Done, 1},
        {"a line past the longest", "HTTP/1.1 200 OK\r\nX-Long: " + longValue + "v\r\n\r\n", 4096, DirectHttpParse::Failed, 0},
        {"a line past the longest, whole", "HTTP/1.1 200 OK\r\nX-Long: " + longValue + longValue + "\r\n\r\n", 0,
         DirectHttpParse::Failed, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = "body";
        const Parsed parsed = parse(c.head + body, c.piece);
        EXPECT_EQ(parsed.result, c.result);
        if (c.result != DirectHttpParse::Done) {
            EXPECT_FALSE(parsed.parser.errorText().isEmpty());
            continue;
        }
        EXPECT_EQ(parsed.parser.fields().size(), c.fields);
        EXPECT_EQ(parsed.left, body); // the body's bytes stay for the body reader
    }
    SCOPED_TRACE("the fields as sent");
    const Parsed parsed = parse(usual, 5);
    ASSERT_EQ(parsed.result, DirectHttpParse::Done);
    EXPECT_EQ(parsed.parser.status(), 200);
    EXPECT_EQ(parsed.parser.reason(), "OK");
    const DirectHttpHeaders expected = {{"Content-Length", "4"}, {"X-A", "1"}, {"X-B", "two words"}};
    EXPECT_EQ(parsed.parser.fields(), expected);
    const Parsed longest = parse("HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\n\r\n", 0);
    ASSERT_EQ(longest.result, DirectHttpParse::Done);
    EXPECT_EQ(longest.parser.fields().value(0).second, longValue);
}
