/*
 * Turns an old name and the typed base into a refusal, no change or a new name: evaluate() trims,
 * runs the character check, puts back the extension found by split() and compares the result with
 * the old name.
 */
#include "fileactions/core/AFRenameRules.h"

#include <QStringList>

#include <utility>

namespace AFRenameRules {

namespace {
const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
} // namespace

SplitName split(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {fileName, {}};
    // "archive.tar.gz" gives "archive.tar" and "gz"; ".profile" gives an empty base and "profile".
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

QString promptText(const QString &extension)
{
    if (extension.isEmpty())
        return QStringLiteral("请输入新的文件名:");
    return QStringLiteral("请输入新的文件名（扩展名 .%1 将自动保留）:").arg(extension);
}

QString forbiddenCharactersText()
{
    QStringList characters;
    for (const QChar c : kForbidden)
        characters << QString(c);
    return characters.join(QLatin1Char(' '));
}

QString forbiddenCharacterRefusal(const QString &name)
{
    for (const QChar c : name) {
        if (kForbidden.contains(c))
            return QStringLiteral("文件名不能包含以下字符: ") + forbiddenCharactersText();
    }
    return {};
}

Outcome evaluate(const QString &oldName, const QString &input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return {Outcome::Refused, QStringLiteral("重命名失败"), QStringLiteral("文件名不能为空"), {}};
    // Checked before the extension goes back on, so only typed characters can cause a refusal.
    if (QString refusal = forbiddenCharacterRefusal(trimmed); !refusal.isEmpty())
        return {Outcome::Refused, QStringLiteral("重命名失败"), std::move(refusal), {}};
    const QString extension = split(oldName).extension;
    const QString newName = extension.isEmpty() ? trimmed : trimmed + QLatin1Char('.') + extension;
    // With "a.txt", typing " a " rebuilds "a.txt" and counts as unchanged.
    if (newName == oldName)
        return {Outcome::Unchanged, {}, {}, {}};
    return {Outcome::Rename, {}, {}, newName};
}

} // namespace AFRenameRules
