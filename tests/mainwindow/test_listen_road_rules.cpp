// The listen road's plain rules: the list of a listen-list reply, the entry that plays, the
// extension lists and the collection listing's first entry.
#include "mainwindow/AFListenRoadRules.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using namespace AFListenRoadRules;

// Text that isn't a JSON object gives an empty object without an error, so a typo in a case would
// be tested as {}.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Folder marks are tested before audio marks, then class, the name's extension and the icon. So
// "a.mp3" with class 0 is a folder, and "cover.jpg" with class 3 is audio.
TEST(ListenRoadRules, EntriesAreFoldersAudioOrNeither)
{
    struct Case {
        const char *entry;
        EntryKind kind;
    };
    // The mere presence of "fc" makes a folder, even when it is null. Type and class count the
    // same as number or text, 0 or "0". A name of "mp3" without a dot has no extension and stays
    // Other.
    const Case cases[] = {
        {R"({"file_name":"a.mp3","fc":"1"})", EntryKind::Folder}, // fc wins even for ".mp3"
        {R"({"file_name":"a.mp3","fc":null})", EntryKind::Folder},
        {R"({"file_name":"a.mp3","file_type":0})", EntryKind::Folder},
        {R"({"file_name":"a.mp3","fileType":"0"})", EntryKind::Folder},
        {R"({"file_name":"a.mp3","class":"0"})", EntryKind::Folder},
        {R"({"file_name":"a.mp3","class":0})", EntryKind::Folder}, // a number by its decimal text
        {R"({"file_name":"cover.jpg","class":"3"})", EntryKind::AudioByClass},
        {R"({"file_name":"notes.txt","class":3})", EntryKind::AudioByClass},
        {R"({"file_name":"x","file_class":"3","file_type":1})", EntryKind::AudioByClass},
        {R"({"file_name":"SONG.MP3","file_type":1})", EntryKind::AudioByExtension},
        {R"({"fileName":"voice.opus"})", EntryKind::AudioByExtension},
        {R"({"n":"take.AIFF"})", EntryKind::AudioByExtension},
        {R"({"file_name":"noext","ico":"FLAC"})", EntryKind::AudioByIcon},
        {R"({"file_name":"noext","ico":"opus"})", EntryKind::AudioByIcon},
        {R"({"file_name":"clip.mp4","ico":"mp4","class":"4"})", EntryKind::Other},
        {R"({"file_name":"mp3"})", EntryKind::Other},
        {R"({})", EntryKind::Other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(classifyListenEntry(object(c.entry)), c.kind);
    }
}

// The listen road accepts "opus" and "aiff" on top of the eight extensions that isAudioFile()
// knows, so the two functions can't stand in for each other.
TEST(ListenRoadRules, TheTenExtensionsAreWiderThanTheEight)
{
    for (const char *extension : {"mp3", "m4a", "aac", "flac", "wav", "ogg", "wma", "ape"}) {
        SCOPED_TRACE(extension);
        EXPECT_TRUE(isAudioFile(QString::fromLatin1(extension)));
        EXPECT_TRUE(isListenAudioExtension(QString::fromLatin1(extension)));
    }
    for (const char *extension : {"opus", "aiff"}) {
        SCOPED_TRACE(extension);
        EXPECT_FALSE(isAudioFile(QString::fromLatin1(extension)));
        EXPECT_TRUE(isListenAudioExtension(QString::fromLatin1(extension)));
    }
    // Neither function folds case or trims: "MP3" and "mp3 " are refused, so a name's extension
    // has to go through lowerExtension() first.
    for (const char *extension : {"MP3", "mp4", "", "mp3 "}) {
        SCOPED_TRACE(extension);
        EXPECT_FALSE(isAudioFile(QString::fromLatin1(extension)));
        EXPECT_FALSE(isListenAudioExtension(QString::fromLatin1(extension)));
    }
    EXPECT_EQ(lowerExtension(QStringLiteral("SONG.Mp3")), QStringLiteral("mp3"));
    // A name without a dot and one ending in a dot both give an empty extension, which the two
    // lists refuse. QString() equals an empty string here, so null and empty aren't told apart.
    EXPECT_EQ(lowerExtension(QStringLiteral("no extension")), QString());
    EXPECT_EQ(lowerExtension(QStringLiteral("dot.")), QString());
}

TEST(ListenRoadRules, TheFileListComesFromTheFirstListKeyOrFromDataItself)
{
    struct Case {
        const char *body;
        ListReply::Status status;
        const char *firstName;
    };
    // The keys rank files_data, filesData, files; data itself is the list when it is an array. The
    // first key present decides even if its value is no list: files_data "x" gives Empty although
    // files holds an entry. A state of true or 1 is needed, and without it the reply is
    // Unreadable, not Empty.
    const Case cases[] = {
        {R"({"state":true,"data":{"files":[{"n":"c"}],"filesData":[{"n":"b"}],"files_data":[{"n":"a"}]}})",
         ListReply::Status::List, "a"},
        {R"({"state":true,"data":{"files":[{"n":"c"}],"filesData":[{"n":"b"}]}})", ListReply::Status::List, "b"},
        {R"({"state":true,"data":{"files":[{"n":"c"}]}})", ListReply::Status::List, "c"},
        {R"({"state":true,"data":[{"n":"d"}]})", ListReply::Status::List, "d"},
        {R"({"state":1,"data":[{"n":"e"}]})", ListReply::Status::List, "e"},
        {R"({"state":true,"data":{"files_data":[]}})", ListReply::Status::Empty, ""},
        {R"({"state":true,"data":{"files_data":"x","files":[{"n":"c"}]}})", ListReply::Status::Empty, ""},
        {R"({"state":true,"data":{"title":"no list"}})", ListReply::Status::Empty, ""},
        {R"({"state":true,"data":[]})", ListReply::Status::Empty, ""},
        {R"({"state":true})", ListReply::Status::Empty, ""},
        {R"({"state":false,"data":[{"n":"a"}]})", ListReply::Status::Unreadable, ""},
        {R"({"data":[{"n":"a"}]})", ListReply::Status::Unreadable, ""},
        {R"([{"n":"a"}])", ListReply::Status::Unreadable, ""},
        {"<html>not json</html>", ListReply::Status::Unreadable, ""},
        {"", ListReply::Status::Unreadable, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const ListReply reply = readListReply(QByteArray(c.body));
        EXPECT_EQ(reply.status, c.status);
        // Only a List reply is sure to have an entry at index 0; for the other statuses the case's
        // name is not compared.
        if (c.status == ListReply::Status::List) {
            EXPECT_EQ(entryName(reply.files.at(0).toObject()), QString::fromUtf8(c.firstName));
        }
    }
}

TEST(ListenRoadRules, TheFirstAudioEntryWinsWithItsOwnKeys)
{
    const QJsonArray files = QJsonDocument::fromJson(R"([
        {"file_name":"folder.mp3","fc":1},
        {"file_name":"cover.jpg","file_type":1},
        {"fileName":"SONG.MP3","pickCode":"pc-song","fileId":"f-song"},
        {"file_name":"later.mp3","pick_code":"pc-later","file_id":"f-later"}
    ])")
                                 .array();
    // Entry 0 is a folder through its "fc" despite the .mp3 name, and entry 1 is a picture. Entry
    // 2 wins by its upper-case extension, before the equally playable entry 3.
    ASSERT_EQ(firstAudioEntry(files), 2);
    const ListenTrack track = trackOfEntry(files.at(2).toObject(), QStringLiteral("听单"));
    EXPECT_EQ(track.pickCode, QStringLiteral("pc-song"));
    EXPECT_EQ(track.fileName, QStringLiteral("SONG.MP3"));
    EXPECT_EQ(track.fileID, QStringLiteral("f-song"));

    // Short keys, and the item's title for a nameless entry.
    const ListenTrack shortKeys = trackOfEntry(object(R"({"class":3,"pc":"p1","fid":77})"), QStringLiteral("听单"));
    EXPECT_EQ(shortKeys.pickCode, QStringLiteral("p1"));
    EXPECT_EQ(shortKeys.fileName, QStringLiteral("听单"));
    // The numeric fid 77 comes out as text, like a string id would.
    EXPECT_EQ(shortKeys.fileID, QStringLiteral("77"));
    // No match gives -1: "a.txt" isn't audio, and "b" is a folder because "fc" is present, even as
    // 0.
    EXPECT_EQ(firstAudioEntry(QJsonDocument::fromJson(R"([{"n":"a.txt"},{"n":"b","fc":0}])").array()), -1);
}

TEST(ListenRoadRules, TheItemIdentifierIsItsDecimalText)
{
    EXPECT_EQ(idText({{QStringLiteral("id"), 12345}}), QStringLiteral("12345"));
    // This is 2^53 + 1, which a double can't hold; read as a double it would come out as
    // 9007199254740992.
    EXPECT_EQ(idText({{QStringLiteral("id"), 9007199254740993LL}}), QStringLiteral("9007199254740993"));
    EXPECT_EQ(idText({{QStringLiteral("id"), QStringLiteral("a&b")}}), QStringLiteral("a&b"));
    EXPECT_EQ(idText({}), QString());
}

// A collection listing follows its own rules, apart from classifyListenEntry(): the name, icon or
// file_type may give an audio extension in either case, or class may be 3.
TEST(ListenRoadRules, ACollectionListingsFirstEntryIsAudioByClassNameOrType)
{
    struct Case {
        const char *entry;
        bool audio;
    };
    // "x.opus" is refused here though the listen road plays it. The file_type is read as an
    // extension, so "wav" counts and the number 1 doesn't.
    const Case cases[] = {
        {R"({"n":"a.mp3"})", true},
        {R"({"file_name":"B.FLAC"})", true},
        {R"({"n":"x","class":"3"})", true},
        {R"({"n":"x","ico":"MP3"})", true},
        {R"({"n":"x","file_type":"wav"})", true},
        {R"({"n":"x.opus"})", false},
        {R"({"n":"a.pdf","ico":"pdf"})", false},
        {R"({"n":"x","file_type":1})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(isCollectionAudioEntry(object(c.entry)), c.audio);
    }
    // With both keys present the short "pc" wins; "pick_code" is used when "pc" is absent.
    EXPECT_EQ(collectionEntryPickCode(object(R"({"pc":"short","pick_code":"long"})")), QStringLiteral("short"));
    EXPECT_EQ(collectionEntryPickCode(object(R"({"pick_code":"long"})")), QStringLiteral("long"));
    // A good reply without data is an empty list, while a false state or broken JSON gives
    // nullopt, so a caller can tell an empty collection from a failed reply.
    EXPECT_EQ(readCollectionFiles(R"({"state":true})"), QJsonArray());
    EXPECT_EQ(readCollectionFiles(R"({"state":false,"data":[{"n":"a"}]})"), std::nullopt);
    EXPECT_EQ(readCollectionFiles("oops"), std::nullopt);
}

} // namespace
