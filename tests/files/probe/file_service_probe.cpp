// A separate process over the same home as the test that starts it: prints what the shared file
// cache service loaded from the preferences.
//   file_service_probe <folder>...   →  "cloudDownloadDirectoryID=<id>", "<folder>=<id>:<name>,...",
//                                        "user=<id>,..." (the user's files)
#include "files/AFFileServiceImpl.h"
#include "model/AFFileNode.h"
#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::DispatchQueue::main();
    const auto service = AFFileServiceImpl::sharedService();
    QStringList lines{QStringLiteral("cloudDownloadDirectoryID=") + service->cloudDownloadDirectoryID()};
    for (const QString &folder : app.arguments().mid(1)) {
        QStringList entries;
        for (const auto &node : service->filesInDirectory(folder))
            entries << node->fileID() + QLatin1Char(':') + node->fileName();
        lines << folder + QLatin1Char('=') + entries.join(QLatin1Char(','));
    }
    service->getUserFilesWithCompletion([&](const AFFileService::NodeList &files, std::optional<platform::Error>) {
        QStringList found;
        for (const auto &node : files)
            found << node->fileID();
        lines << QStringLiteral("user=") + found.join(QLatin1Char(','));
        app.quit();
    });
    const int code = app.exec();
    std::fputs((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    return code;
}
