#include "upload/AFUploadResumeManager.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/standard_paths.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadEngine_p.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUploadResume, "halvern.upload.resume")

const QString AFUploadResumeManager::kChildSeparator = QStringLiteral("_upload_child_");

namespace {

const QString kQueueLabel = QStringLiteral("com.halvern.upload.resume.queue");
const QString kMainFileRecord = QStringLiteral("main.upload.resumedata");
const QString kMainFolderRecord = QStringLiteral("main.folder.upload.resumedata");
const QString kFileRecordSuffix = QStringLiteral(".upload.resumedata");
constexpr int kRecordFileMode = 0600;

platform::Error resumeError(int code)
{
    switch (code) {
    case AFUploadResumeErrorFileSaveRefused:
    case AFUploadResumeErrorFolderSaveRefused:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("断点续传已禁用或数据无效")};
    case AFUploadResumeErrorFileSaveFailed:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("保存单文件断点续传数据失败")};
    case AFUploadResumeErrorFileLoadRefused:
    case AFUploadResumeErrorFolderLoadRefused:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("断点续传已禁用或任务ID无效")};
    case AFUploadResumeErrorFileLoadFailed:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("加载单文件断点续传数据失败")};
    case AFUploadResumeErrorFolderSaveFailed:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("保存文件夹断点续传数据失败")};
    default:
        return {AFUploadResumeManagerErrorDomain, code, QStringLiteral("加载文件夹断点续传数据失败")};
    }
}

void onMain(std::function<void()> work)
{
    platform::DispatchQueue::main()->async(std::move(work));
}

void makeUserOnlyFolder(const QString &path)
{
    if (QDir().mkpath(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

std::shared_ptr<AFUploadResumeManager> AFUploadResumeManager::sharedManager()
{
    return afupload::resumeManagerHolder().get([] { return std::make_shared<AFUploadResumeManager>(); });
}

QString AFUploadResumeManager::defaultResumeDataDirectory()
{
    return platform::dataHomeDirectory() + QLatin1Char('/') + platform::kApplicationFolderName
           + QStringLiteral("/UploadResumeData");
}

AFUploadResumeManager::AFUploadResumeManager(const QString &resumeDataDirectory)
    : m_resumeDataDirectory(resumeDataDirectory),
      m_serialQueue(platform::DispatchQueue::create(kQueueLabel, platform::DispatchQueue::Kind::Serial))
{
    AFFolderUploadResumeData::registerCodableClass();
    makeUserOnlyFolder(m_resumeDataDirectory);
}

// ---- paths ----------------------------------------------------------------------------------------

std::optional<AFUploadResumeManager::Location> AFUploadResumeManager::fileRecordLocation(const QString &identifier) const
{
    Location location;
    const qsizetype at = identifier.indexOf(kChildSeparator);
    if (at >= 0) {
        location.folder = identifier.left(at);
        const QString child = identifier.mid(at + kChildSeparator.size());
        if (!platform::isSafeFileName(child))
            return std::nullopt;
        location.file = child + kFileRecordSuffix;
    } else {
        location.folder = identifier;
        location.file = kMainFileRecord;
    }
    if (!platform::isSafeFileName(location.folder) || !platform::isSafeFileName(location.file))
        return std::nullopt;
    return location;
}

std::optional<QString> AFUploadResumeManager::pathIn(const Location &location, bool createFolder) const
{
    const std::optional<QString> folder = platform::safePathInFolder(m_resumeDataDirectory, location.folder);
    if (!folder)
        return std::nullopt;
    if (createFolder && !QFileInfo(*folder).isDir())
        makeUserOnlyFolder(*folder);
    return platform::safePathInFolder(*folder, location.file);
}

std::optional<QString> AFUploadResumeManager::singleFileResumeDataPath(const QString &identifier)
{
    const std::optional<Location> location = fileRecordLocation(identifier);
    return location ? pathIn(*location, true) : std::nullopt;
}

std::optional<QString> AFUploadResumeManager::folderResumeDataPath(const QString &taskID)
{
    if (!platform::isSafeFileName(taskID))
        return std::nullopt;
    return pathIn({taskID, kMainFolderRecord}, true);
}

// ---- saving and loading -----------------------------------------------------------------------------

bool AFUploadResumeManager::writeRecord(const platform::Codable &record, const QString &path)
{
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(record, &error);
    if (data.isEmpty() || error)
        return false;
    if (const auto failed = platform::writeFileAtomically(path, data, kRecordFileMode)) {
        qCWarning(lcUploadResume) << "resume record not written:" << failed->localizedDescription;
        return false;
    }
    return true;
}

void AFUploadResumeManager::saveSingleFileResumeData(const AFUploadResumeDataPtr &record, SaveCompletion completion)
{
    if (!resumeEnabled() || !record || record->taskID.isEmpty()) {
        if (completion)
            completion(false, resumeError(AFUploadResumeErrorFileSaveRefused));
        return;
    }
    auto self = shared_from_this();
    m_serialQueue->async([self, record, completion] {
        const std::optional<QString> path = self->singleFileResumeDataPath(record->taskID);
        record->lastSaveTime = QDateTime::currentDateTimeUtc();
        const bool saved = path && self->writeRecord(*record, *path);
        if (completion) {
            onMain([completion, saved] {
                completion(saved, saved ? platform::OptionalError() : resumeError(AFUploadResumeErrorFileSaveFailed));
            });
        }
    });
}

void AFUploadResumeManager::saveSingleFileResumeDataImmediately(const AFUploadResumeDataPtr &record)
{
    if (!resumeEnabled() || !record || record->taskID.isEmpty())
        return;
    m_serialQueue->sync([this, record] {
        record->lastSaveTime = QDateTime::currentDateTimeUtc();
        if (const std::optional<QString> path = singleFileResumeDataPath(record->taskID))
            writeRecord(*record, *path);
    });
}

AFUploadResumeDataPtr AFUploadResumeManager::readFileRecord(const QString &identifier)
{
    const std::optional<Location> location = fileRecordLocation(identifier);
    const std::optional<QString> path = location ? pathIn(*location, false) : std::nullopt;
    if (!path || !QFileInfo::exists(*path))
        return nullptr;
    const std::optional<QByteArray> data = platform::readWholeFile(*path, nullptr, kMaximumRecordSize);
    if (!data || data->isEmpty())
        return nullptr;
    std::optional<platform::Error> error;
    auto record = platform::unarchivedObjectOfClass<AFUploadResumeData>(
        *data, {AFUploadResumeData::archiveClassName()}, &error);
    if (!record || error || !record->isValidResumeData())
        return nullptr;
    return record;
}

void AFUploadResumeManager::loadSingleFileResumeData(const QString &identifier, LoadCompletion completion)
{
    if (!resumeEnabled() || identifier.isEmpty()) {
        if (completion)
            completion(nullptr, resumeError(AFUploadResumeErrorFileLoadRefused));
        return;
    }
    auto self = shared_from_this();
    m_serialQueue->async([self, identifier, completion] {
        AFUploadResumeDataPtr record = self->readFileRecord(identifier);
        onMain([completion, record] {
            if (completion)
                completion(record, record ? platform::OptionalError() : resumeError(AFUploadResumeErrorFileLoadFailed));
        });
    });
}

void AFUploadResumeManager::deleteSingleFileResumeData(const QString &identifier)
{
    if (identifier.isEmpty())
        return;
    auto self = shared_from_this();
    m_serialQueue->async([self, identifier] {
        const std::optional<Location> location = self->fileRecordLocation(identifier);
        if (const std::optional<QString> path = location ? self->pathIn(*location, false) : std::nullopt)
            QFile::remove(*path);
    });
}

bool AFUploadResumeManager::hasValidSingleFileResumeData(const QString &identifier, const QString &filePath,
                                                         qint64 totalSize)
{
    if (!resumeEnabled() || identifier.isEmpty() || filePath.isEmpty())
        return false;
    AFUploadResumeDataPtr record;
    m_serialQueue->sync([&] { record = readFileRecord(identifier); });
    return record && record->isCompatibleWithFile(filePath, totalSize);
}

void AFUploadResumeManager::saveFolderResumeData(const AFFolderUploadResumeDataPtr &record, SaveCompletion completion)
{
    if (!resumeEnabled() || !record || record->taskID.isEmpty()) {
        if (completion)
            completion(false, resumeError(AFUploadResumeErrorFolderSaveRefused));
        return;
    }
    auto self = shared_from_this();
    m_serialQueue->async([self, record, completion] {
        const std::optional<QString> path = self->folderResumeDataPath(record->taskID);
        record->lastSaveTime = QDateTime::currentDateTimeUtc();
        const bool saved = path && self->writeRecord(*record, *path);
        if (completion) {
            onMain([completion, saved] {
                completion(saved, saved ? platform::OptionalError() : resumeError(AFUploadResumeErrorFolderSaveFailed));
            });
        }
    });
}

void AFUploadResumeManager::saveFolderResumeDataImmediately(const AFFolderUploadResumeDataPtr &record)
{
    if (!resumeEnabled() || !record || record->taskID.isEmpty())
        return;
    m_serialQueue->sync([this, record] {
        record->lastSaveTime = QDateTime::currentDateTimeUtc();
        if (const std::optional<QString> path = folderResumeDataPath(record->taskID))
            writeRecord(*record, *path);
    });
}

AFFolderUploadResumeDataPtr AFUploadResumeManager::readFolderRecord(const QString &taskID)
{
    if (!platform::isSafeFileName(taskID))
        return nullptr;
    const std::optional<QString> path = pathIn({taskID, kMainFolderRecord}, false);
    if (!path || !QFileInfo::exists(*path))
        return nullptr;
    const std::optional<QByteArray> data = platform::readWholeFile(*path, nullptr, kMaximumRecordSize);
    if (!data || data->isEmpty())
        return nullptr;
    std::optional<platform::Error> error;
    auto record = platform::unarchivedObjectOfClass<AFFolderUploadResumeData>(
        *data, {AFFolderUploadResumeData::archiveClassName()}, &error);
    if (!record || error || !record->isValidResumeData())
        return nullptr;
    return record;
}

void AFUploadResumeManager::loadFolderResumeData(const QString &taskID, FolderLoadCompletion completion)
{
    if (!resumeEnabled() || taskID.isEmpty()) {
        if (completion)
            completion(nullptr, resumeError(AFUploadResumeErrorFolderLoadRefused));
        return;
    }
    auto self = shared_from_this();
    m_serialQueue->async([self, taskID, completion] {
        AFFolderUploadResumeDataPtr record = self->readFolderRecord(taskID);
        onMain([completion, record] {
            if (completion)
                completion(record, record ? platform::OptionalError() : resumeError(AFUploadResumeErrorFolderLoadFailed));
        });
    });
}

void AFUploadResumeManager::deleteFolderResumeData(const QString &taskID)
{
    if (!platform::isSafeFileName(taskID))
        return;
    auto self = shared_from_this();
    m_serialQueue->async([self, taskID] {
        if (const std::optional<QString> path = self->pathIn({taskID, kMainFolderRecord}, false))
            QFile::remove(*path);
    });
}

bool AFUploadResumeManager::hasValidFolderResumeData(const QString &taskID, const QString &folderPath)
{
    if (!resumeEnabled() || taskID.isEmpty() || folderPath.isEmpty())
        return false;
    AFFolderUploadResumeDataPtr record;
    m_serialQueue->sync([&] { record = readFolderRecord(taskID); });
    return record && record->isCompatibleWithFolder(folderPath);
}

void AFUploadResumeManager::waitUntilIdle()
{
    m_serialQueue->sync([] {});
}
