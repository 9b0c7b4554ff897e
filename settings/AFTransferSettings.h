#pragma once

#include <QString>
#include <QVariantMap>

#include <array>

namespace platform {
class UserDefaults;
}

// The download folder and the two task counts, as the settings window and the main window's
// settings page read and announce them. Values corrected while reading are never written back.
inline const QString AFDefaultDownloadPath = QStringLiteral("AFDefaultDownloadPath");
inline const QString AFUseDefaultDownloadLocation = QStringLiteral("AFUseDefaultDownloadLocation");

struct AFTransferSettings {
    QString downloadPath;
    bool useDefaultLocation = true;
    qint64 maxUploadTasks = 3;
    qint64 maxDownloadTasks = 3;

    // The count a transfer engine runs with when none (or one outside 1 to 5) is stored.
    static constexpr qint64 kDefaultTaskCount = 3;
    static bool isValidTaskCount(qint64 count) { return count >= 1 && count <= 5; }
    // 1 to 5 as it is, anything else 3.
    static qint64 normalizedTaskCount(qint64 stored);
    static qint64 storedTaskCount(const platform::UserDefaults &defaults, const QString &key);
    // The stored folder, or, when none is stored, the folder downloads go to (the data center's
    // download path, else its default). Whether it exists is not asked.
    static QString storedDownloadPath(const platform::UserDefaults &defaults);
    // Stores a folder given in the settings under AFDefaultDownloadPath and makes it the folder
    // that downloads go to (the data center's download path, which file actions, transfer pages,
    // extraction and file opening take): a folder the settings show is where files land. The
    // caller synchronises the defaults. An empty path changes neither.
    static void storeDownloadPath(platform::UserDefaults &defaults, const QString &path);
    // The stored flag when a number (or Boolean) is stored, otherwise true.
    static bool storedUseDefaultLocation(const platform::UserDefaults &defaults);

    static AFTransferSettings load(const platform::UserDefaults &defaults);
    // The user information of AFSettingsDidChangeNotification: exactly the four values.
    QVariantMap changeUserInfo() const;
};

// The page sizes of the drive's file list that the advanced settings offer, by segment.
namespace AFPageSizeChoices {
inline constexpr std::array<qint64, 4> kSizes{30, 50, 100, 1000};
inline constexpr int kDefaultSegment = 1; // 50
// The segment of a stored size; any size that is not offered shows as 50.
int segmentForPageSize(qint64 size);
// The size of a segment; no segment (or an unknown one) gives 50.
qint64 pageSizeForSegment(int segment);
} // namespace AFPageSizeChoices
