// A video a family member shares plays from that member's drive: "/files/video" with the share's
// identifier finds the pick code inside the share (never in the user's own drive, whose
// identifiers and pick codes are the same numbers), and its address serves the member's bytes.
// The user's own road is as it was.
#include "tools/standin/demo_drive.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_usershare.h"
#include "tools/standin/endpoints_video.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

namespace family_video {

// The user whose session asks for play data, and who owns the first share in the fixture.
const QString kUser = QStringLiteral("1001");
const QString kMember = QStringLiteral("2002");

// A status of 0 means that no response arrived.
struct Answer {
    int status = 0;
    QByteArray body;
};

// A GET of `address`, with the cookie and Range header when given.
Answer get(const QUrl &address, const std::string &cookie = {}, const std::string &range = {})
{
    // Only what the caller passes is sent along, so a call without a cookie shows what an address
    // gives by itself.
    httplib::Client client(QStringLiteral("http://%1:%2").arg(address.host()).arg(address.port()).toStdString());
    httplib::Headers headers;
    if (!cookie.empty())
        headers.emplace("Cookie", cookie);
    if (!range.empty())
        headers.emplace("Range", range);
    const std::string query = address.hasQuery() ? "?" + address.query(QUrl::FullyEncoded).toStdString() : std::string();
    auto result = client.Get(address.path(QUrl::FullyEncoded).toStdString() + query, headers);
    return result ? Answer{result->status, QByteArray::fromStdString(result->body)} : Answer{};
}

// The play data of "/files/video" for a pick code, through `shareID` when it is not empty.
QJsonObject playData(standin::VexoService &service, const QString &pickCode, const QString &shareID)
{
    // Opens a new session for the user on each call. A body that is not JSON becomes an empty
    // object, which counts neither as playable nor as a refusal, so both kinds of check fail on
    // it.
    QUrl address = service.baseUrl(QStringLiteral("webapi"));
    address.setPath(address.path() + QStringLiteral("/files/video"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("pickcode"), pickCode);
    if (!shareID.isEmpty())
        query.addQueryItem(QStringLiteral("share_id"), shareID);
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("weixin"));
    address.setQuery(query);
    const std::string cookie = standin::authStandin(service).openSession(kUser).toStdString();
    return QJsonDocument::fromJson(get(address, cookie).body).object();
}

// The first address the play data lists.
QUrl firstAddress(const QJsonObject &play)
{
    // Each step gives an empty value when its part is missing, so play data without addresses
    // leads to an empty URL and not to a crash.
    return QUrl(play.value(QLatin1String("video_url")).toArray().at(0).toObject().value(QLatin1String("url")).toString());
}

// Asks for the error number, the message and the absence of addresses together, so an answer that
// reports an error but still lists an address is not taken for a refusal.
bool isRefusal(const QJsonObject &play)
{
    return play.value(QLatin1String("errno")).toInt() == 50028 && play.value(QLatin1String("error")).toString() == QStringLiteral("视频不存在")
           && !play.contains(QLatin1String("video_url"));
}

// Upper-case hex, the same form the tree's SHA-1 is compared in.
QString sha1Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper());
}

// Sets up two drives whose items overlap in identifier, with shares from both. SetUp depends on
// its order: each drive gets a folder first and a video second, so the user's video and the
// member's clip end up with the same number. Adding an item ahead of either pair would break that.
class StandinFamilyVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        // The user's drive: its items take the same identifiers (and pick codes) as the member's.
        ownFolder = tree->addFolder(QStringLiteral("0"), QStringLiteral("我的"));
        ownVideo = host->addFileWithContent(ownFolder, QStringLiteral("own.mp4"), ownBytes);
        ownShare = family.shareItem(kUser, ownFolder, 100);

        drive = family.addMember(kMember, QStringLiteral("小明"));
        album = drive->addFolder(QStringLiteral("0"), QStringLiteral("相册"));
        clip = memberFile(album, QStringLiteral("clip.mp4"), clipBytes);
        movie = memberFile(QStringLiteral("0"), QStringLiteral("movie.mp4"), movieBytes);
        // Lies in the member's root and is never shared, so no share may lead to it.
        unshared = memberFile(QStringLiteral("0"), QStringLiteral("secret.mp4"), standin::DownloadHost::contentFor(3000, 3));
        const QString old = drive->addFolder(QStringLiteral("0"), QStringLiteral("旧"));
        oldClip = memberFile(old, QStringLiteral("old.mp4"), standin::DownloadHost::contentFor(2000, 4));
        albumShare = family.shareItem(kMember, album, 200);
        movieShare = family.shareItem(kMember, movie, 300);
        // Shared while the folder still exists and recycled afterwards, which leaves a share
        // record whose item is gone.
        oldShare = family.shareItem(kMember, old, 400);
        ASSERT_TRUE(drive->recycle(old)); // that share is no longer live
        // The cases depend on this clash. With different numbers, a lookup in the wrong drive
        // would find nothing, and the mistake would look like a proper refusal.
        ASSERT_EQ(clip, ownVideo) << "the two drives number their items alike";
    }

    // The tree records only name, size and hash; the bytes go to the download host separately,
    // under the member and the new identifier. Size and hash come from the same bytes, so the two
    // records agree.
    QString memberFile(const QString &parentID, const QString &name, const QByteArray &bytes)
    {
        const QString id = drive->addFile(parentID, name, bytes.size(), sha1Of(bytes));
        host->putMemberContent(kMember, id, bytes);
        return id;
    }

    // The entry must exist in the given drive, as the result is dereferenced without a check.
    QString pickCodeOf(const std::shared_ptr<standin::RemoteTree> &in, const QString &id) const { return in->entry(id)->pickCode; }

    // Declared first because the members below are initialized from it in order of declaration,
    // and destroyed in the reverse order.
    standin::VexoService service;
    std::shared_ptr<standin::RemoteTree> tree = standin::RemoteTree::of(service);
    std::shared_ptr<standin::DownloadHost> host = standin::DownloadHost::of(service);
    standin::FamilyShareStandin &family = standin::familyShareStandin(service);
    // Stays null until SetUp adds the member.
    std::shared_ptr<standin::RemoteTree> drive;
    // The three contents differ in length as well as in the second argument, so bytes served from
    // the wrong drive cannot pass as the right ones.
    const QByteArray ownBytes = standin::DownloadHost::contentFor(4000, 1);
    const QByteArray clipBytes = standin::DownloadHost::contentFor(5000, 2);
    const QByteArray movieBytes = standin::DownloadHost::contentFor(6000, 5);
    QString ownFolder, ownVideo, ownShare, album, clip, movie, unshared, oldClip, albumShare, movieShare, oldShare;
};

TEST_F(StandinFamilyVideo, AMembersSharedVideoPlaysFromTheMembersDriveAndNothingElseOfItDoes)
{
    // The clip's pick code matches that of the user's own video, so asking for it through the
    // movie's share must be refused and not answered from the user's drive. "S1" is no family
    // share, and there the user's own file is what plays. The last row asks for that same file
    // without a share and is refused.
    const struct {
        const char *name;
        QString shareID;
        QString pickCode;
        QByteArray bytes; // what the play address downloads; empty: refused
    } cases[] = {
        {"the member's shared file", movieShare, pickCodeOf(drive, movie), movieBytes},
        {"a file below the member's shared folder", albumShare, pickCodeOf(drive, clip), clipBytes},
        {"a member's file outside every share", movieShare, pickCodeOf(drive, unshared), {}},
        {"a member's file of another share", movieShare, pickCodeOf(drive, clip), {}},
        {"the shared folder itself", albumShare, pickCodeOf(drive, album), {}},
        {"a file of a share whose folder was deleted", oldShare, pickCodeOf(drive, oldClip), {}},
        {"a pick code in neither drive", albumShare, QStringLiteral("pcnothing"), {}},
        {"the user's own share, the user's own file", ownShare, pickCodeOf(tree, ownVideo), ownBytes},
        {"another kind of share, the user's own file", QStringLiteral("S1"), pickCodeOf(tree, ownVideo), ownBytes},
        {"no share", QString(), pickCodeOf(tree, ownVideo), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject play = playData(service, c.pickCode, c.shareID);
        // An empty value can stand for a refusal because none of the fixture's videos is empty.
        if (c.bytes.isEmpty()) {
            EXPECT_TRUE(isRefusal(play)) << QJsonDocument(play).toJson().toStdString();
            continue;
        }
        EXPECT_TRUE(play.value(QLatin1String("state")).toBool()) << QJsonDocument(play).toJson().toStdString();
        // The token must belong to the share that was asked for, not just be present.
        EXPECT_EQ(play.value(QLatin1String("token")).toString(), standin::videoStandin(service).shareToken(c.shareID));
        // Fetched as the shared road fetches it: without a cookie.
        const Answer fetched = get(firstAddress(play));
        EXPECT_EQ(fetched.status, 200);
        EXPECT_EQ(fetched.body, c.bytes);
    }
}

TEST_F(StandinFamilyVideo, AMembersFileIsServedThroughAShareThatHoldsItOnly)
{
    // These addresses are built directly, without asking for play data first, so the host itself
    // has to check that the file lies in the share. Even the user's own live share gives 404 here,
    // since this road serves members' files only.
    const struct {
        const char *name;
        QString shareID;
        QString fileID;
        int status;
    } cases[] = {
        {"the shared file", movieShare, movie, 200},
        {"a file below the shared folder", albumShare, clip, 200},
        {"a file outside the share", albumShare, unshared, 404},
        {"a file of a share no longer live", oldShare, oldClip, 404},
        {"the user's own share", ownShare, ownVideo, 404},
        {"an unknown share", QStringLiteral("fs99"), movie, 404},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(QUrl(host->sharedAddressOf(c.shareID, c.fileID))).status, c.status);
    }
    // Ranged, as the user's own files are; and the user's own file of that identifier is the user's.
    const Answer part = get(QUrl(host->sharedAddressOf(albumShare, clip)), {}, "bytes=100-199");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, clipBytes.mid(100, 100));
    // The clip has this same identifier, so only the kind of address decides whose bytes come
    // back.
    EXPECT_EQ(get(QUrl(host->addressOf(ownVideo))).body, ownBytes);
}

TEST(StandinFamilyVideoDemo, TheDemoMembersSharedVideoPlays)
{
    // Declared before the service, so the folder is removed only after the service is gone.
    QTemporaryDir data;
    standin::VexoService::Options options;
    options.dataFolder = data.path();
    standin::VexoService service(options);
    QString error;
    ASSERT_TRUE(standin::DemoDrive::open(service, &error)) << error.toStdString();
    ASSERT_TRUE(service.start());
    standin::FamilyShareStandin &family = standin::familyShareStandin(service);
    const auto drive = family.addMember(kMember, QStringLiteral("小明")); // the member's drive as it is
    std::optional<standin::RemoteEntry> video;
    QString shareID;
    for (const standin::FamilyShare &share : family.shares()) {
        // Shares of other owners are skipped before the lookup. Identifiers repeat between drives,
        // so the item of a user's share could match an unrelated entry in the member's drive.
        const auto item = share.ownerID == kMember ? drive->entry(share.itemID) : std::nullopt;
        if (item && item->name == QStringLiteral("生日 聚会.mp4")) {
            video = item;
            shareID = share.shareID;
        }
    }
    ASSERT_TRUE(video);
    const QJsonObject play = playData(service, video->pickCode, shareID);
    const Answer fetched = get(firstAddress(play));
    ASSERT_EQ(fetched.status, 200) << QJsonDocument(play).toJson().toStdString();
    // The name ends in ".mp4" but the content is a RIFF file, so the check goes by the first bytes
    // and not by the extension.
    EXPECT_TRUE(fetched.body.startsWith("RIFF")) << "a movie of the kind the user's own demo video is";
    EXPECT_EQ(fetched.body.size(), video->size);
    // Size and hash come from the member's tree entry, which ties the downloaded bytes to that
    // drive.
    EXPECT_EQ(sha1Of(fetched.body), video->sha1);
}

} // namespace family_video
