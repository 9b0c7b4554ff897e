// The stream relay against the stand-in's download host and foreign servers on 127.0.0.1.
#include "tests/media/video_relay_fixture.h"

namespace {

using namespace relaytest;

// Opens one stream and asks the relay for its address and for near misses of it, then closes the
// stream and asks again. A good token with a bad index must fail just like a bad token, so both
// parts of the path are checked.
TEST_F(VideoRelayTest, AnswersOnlyLiveTokensAndKnownAddresses)
{
    const QUrl upstream = addFile(1000);
    const auto stream = relay.open(upstream, QStringLiteral("UA"), QString());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->token.size(), 32);
    EXPECT_EQ(stream->address.host(), "127.0.0.1");
    // This fetch proves the address works while the stream is open, which gives the 404 after the
    // close its meaning.
    EXPECT_EQ(tests::httpGet(stream->address).status, 200);

    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(relay.port());
    // Changes just the first character, and to one that is sure to differ: a token starting with 0
    // gets 1, any other start gets 0. So "0ab" becomes "1ab" and "7ab" becomes "0ab". The length
    // stays right, which leaves the value as the reason for the refusal.
    const QString other = QString(stream->token).replace(0, 1, stream->token.startsWith('0') ? QStringLiteral("1") : QStringLiteral("0"));
    struct Case {
        const char *name;
        QString path;
    } cases[] = {
        {"another token", other + QStringLiteral("/0/v.mp4")},
        {"an index nothing named", stream->token + QStringLiteral("/1/v.mp4")},
        {"a negative index", stream->token + QStringLiteral("/-1/v.mp4")},
        {"no index", stream->token},
        {"the root", QString()},
        {"an absolute address as the path", QStringLiteral("http://example.com/")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tests::httpGet(QUrl(base + c.path)).status, 404);
    }
    // Counted before the close, so a fetch made for the closed address would raise the number
    // compared below.
    const int fetched = int(downloads().size());
    relay.close(stream->token);
    EXPECT_EQ(tests::httpGet(stream->address).status, 404);
    EXPECT_EQ(downloads().size(), fetched) << "nothing went upstream for a refused address";

    // Only http(s) streams are opened at all.
    for (const char *address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/plain,hi", "", "http://"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(relay.open(QUrl(QString::fromLatin1(address)), QStringLiteral("UA"), QString()));
    }
}

TEST_F(VideoRelayTest, PassesRangesUpAndStatusAndHeadersDown)
{
    QString id;
    const QUrl upstream = addFile(5000, &id);
    const QByteArray content = host->contentOf(id);
    const auto stream = relay.open(upstream, AFCryptoUtility::getUserAgent(), QString());
    ASSERT_TRUE(stream);
    // With 5000 bytes the last valid offset is 4999. So "bytes=4000-" means 1000 bytes, and
    // "bytes=-50" means the last 50, which start at 5000 - 50 = 4950. A null range sends no Range
    // header and expects the whole file without a Content-Range.
    struct Case {
        const char *range;
        int status;
        QByteArray body;
        std::string contentRange;
    } cases[] = {
        {"bytes=0-99", 206, content.left(100), "bytes 0-99/5000"},
        {"bytes=4000-", 206, content.mid(4000), "bytes 4000-4999/5000"},
        {"bytes=-50", 206, content.right(50), "bytes 4950-4999/5000"},
        {nullptr, 200, content, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range ? c.range : "no range");
        httplib::Headers headers;
        if (c.range)
            headers.emplace("Range", c.range);
        const auto answer = tests::httpGet(stream->address, headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("content-range"), c.contentRange);
        // The length is that of the part sent, not of the file: 100, 1000, 50 and then 5000.
        EXPECT_EQ(answer.header("content-length"), std::to_string(c.body.size()));
        EXPECT_EQ(answer.header("accept-ranges"), "bytes");
        EXPECT_EQ(answer.header("content-type"), "application/octet-stream");
        // The newest entry in the log belongs to the request just made. The check for an empty
        // list has to abort, because last() on an empty list is not allowed.
        const auto sent = downloads();
        ASSERT_FALSE(sent.isEmpty());
        // Without a range from the player the header must be empty upstream as well: the relay may
        // not add one of its own.
        EXPECT_EQ(sent.last().header(QStringLiteral("Range")), c.range ? QString::fromLatin1(c.range) : QString());
        EXPECT_EQ(sent.last().header(QStringLiteral("User-Agent")), AFCryptoUtility::getUserAgent());
    }
    // The outcome is that of the latest request. It is 200 and not 206 because the case without a
    // range stands last in the table, so the order of the cases matters here.
    EXPECT_EQ(relay.lastOutcome(stream->token).status, 200);
    // Has to be checked before the HEAD and the later requests, which use the same token.
    EXPECT_EQ(relay.lastOutcome(stream->token).requests, int(std::size(cases))) << "every request of the player counted";

    // A HEAD goes up as a HEAD: the headers come down, no body.
    const auto head = tests::httpGet(stream->address, {}, true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "5000");
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(downloads().last().method, "HEAD");

    // A server that ignores the Range: its 200 and whole body reach the player as they are.
    standin::DownloadHost::Fault ignore;
    ignore.kind = standin::DownloadHost::Fault::Kind::IgnoreRange;
    host->addFault(id, ignore);
    const auto whole = tests::httpGet(stream->address, {{"Range", "bytes=10-19"}});
    // A relay that honoured the range itself would answer 206 with 10 bytes here.
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);

    // If-Range goes up too: a stale validator gets the whole file.
    const auto stale = tests::httpGet(stream->address, {{"Range", "bytes=10-19"}, {"If-Range", "\"old\""}});
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(downloads().last().header(QStringLiteral("If-Range")), "\"old\"");

    // Upstream refusals come down with their status and are kept for the engine.
    for (int status : {403, 404, 410, 500}) {
        SCOPED_TRACE(status);
        standin::DownloadHost::Fault refuse;
        refuse.status = status;
        host->addFault(id, refuse);
        // The player's fetch has to come first: it uses the fault just added and sets the outcome
        // read on the next line.
        EXPECT_EQ(tests::httpGet(stream->address).status, status);
        EXPECT_EQ(relay.lastOutcome(stream->token).status, status);
    }
}

// Bodies end where their head says (length, chunks, the close); one that breaks off before is
// kept as cut for the engine and reset for the player; an answer that is not HTTP is no answer. The
// same over plain http and over TLS.
TEST_F(VideoRelayTest, ReadsEveryBodyFramingAndSeesWhereItBreaksOff)
{
    // The certificate's file is made in this folder, so the folder has to outlive both passes of
    // the loop below.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::optional<standin::Certificate> certificate = standin::makeSelfSignedCertificate(folder.path());
    ASSERT_TRUE(certificate);
    // The certificate is self-signed, so no ordinary authority vouches for it. The object stays in
    // scope for the whole test because the https pass comes second.
    const TrustedAuthority trusted(certificate->certificateFile);

    // Ends with the blank line that closes the head, so a case only appends its chunks. Chunk
    // sizes are hexadecimal: "10" announces 16 bytes, and the four of "only" leave that chunk
    // unfinished.
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char *name;
        QByteArray answer;
        bool reset;
        int status;    // what the player gets (0: no whole answer, the connection is cut)
        QByteArray body;
        bool dropped;
        // What the relay keeps about the upstream answer, which can differ from what the player
        // sees. A body cut after its head gives the player 0 but keeps 200 or 206 here; an
        // unusable head gives the player 502 and keeps 0.
        int upstreamStatus;
    } cases[] = {
        {"chunked, with an extension and a trailer", chunked + "5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n", false, 200,
         "hello world", false, 200},
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nmovie", false, 200,
         "movie", false, 200},
        {"up to the close", "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\nthe whole body", false, 200, "the whole body", false,
         200},
        {"up to the close, then a reset", "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\nthe body so far", true, 0, {}, true,
         200},
        {"sized, more than sent", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", false, 0, {}, true, 200},
        {"sized, then a reset", "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\n\r\nonly this", true, 0, {}, true, 206},
        {"chunked, cut inside a chunk", chunked + "10\r\nonly", false, 0, {}, true, 200},
        {"chunked, cut between chunks", chunked + "5\r\nhello\r\n", false, 0, {}, true, 200},
        {"chunked, then a reset", chunked + "5\r\nhello\r\n6\r\n world\r\n", true, 0, {}, true, 200},
        {"chunked, a size that is no number", chunked + "5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n", false, 0, {}, true, 200},
        // The chunks decide where the body ends; the length must not reach the player.
        {"chunked, with a length as well",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", false,
         200, "hello world", false, 200},
        {"sized, with bytes after the body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nmovieEXTRA", false, 200, "movie", false, 200},
        {"no body to a 204", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, {}, false, 204},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, 502, "Bad Gateway", false, 0},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nmovie", false, 502, "Bad Gateway", false, 0},
        {"closed before any answer", "", false, 502, "Bad Gateway", false, 0},
        {"reset inside the head", "HTTP/1.1 200 OK\r\nContent-Le", true, 502, "Bad Gateway", false, 0},
    };
    for (const bool tls : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(tls ? "https, " : "http, ") + c.name);
            // A reset after a whole head comes once the relay has read that head: a reset that
            // overtakes the bytes before it may take them along (TLS), and then there was no answer.
            std::optional<AFVideoStreamRelay::Stream> stream;
            // Refers to the stream declared just above, which is still empty at this point: the
            // stream needs the server's port, and the server needs this callback. Declaring the
            // stream before the server also means it is destroyed after it, so the reference stays
            // valid for as long as the server exists.
            std::function<void()> afterTheHead;
            // The reset inside the head is left out: its status stays 0, so the wait would run to
            // its full length for nothing.
            if (c.reset && c.upstreamStatus != 0)
                afterTheHead = [&] {
                    // Waits at most 500 times 10 ms, five seconds in all, so a head that never
                    // arrives fails the case instead of hanging the test.
                    for (int i = 0; i < 500 && relay.lastOutcome(stream->token).status == 0; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                };
            // A new server for each case, as the answer and the way it ends are fixed when it is
            // made. A null certificate selects plain http.
            CannedServer server(c.answer, c.reset, tls ? &*certificate : nullptr, afterTheHead);
            ASSERT_NE(server.port, 0);
            const QUrl upstream(QStringLiteral("%1://127.0.0.1:%2/v.mp4").arg(tls ? "https" : "http").arg(server.port));
            stream = relay.open(upstream, QStringLiteral("UA"), QString());
            ASSERT_TRUE(stream);
            const auto answer = tests::httpGet(stream->address);
            EXPECT_EQ(answer.status, c.status);
            // For a cut connection the expected body is empty even though some bytes were sent
            // upstream.
            EXPECT_EQ(answer.body, c.body);
            // The length the player is told is the length of the body it gets.
            if (c.status != 0 && answer.headers.count("content-length")) {
                // Matters most for the answer with both a length and chunks: upstream says 5, but
                // the chunks hold 5 + 6 = 11 bytes. The header may be missing, but if it is there
                // it must say 11.
                EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size()));
            }
            const auto outcome = relay.lastOutcome(stream->token);
            EXPECT_EQ(outcome.transportDropped, c.dropped);
            EXPECT_EQ(outcome.status, c.upstreamStatus);
            // An error text is expected in two situations: the body broke off, or there was no
            // usable answer and the player got 502. A server that is not HTTP is the second kind,
            // with dropped false and a text all the same; the 204 has neither and must leave the
            // text empty.
            EXPECT_EQ(outcome.error.isEmpty(), !c.dropped && c.status != 502) << outcome.error.toStdString();
            relay.close(stream->token);
        }
    }
}

// The cookie goes only where the host rule lets the login go, judged at every hop.
TEST_F(VideoRelayTest, SendsTheCookieByTheHostRuleAtEveryHop)
{
    // The test tells the two servers apart by their logs: one speaks TLS and is addressed as
    // localhost, the other is plain http and stands for a host the login must not reach.
    standin::HttpServer secure(serverOptions(true));
    standin::HttpServer foreign(serverOptions());
    for (standin::HttpServer *server : {&secure, &foreign})
        server->route(QStringLiteral("GET"), QStringLiteral("/v.mp4"), [](const httplib::Request &, httplib::Response &res) {
            res.set_content("movie", "video/mp4");
        });
    ASSERT_TRUE(secure.start());
    ASSERT_TRUE(foreign.start());
    const TrustedAuthority trusted(secure.certificate()->certificateFile);
    // The service's domain is "localhost" here: the https server is one of its hosts.
    // Files of the stand-in (a configured origin, plain http) that redirect elsewhere.
    auto redirecting = [&](const QString &location) {
        const QString id = host->addFile(QStringLiteral("0"), QStringLiteral("r.mp4"), 10, 1);
        standin::DownloadHost::Fault redirect;
        redirect.kind = standin::DownloadHost::Fault::Kind::Redirect;
        redirect.status = 302;
        redirect.location = location;
        // The fault has to outlast its first use: the file redirecting to the foreign server is
        // fetched in the table and once more at the end.
        redirect.remaining = -1;
        host->addFault(id, redirect);
        return id;
    };
    const QString redirectID = redirecting(foreign.baseUrl().toString() + QStringLiteral("/v.mp4"));
    // Written with the name localhost because the host rule goes by the service's domain, not by
    // the machine the name leads to.
    const QString secureRedirectID = redirecting(QStringLiteral("https://localhost:%1/v.mp4").arg(secure.port()));

    struct Case {
        const char *name;
        QUrl address;
        // The case with http to localhost names the port of the TLS server, so a request left in
        // plain http could not be answered there. Its 200 shows that the upgrade took place before
        // the cookie went out.
        standin::HttpServer *server; // where it lands (nullptr: the stand-in)
        bool cookie;
    } cases[] = {
        {"https to the service's domain", QUrl(QStringLiteral("https://localhost:%1/v.mp4").arg(secure.port())), &secure, true},
        {"http to the service's domain, upgraded", QUrl(QStringLiteral("http://localhost:%1/v.mp4").arg(secure.port())), &secure, true},
        {"a configured origin", QUrl(host->addressOf(host->addFile(QStringLiteral("0"), QStringLiteral("c.mp4"), 10, 2))), nullptr, true},
        {"a foreign host", QUrl(foreign.baseUrl().toString() + QStringLiteral("/v.mp4")), &foreign, false},
        {"a redirect to a foreign host", QUrl(host->addressOf(redirectID)), &foreign, false},
        {"a redirect to the service's domain over https", QUrl(host->addressOf(secureRedirectID)), &secure, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All the logs are emptied before each case, so that the single request expected below can
        // only come from this one.
        secure.clearRequests();
        foreign.clearRequests();
        service.clearRequests();
        const auto stream = relay.open(c.address, QStringLiteral("Halvern-Test-UA"), kCookie);
        ASSERT_TRUE(stream);
        const auto answer = tests::httpGet(stream->address);
        EXPECT_EQ(answer.status, 200);
        const auto received = c.server ? c.server->requests() : downloads();
        ASSERT_EQ(received.size(), 1);
        // A cookie that was held back reads as an empty string. The user agent on the next line is
        // expected at both kinds of host, so it is the login alone that the rule holds back.
        EXPECT_EQ(received.first().header(QStringLiteral("Cookie")), c.cookie ? kCookie : QString());
        EXPECT_EQ(received.first().header(QStringLiteral("User-Agent")), "Halvern-Test-UA");
        relay.close(stream->token);
    }
    // The hop before the redirect carried it: the stand-in is a configured origin.
    service.clearRequests();
    const auto stream = relay.open(QUrl(host->addressOf(redirectID)), QStringLiteral("UA"), kCookie);
    ASSERT_TRUE(stream);
    tests::httpGet(stream->address);
    ASSERT_EQ(downloads().size(), 1);
    EXPECT_EQ(downloads().first().header(QStringLiteral("Cookie")), kCookie);
}

// Feeds the relay a playlist with each kind of address, checks the rewritten text, then fetches
// the new addresses to see that they lead to the right upstream files.
TEST_F(VideoRelayTest, RewritesPlaylistsToItsOwnAddresses)
{
    standin::HttpServer origin(serverOptions());
    standin::HttpServer cdn(serverOptions());
    ASSERT_TRUE(origin.start());
    ASSERT_TRUE(cdn.start());
    const std::string cdnBase = cdn.baseUrl().toString().toStdString();
    // The entries are a relative name, a path from the root with a query, a full address on
    // another server and a file address. Two tags carry a URI of their own, one to keep and one to
    // drop. The first line ends in CRLF and the others in LF, so both line ends have to be read.
    const std::string playlist = "#EXTM3U\r\n#EXT-X-VERSION:3\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n"
                                 "#EXTINF:1,\nseg0.ts\n#EXTINF:1,\n/live/seg1.ts?sig=1\n#EXTINF:1,\n"
                                 + cdnBase + "/seg2.ts\n#EXTINF:1,\nfile:///etc/passwd\n"
                                 "#EXT-X-MAP:URI=\"file:///etc/shadow\"\n#EXT-X-ENDLIST\n";
    origin.route(QStringLiteral("GET"), QStringLiteral("/live/index.m3u8"), [playlist](const httplib::Request &, httplib::Response &res) {
        res.set_content(playlist, "application/vnd.apple.mpegurl");
    });
    origin.route(QStringLiteral("GET"), QStringLiteral("/live/big.m3u8"), [](const httplib::Request &, httplib::Response &res) {
        std::string big = "#EXTM3U\n";
        // Each turn adds 39 bytes and the loop stops at the first size above the limit, so the
        // playlist ends at most 39 bytes too long. The limit itself would still be allowed, hence
        // the <=.
        while (qint64(big.size()) <= AFVideoStreamRelay::kPlaylistLimit)
            big += "#EXTINF:1,\nsegment-with-a-long-name.ts\n";
        // Another content type than the first playlist has, so both spellings must be recognised
        // as a playlist.
        res.set_content(big, "application/x-mpegURL");
    });
    for (const char *name : {"/live/seg0.ts", "/live/seg1.ts", "/live/key.bin"})
        origin.route(QStringLiteral("GET"), QString::fromLatin1(name), [name](const httplib::Request &, httplib::Response &res) {
            // The body names its own path, so an address mapped to the wrong file shows up in the
            // comparison below.
            res.set_content(std::string("body of ") + name, "video/mp2t");
        });
    cdn.route(QStringLiteral("GET"), QStringLiteral("/seg2.ts"), [](const httplib::Request &, httplib::Response &res) {
        res.set_content("body of cdn seg2", "video/mp2t");
    });

    const auto stream = relay.open(QUrl(origin.baseUrl().toString() + QStringLiteral("/live/index.m3u8")), QStringLiteral("UA"), kCookie);
    ASSERT_TRUE(stream);
    const auto answer = tests::httpGet(stream->address);
    ASSERT_EQ(answer.status, 200);
    const QList<QByteArray> lines = answer.body.split('\n');
    QList<QByteArray> addresses;
    for (const QByteArray &line : lines)
        if (!line.startsWith('#') && !line.isEmpty())
            addresses << line;
    // The token is part of the prefix: a segment belongs to the stream that its playlist was
    // opened with.
    const QByteArray prefix = QStringLiteral("http://127.0.0.1:%1/%2/").arg(relay.port()).arg(stream->token).toUtf8();
    // Four entries went in and the file address must be gone. The check aborts because the cases
    // below count on three addresses.
    ASSERT_EQ(addresses.size(), 3) << answer.body.toStdString();
    for (const QByteArray &address : addresses)
        EXPECT_TRUE(address.startsWith(prefix)) << address.toStdString();
    EXPECT_FALSE(answer.body.contains("file:")) << "other schemes are dropped";
    EXPECT_FALSE(answer.body.contains("EXT-X-MAP"));
    EXPECT_EQ(answer.body.count("#EXTINF"), 3) << "a dropped address takes its entry along";
    // The rewritten addresses change the size of the text, so the length sent by the origin would
    // be wrong here.
    EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size()));
    // The 5 skips the characters URI=" so that the position is the first one of the address. The
    // key's tag comes before the map's, so the first match is the key.
    const qsizetype keyAt = answer.body.indexOf("URI=\"") + 5;
    const QByteArray keyAddress = answer.body.mid(keyAt, answer.body.indexOf('"', keyAt) - keyAt);
    EXPECT_TRUE(keyAddress.startsWith(prefix));

    struct Case {
        QByteArray address;
        QByteArray body;
    } cases[] = {{addresses.value(0), "body of /live/seg0.ts"},
                 {addresses.value(1), "body of /live/seg1.ts"},
                 {addresses.value(2), "body of cdn seg2"},
                 {keyAddress, "body of /live/key.bin"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // The address is taken from the playlist as encoded bytes, so it is parsed as such and not
        // encoded a second time.
        const auto segment = tests::httpGet(QUrl::fromEncoded(c.address));
        EXPECT_EQ(segment.status, 200);
        EXPECT_EQ(segment.body, c.body);
    }
    // The relative address kept its query; the foreign CDN never saw the login.
    ASSERT_FALSE(origin.requests().isEmpty());
    bool sawQuery = false;
    // Searches the whole log, since the origin also served the playlist, the key and the other
    // segment.
    for (const auto &r : origin.requests())
        sawQuery = sawQuery || (r.path == "/live/seg1.ts" && r.queryValue(QStringLiteral("sig")) == "1");
    EXPECT_TRUE(sawQuery);
    // Exactly one request: the rewriting alone must not fetch segments, and the player asked for
    // this one once.
    ASSERT_EQ(cdn.requests().size(), 1);
    EXPECT_TRUE(cdn.requests().first().header(QStringLiteral("Cookie")).isEmpty());

    // A playlist past the limit is refused whole: nothing of it reaches the player.
    const auto big = relay.open(QUrl(origin.baseUrl().toString() + QStringLiteral("/live/big.m3u8")), QStringLiteral("UA"), QString());
    ASSERT_TRUE(big);
    const auto refused = tests::httpGet(big->address);
    EXPECT_EQ(refused.status, 502);
    EXPECT_FALSE(refused.body.contains("#EXTM3U"));
    // Index 0 is the playlist itself and the addresses found in it come after that. A 404 for
    // index 1 shows that the refused playlist left no address behind that could be fetched.
    EXPECT_EQ(tests::httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/%2/1/x.ts").arg(relay.port()).arg(big->token))).status, 404);
}

} // namespace
