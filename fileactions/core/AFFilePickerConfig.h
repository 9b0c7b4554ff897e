#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the cloud-drive picker offers and how it is labelled. A plain record: the picker window
// gives the fields their meaning.
//
//   mode     0 or 3 folders only, 1 or 4 files only, any other value both
//   options  the bit AFFilePickerOptionNewFolder adds the picker's "新建文件夹" button
class AFFilePickerConfig {
public:
    static constexpr quint64 AFFilePickerOptionNewFolder = 2;

    qint64 mode = 0;
    quint64 options = 0;
    std::optional<QStringList> allowedExtensions;
    std::optional<QString> title;              // the picker's title ("选择文件" when none)
    std::optional<QString> prompt;
    std::optional<QString> confirmButtonTitle;
    std::optional<QString> initialDirectory;   // the folder shown first ("0" when none)
    bool allowsMultipleSelection = false;

    // How the picker reads the record.
    bool showsNewFolderButton() const { return (options & AFFilePickerOptionNewFolder) != 0; }
    bool allowsChoosingFolders() const { return mode != 1 && mode != 4; }
    bool allowsChoosingFiles() const { return mode != 0 && mode != 3; }
    // A double-click on a file chooses it and confirms (a double-click on a folder always opens it).
    bool doubleClickOnFileConfirms() const { return mode == 1 || mode == 2; }
    QString windowTitle() const { return title.value_or(QStringLiteral("选择文件")); }
    QString startDirectory() const { return initialDirectory.value_or(QStringLiteral("0")); }

    static AFFilePickerConfig configForCopyTo();
    static AFFilePickerConfig configForMoveTo();
    static AFFilePickerConfig configForSaveTo();
    static AFFilePickerConfig configForSelectFile();
    static AFFilePickerConfig configForSelectFolder();
};
