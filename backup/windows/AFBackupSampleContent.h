#pragma once

#include "platform/vcard_reader.h"

#include <QList>
#include <QString>
#include <QVariantList>

// The rows the backup window lists for each kind: sample data it makes itself, and the texts a
// contact row shows.
namespace AFBackupSampleContent {

// Eight contacts: a two-character given name and one 11-digit mobile number beginning with 13,
// labelled as the main number.
QList<platform::VCardContact> contacts();
// 20 empty placeholder entries.
QVariantList photos();
// 10 records {"name": "微信文件_<i>.pdf", "size": 0 … 9,999,999}.
QVariantList wechatFiles();
// 15 records {"name": "文档_<i>.docx", "date": now}.
QVariantList documents();
// 20 records {"contact": "联系人_<i>", "message": "这是一条消息内容..."}.
QVariantList messages();

// The family and the given name joined by a space, trimmed.
QString contactName(const platform::VCardContact &contact);
// The row title: the name, or "未命名联系人".
QString contactTitle(const platform::VCardContact &contact);
// The first character of the name, or "?".
QString contactInitial(const platform::VCardContact &contact);
// The first phone number, else the first e-mail address, else nothing.
QString contactSubtitle(const platform::VCardContact &contact);

} // namespace AFBackupSampleContent
