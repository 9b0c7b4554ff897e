// The proapi host's space figures of the signed-in account:
//
//   GET /ios/2.0/user/count_space_nums   used and total bytes ("rt_space_info") and bytes per kind
//                                        ("type_summury", kinds by file extension) of the live
//                                        files of the drive; the total is the account's quota
//
// A request without a live session is refused with state false. A test may script the reply
// like any file endpoint's (RemoteTree::script with the path).
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace standin {

namespace {

// The same string serves two uses: escaped and closed with "$" it is the route's pattern, and
// unchanged it is the path under which a scripted reply is looked up. A test's script has to name
// exactly this path.
const QString kSpacePath = QStringLiteral("/ios/2.0/user/count_space_nums");

// The service's kinds by extension; anything else is "OTHER".
QString kindOfName(const QString &name)
{
    // Built once, on the first call; the language lets only one thread initialise a function's
    // static, so requests arriving together share the finished map and afterwards only read it.
    static const QHash<QString, QString> kinds = [] {
        QHash<QString, QString> map;
        const struct {
            const char *kind;
            const char *extensions;
        } table[] = {
            {"PIC", "jpg jpeg png gif bmp webp heic tif tiff svg"},
            {"BOOK", "doc docx xls xlsx ppt pptx pdf txt rtf pages numbers key"},
            {"EXE", "exe dmg pkg apk msi app deb"},
            {"MUS", "mp3 wav flac aac m4a wma ogg ape"},
            {"AVI", "mp4 avi mkv mov wmv flv rmvb rm m4v ts webm"},
            {"RAR", "rar zip 7z tar gz bz2 xz iso"},
            {"DOCS", "epub mobi azw azw3 chm"},
        };
        // The lists are split at every single space, so a doubled space would add an empty
        // extension and give names without a suffix that row's kind. Entries must be lower case,
        // because the lookup lowers the suffix first.
        for (const auto &row : table)
            for (const QString &extension : QString::fromLatin1(row.extensions).split(QLatin1Char(' ')))
                map.insert(extension, QString::fromLatin1(row.kind));
        return map;
    }();
    // Only the part after the last dot counts: "Photo.JPG" becomes "jpg" and is PIC,
    // "backup.tar.gz" becomes "gz" and is RAR, and "README" has no suffix and falls to OTHER.
    return kinds.value(QFileInfo(name).suffix().toLower(), QStringLiteral("OTHER"));
}

QString sizeText(qint64 bytes)
{
    // Units step by 1024 and the C locale fixes the decimal point whatever the machine's settings,
    // so 1572864 bytes reads "1.50MB" once the space is taken out.
    return QLocale::c().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat).remove(QLatin1Char(' '));
}

QJsonObject spaceReply(RemoteTree &tree, qint64 quota)
{
    qint64 used = 0;
    QHash<QString, qint64> perKind;
    // Each file is added to the total and to exactly one kind, so the sizes per kind add up to
    // `used`. Folders are skipped in both.
    for (const RemoteEntry &entry : tree.descendants(QStringLiteral("0"), true)) {
        if (entry.isDirectory)
            continue;
        used += entry.size;
        perKind[kindOfName(entry.name)] += entry.size;
    }
    QJsonObject summary{{QStringLiteral("work_count_times"), 0}};
    // Only kinds that occur get an entry; a drive without music has no "MUS" key, not one of size
    // 0.
    for (auto it = perKind.cbegin(); it != perKind.cend(); ++it)
        summary.insert(it.key(), QJsonObject{{QStringLiteral("size"), it.value()}, {QStringLiteral("size_format"), sizeText(it.value())}});
    // The remainder is held at zero when the drive is over quota: with a quota of 1000 and 1200
    // bytes used, all_use is 1200 and all_remain 0.
    const QJsonObject space{
        {QStringLiteral("all_use"), QJsonObject{{QStringLiteral("size"), used}, {QStringLiteral("size_format"), sizeText(used)}}},
        {QStringLiteral("all_total"), QJsonObject{{QStringLiteral("size"), quota}, {QStringLiteral("size_format"), sizeText(quota)}}},
        {QStringLiteral("all_remain"), QJsonObject{{QStringLiteral("size"), std::max<qint64>(0, quota - used)}}},
    };
    return {{QStringLiteral("state"), true},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("rt_space_info"), space}, {QStringLiteral("type_summury"), summary}}}};
}

} // namespace

void installSpaceEndpoints(VexoService &service)
{
    // The handler keeps only a weak pointer, so a registered route does not prolong the tree's
    // life; each request locks it anew.
    std::weak_ptr<RemoteTree> weakTree = RemoteTree::of(service);
    VexoService *serviceRef = &service;
    service.route(QStringLiteral("proapi"), QStringLiteral("GET"), QRegularExpression::escape(kSpacePath) + QStringLiteral("$"),
                  [weakTree, serviceRef](const httplib::Request &request, httplib::Response &response) {
                      const auto tree = weakTree.lock();
                      if (!tree) {
                          response.status = 503;
                          return;
                      }
                      const files::Params params(request);
                      // Scripts are tried before the session is looked at, so a test can script
                      // this path without logging in.
                      if (files::answerScripted(*tree, kSpacePath, response))
                          return;
                      const auto user = authStandin(*serviceRef).userForCookieHeader(
                          QString::fromStdString(request.get_header_value("Cookie")));
                      if (!user) {
                          files::reply(params, response,
                                       {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("未登录")}});
                          return;
                      }
                      // The used bytes come from the service's one tree, whoever is signed in;
                      // only the quota belongs to the account.
                      files::reply(params, response, spaceReply(*tree, user->sizeTotal));
                  });
}

} // namespace standin
