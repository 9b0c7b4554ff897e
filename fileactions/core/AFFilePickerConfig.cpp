/*
 * Builds five ready-made picker records through preset(), which fixes single selection and leaves
 * the extension filter, prompt and start folder unset, so startDirectory() answers "0".
 */
#include "fileactions/core/AFFilePickerConfig.h"

namespace {

AFFilePickerConfig preset(qint64 mode, const QString &title, const QString &confirmTitle, quint64 options)
{
    AFFilePickerConfig config;
    config.mode = mode;
    config.title = title;
    config.confirmButtonTitle = confirmTitle;
    config.options = options;
    config.allowsMultipleSelection = false;
    return config;
}

} // namespace

AFFilePickerConfig AFFilePickerConfig::configForCopyTo()
{
    return preset(0, QStringLiteral("选择复制目标文件夹"), QStringLiteral("复制到这里"), 2);
}

AFFilePickerConfig AFFilePickerConfig::configForMoveTo()
{
    return preset(0, QStringLiteral("选择移动目标文件夹"), QStringLiteral("移动到这里"), 2);
}

AFFilePickerConfig AFFilePickerConfig::configForSaveTo()
{
    // 6 is 4 + 2, so the new-folder bit is set here too.
    return preset(0, QStringLiteral("选择保存位置"), QStringLiteral("保存"), 6);
}

AFFilePickerConfig AFFilePickerConfig::configForSelectFile()
{
    // 12 is 8 + 4, without bit 2, so showsNewFolderButton() answers false.
    return preset(1, QStringLiteral("选择文件"), QStringLiteral("选择"), 12);
}

AFFilePickerConfig AFFilePickerConfig::configForSelectFolder()
{
    return preset(0, QStringLiteral("选择文件夹"), QStringLiteral("选择"), 0);
}
