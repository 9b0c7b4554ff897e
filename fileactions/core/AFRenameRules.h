#pragma once

#include <QString>

// The rename dialog's rules, without its widgets: the name is split at its last dot (folders too),
// the user edits the base, the old extension is put back, and an input that is empty after
// trimming, holds a forbidden character or gives the old name sends nothing.
namespace AFRenameRules {

struct SplitName {
    QString base;
    QString extension; // empty when the name has no dot
};
SplitName split(const QString &fileName);

// "请输入新的文件名（扩展名 .ext 将自动保留）:" or "请输入新的文件名:".
QString promptText(const QString &extension);

// The nine characters a name may not hold, as the alert lists them.
QString forbiddenCharactersText();
// Why a name typed for a file or folder cannot be used because of one of those characters
// ("文件名不能包含以下字符: ..."), or empty when it holds none. Rename and both new-folder
// dialogs refuse with this text.
QString forbiddenCharacterRefusal(const QString &name);

struct Outcome {
    enum Kind { Refused, Unchanged, Rename };
    Kind kind = Refused;
    QString alertMessage;     // Refused: "重命名失败"
    QString alertInformative; // Refused: why
    QString newName;          // Rename: the name to send
};
Outcome evaluate(const QString &oldName, const QString &input);

} // namespace AFRenameRules
