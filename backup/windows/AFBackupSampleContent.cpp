/*
 * Supplies fixed-length sample lists for five kinds of backup content and derives the texts that
 * describe one contact. The list makers take no input and build a new list on each call, so a
 * caller may change its copy freely. Title and initial both start from contactName, so they agree
 * on when a contact counts as nameless; the subtitle ignores the name and looks only at phone
 * numbers and e-mail addresses.
 */
#include "backup/windows/AFBackupSampleContent.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QVariantMap>

namespace AFBackupSampleContent {

QList<platform::VCardContact> contacts()
{
    static const struct {
        const char *name;
        const char *phone;
    } samples[] = {
        {"张三", "13800138000"}, {"李四", "13900139000"}, {"王五", "13700137000"}, {"赵六", "13600136000"},
        {"钱七", "13500135000"}, {"孙八", "13400134000"}, {"周九", "13300133000"}, {"吴十", "13200132000"},
    };
    QList<platform::VCardContact> out;
    for (const auto &sample : samples) {
        platform::VCardContact contact;
        // The whole name goes into the given name and the family name stays unset, so contactName
        // first gets " 张三" and trims it to "张三".
        contact.givenName = QString::fromUtf8(sample.name);
        contact.phoneNumbers << platform::LabeledValue{QStringLiteral("main"), QString::fromLatin1(sample.phone)};
        out << contact;
    }
    return out;
}

QVariantList photos()
{
    QVariantList out;
    for (int i = 0; i < 20; ++i)
        out << QVariant();
    return out;
}

QVariantList wechatFiles()
{
    QVariantList out;
    // bounded() excludes its upper limit, and the sizes are drawn anew on each call, so two calls
    // give different rows.
    for (int i = 0; i < 10; ++i)
        out << QVariantMap{{QStringLiteral("name"), QStringLiteral("微信文件_%1.pdf").arg(i)},
                           {QStringLiteral("size"), qint64(QRandomGenerator::global()->bounded(10000000))}};
    return out;
}

QVariantList documents()
{
    QVariantList out;
    // Read once before the loop, so all 15 rows carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 15; ++i)
        out << QVariantMap{{QStringLiteral("name"), QStringLiteral("文档_%1.docx").arg(i)}, {QStringLiteral("date"), now}};
    return out;
}

QVariantList messages()
{
    QVariantList out;
    for (int i = 0; i < 20; ++i)
        out << QVariantMap{{QStringLiteral("contact"), QStringLiteral("联系人_%1").arg(i)},
                           {QStringLiteral("message"), QStringLiteral("这是一条消息内容...")}};
    return out;
}

QString contactName(const platform::VCardContact &contact)
{
    // Trimming drops the joining space when either part is empty, so a contact with neither gives
    // an empty text, which the title and the initial test for.
    return QStringLiteral("%1 %2").arg(contact.familyName, contact.givenName).trimmed();
}

QString contactTitle(const platform::VCardContact &contact)
{
    const QString name = contactName(contact);
    return name.isEmpty() ? QStringLiteral("未命名联系人") : name;
}

QString contactInitial(const platform::VCardContact &contact)
{
    const QString name = contactName(contact);
    if (name.isEmpty())
        return QStringLiteral("?");
    // A character outside the basic plane is two code units.
    return name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
}

QString contactSubtitle(const platform::VCardContact &contact)
{
    if (!contact.phoneNumbers.isEmpty())
        return contact.phoneNumbers.first().value;
    if (!contact.emailAddresses.isEmpty())
        return contact.emailAddresses.first().value;
    return {};
}

} // namespace AFBackupSampleContent
