/*
 * Turns JSON replies into lists of row maps for contacts, photos, albums, categories and shares,
 * and turns rows and sizes back into text. A body goes through replyObject() first; the parsers
 * then pick out the entries, convert each to a map with fixed keys and return them in the order
 * received. A result with no usable entry is replaced by sample rows, and a very short one has
 * sample rows appended, so the parsers do not return an empty list. Nothing is kept between calls.
 */
#include "backup/windows/AFBackupPageRows.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace AFBackupPageRows {

namespace {

// Row key that tells photos, albums, categories and shares apart. Contact and placeholder rows do
// not carry it.
const QString kType = QStringLiteral("type");

// The value when it is a text (or a number, written as text), else `fallback`.
QString text(const QVariantMap &entry, const char *key, const QString &fallback = QString())
{
    const QVariant value = entry.value(QLatin1String(key));
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Whole numbers go through qint64 because QString::number() keeps only six significant
        // digits of a double: 1234567.0 gives "1234567" rather than "1.23457e+06", while 2.5 stays
        // "2.5".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    default: return fallback;
    }
}

// Only real number types count. A boolean or a numeric text such as "12" does not, so number()
// turns both into 0.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return true;
    default: return false;
    }
}

// The value when it is a number, else 0.
QVariant number(const QVariantMap &entry, const char *key)
{
    const QVariant value = entry.value(QLatin1String(key));
    return isNumber(value) ? value : QVariant(0);
}

// Seconds since 1970 (a number or a numeric text) in the local time zone; "" when absent.
QString dateText(const QVariantMap &entry, const char *key, const QString &format)
{
    const QVariant value = entry.value(QLatin1String(key));
    bool ok = isNumber(value);
    double seconds = value.toDouble();
    if (!ok && value.typeId() == QMetaType::QString)
        seconds = value.toString().toDouble(&ok);
    if (!ok)
        return {};
    // Multiplying before the cast keeps fractions of a second: 1.5 becomes 1500 ms, not 1000.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)).toString(format);
}

// "data" → "list" of the reply, entries that are not objects left out.
QList<QVariantMap> listOf(const QVariantMap &reply)
{
    // A missing or wrongly typed level gives an empty list, so callers cannot tell a malformed
    // reply from one that has no entries.
    QList<QVariantMap> out;
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return out;
    const QVariant list = data.toMap().value(QStringLiteral("list"));
    if (list.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &entry : list.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            out << entry.toMap();
    return out;
}

// `limit` is the total number of rows wanted, not the number to add: 7 rows with a limit of 8 take
// one sample, and a list already at the limit stays as it is. Samples go behind the existing rows.
void fill(QVariantList &rows, const QVariantList &samples, qsizetype limit)
{
    for (const QVariant &sample : samples) {
        if (rows.size() >= limit)
            return;
        rows << sample;
    }
}

// Names, places and groups hold Chinese text and need fromUtf8(); the phone goes through
// fromLatin1() and must stay ASCII. The same split applies to dates and icon names in the builders
// below. Rows built this way have no "id", unlike parsed ones, so a reader of the rows must cope
// with its absence.
QVariantMap contact(const char *name, const char *phone, const char *location, const char *group)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("phone"), QString::fromLatin1(phone)},
            {QStringLiteral("location"), QString::fromUtf8(location)},
            {QStringLiteral("group"), QString::fromUtf8(group)}};
}

QVariantMap photo(const char *name, qint64 size, const char *date)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("size"), size},
            {QStringLiteral("date"), QString::fromLatin1(date)},
            {kType, QStringLiteral("photo")}};
}

QVariantMap category(const char *name, qint64 count, const char *icon)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("count"), count},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {kType, QStringLiteral("category")}};
}

QVariantMap shared(const char *name, const char *owner, qint64 count)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("owner"), QString::fromUtf8(owner)},
            {QStringLiteral("count"), count},
            {kType, QStringLiteral("shared")}};
}

QVariantMap album(const char *name, qint64 count, qint64 size, const char *created)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("count"), count},
            {QStringLiteral("size"), size},
            {QStringLiteral("createDate"), QString::fromLatin1(created)},
            {kType, QStringLiteral("album")}};
}

// Replaces the known codes with their display names: "d1" becomes "朋友". Any other code, the empty
// one included, is returned as it is.
QString groupName(const QString &code)
{
    if (code == QLatin1String("dd"))
        return QStringLiteral("家庭");
    if (code == QLatin1String("d1"))
        return QStringLiteral("朋友");
    if (code == QLatin1String("work"))
        return QStringLiteral("工作");
    return code;
}

// Phone and place from "tel".
QPair<QString, QString> phoneOf(const QVariant &tel)
{
    // Three shapes are accepted: a plain text, a list that starts with a text, and a list that
    // starts with an object. The first two give a phone without a place; anything else, such as a
    // bare number, gives two empty strings.
    if (tel.typeId() == QMetaType::QString)
        return {tel.toString(), QString()};
    if (tel.typeId() != QMetaType::QVariantList || tel.toList().isEmpty())
        return {};
    // Only the first entry of the list is used; further phones are dropped.
    const QVariant first = tel.toList().first();
    if (first.typeId() == QMetaType::QString)
        return {first.toString(), QString()};
    if (first.typeId() == QMetaType::QVariantMap && !first.toMap().isEmpty()) {
        const QVariantMap map = first.toMap();
        // The object's key is the phone and its value the place: {"13800000001": "北京"} gives the
        // phone "13800000001" and the place "北京". A QVariantMap is sorted by key, so of several
        // phones the smallest key is taken, not the first one sent.
        const QVariant place = map.cbegin().value();
        return {map.cbegin().key(), place.typeId() == QMetaType::QString ? place.toString() : QString()};
    }
    return {};
}

QString groupOf(const QVariant &group)
{
    QString code;
    // Takes a text or the first text of a list. With neither, the code stays empty, and so does
    // the group.
    if (group.typeId() == QMetaType::QString)
        code = group.toString();
    else if (group.typeId() == QMetaType::QVariantList && !group.toList().isEmpty()
             && group.toList().first().typeId() == QMetaType::QString)
        code = group.toList().first().toString();
    return groupName(code);
}

// Units are powers of 1024, and a size equal to a threshold already takes the larger unit: 1023
// gives "1023 B" and 1024 gives "1.0 KB". Without `gigabytes`, megabytes are the last unit,
// however large the number grows.
QString sizeText(double bytes, bool gigabytes)
{
    if (bytes < 1024)
        return QString::asprintf("%.0f B", bytes);
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", bytes / 1024);
    if (!gigabytes || bytes < 1073741824)
        return QString::asprintf("%.1f MB", bytes / 1048576);
    return QString::asprintf("%.1f GB", bytes / 1073741824);
}

// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
QString csvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))
        && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer ones are added, otherwise the outer pair would be
    // doubled too. The value a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QVariantList mockContacts()
{
    return {contact("张伟", "13812345678", "北京 移动", "家庭"),  contact("王芳", "13923456789", "上海 联通", "家庭"),
            contact("李娜", "13734567890", "广州 电信", "家庭"),  contact("刘洋", "13645678901", "深圳 移动", "家庭"),
            contact("陈静", "13556789012", "杭州 联通", "家庭"),  contact("杨磊", "13467890123", "成都 电信", "朋友"),
            contact("赵敏", "13378901234", "武汉 移动", "朋友"),  contact("黄强", "13289012345", "南京 联通", "朋友"),
            contact("周杰", "13190123456", "西安 电信", "工作"),  contact("吴婷", "13001234567", "重庆 移动", "工作")};
}

// The dates here are finished display text, whereas parsed photos get theirs from dateText().
QVariantList mockPhotos()
{
    return {photo("IMG_2024_0001.jpg", 2097152, "2024-12-01 10:30"), photo("IMG_2024_0002.jpg", 1572864, "2024-12-01 11:15"),
            photo("DSC_0045.png", 3145728, "2024-12-02 14:20"), photo("Screenshot_2024.png", 524288, "2024-12-03 09:45"),
            photo("Photo_2024_12.heic", 4194304, "2024-12-04 16:30")};
}

QVariantList mockCategories()
{
    return {category("人像", 456, "person.crop.rectangle"), category("风景", 789, "photo.on.rectangle"),
            category("美食", 234, "fork.knife"), category("旅行", 567, "airplane"), category("宠物", 123, "pawprint")};
}

QVariantList mockShared()
{
    return {shared("家庭相册", "张伟", 234), shared("团队活动", "王芳", 567), shared("项目资料", "李娜", 89),
            shared("聚会照片", "刘洋", 456), shared("工作文档", "陈静", 123)};
}

// This list mixes albums with category and share rows, so whoever draws it has to look at each
// row's "type" and not assume the album keys.
QVariantList mockPhotoAlbums()
{
    // The row is taken by value and returned with an empty "cover", a key that parsed albums also
    // have.
    auto withCover = [](QVariantMap row) {
        row.insert(QStringLiteral("cover"), QString());
        return row;
    };
    auto plainCategory = [](const char *name, qint64 count) {
        return QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("count"), count},
                           {kType, QStringLiteral("category")}};
    };
    // These rows describe the sharing under "users" and have no "owner", unlike those built by
    // shared().
    auto sharedWith = [](const char *name, const char *users, qint64 count) {
        return QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("users"), QString::fromUtf8(users)},
                           {QStringLiteral("count"), count}, {kType, QStringLiteral("shared")}};
    };
    return {withCover(album("手机相册", 1234, 2147483648LL, "2024-01-01")),
            withCover(album("微信图片", 567, 536870912, "2024-03-15")),
            plainCategory("人物", 342),
            plainCategory("风景", 256),
            plainCategory("美食", 128),
            sharedWith("家庭相册", "与家人共享", 89),
            sharedWith("旅行记录", "与3位好友共享", 234),
            withCover(album("截图", 89, 134217728, "2024-06-20")),
            withCover(album("相机", 456, 1073741824, "2024-02-10"))};
}

// Adds up to three contacts while the total stays within 8, so the 4 rows at which
// parseContactsData() still pads become 7.
void addMockContactsToFillList(QVariantList &rows)
{
    fill(rows,
         {contact("测试联系人1", "13800000001", "广东深圳", "家庭"), contact("测试联系人2", "13800000002", "北京", "朋友"),
          contact("测试联系人3", "13800000003", "上海", "工作")},
         8);
}

void addMockPhotosToFillList(QVariantList &rows)
{
    fill(rows, {photo("测试图片1.jpg", 1048576, "2024-11-20"), photo("测试图片2.png", 2097152, "2024-11-21")}, 5);
}

void addMockCategoriesToFillList(QVariantList &rows) { fill(rows, {category("其他", 100, "folder")}, 5); }

void addMockSharedToFillList(QVariantList &rows) { fill(rows, {shared("测试共享", "测试用户", 50)}, 5); }

void addMockPhotoAlbumsToFillList(QVariantList &rows)
{
    fill(rows, {album("其他图片", 100, 104857600, "2024-07-01"), album("收藏", 50, 52428800, "2024-08-01")}, 5);
}

// A row that carries only a message. It is recognised by its "placeholder" key, since it has none
// of the usual row keys.
QVariantMap placeholderRow(const QString &message)
{
    return {{QStringLiteral("placeholder"), true}, {QStringLiteral("message"), message}};
}

// Gives no value for malformed JSON and also for valid JSON whose top level is not an object, such
// as an array. An empty object is accepted and gives an empty map.
std::optional<QVariantMap> replyObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

// Expects the value of the reply's data, not the whole reply, and looks for its list under
// "contact", where the other parsers read "list".
QVariantList parseContactsData(const QVariant &data)
{
    const QVariant list = data.typeId() == QMetaType::QVariantMap ? data.toMap().value(QStringLiteral("contact")) : QVariant();
    QVariantList rows;
    if (list.typeId() == QMetaType::QVariantList) {
        for (const QVariant &value : list.toList()) {
            // Entries that are not objects are skipped. An object with no fields still becomes a
            // row, with the name "未知" and the other values empty.
            if (value.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap entry = value.toMap();
            const auto [phone, location] = phoneOf(entry.value(QStringLiteral("tel")));
            rows << QVariantMap{{QStringLiteral("id"), text(entry, "id")},
                                {QStringLiteral("name"), text(entry, "name", QStringLiteral("未知"))},
                                {QStringLiteral("phone"), phone},
                                {QStringLiteral("location"), location},
                                {QStringLiteral("firstPy"), text(entry, "first_py")},
                                {QStringLiteral("organization"), text(entry, "organization")},
                                {QStringLiteral("group"), groupOf(entry.value(QStringLiteral("group")))}};
        }
    }
    // Reached for a missing list, a wrongly typed one and a truly empty one alike; the caller gets
    // the samples with no sign of which it was.
    if (rows.isEmpty())
        return mockContacts();
    // Up to 4 real contacts get samples added, so 3 become 6; from 5 on the list is returned as
    // received.
    if (rows.size() <= 4)
        addMockContactsToFillList(rows);
    return rows;
}

namespace {

// Shared path of the four list parsers: `samples` replaces an empty result, `pad` extends a short
// one, and `convert` maps one reply entry to one row. As no entry is dropped in the conversion,
// checking `entries` for emptiness is enough.
template <typename Convert>
QVariantList parseList(const QVariantMap &reply, QVariantList (*samples)(), void (*pad)(QVariantList &), Convert convert)
{
    const QList<QVariantMap> entries = listOf(reply);
    if (entries.isEmpty())
        return samples();
    QVariantList rows;
    for (const QVariantMap &entry : entries)
        rows << convert(entry);
    // One or two rows are padded, three or more are left alone. Two photos become 4, since two
    // samples fit under the limit of 5.
    if (rows.size() <= 2)
        pad(rows);
    return rows;
}

// Photos and albums: a refusal with an error text gives the sample rows; otherwise as any list.
template <typename Convert>
QVariantList parsePhotoSide(const QVariantMap &reply, QString *error, QVariantList (*samples)(),
                            void (*pad)(QVariantList &), Convert convert)
{
    // Both signs are needed for a refusal: "state" false or missing, and an "error" key. A reply
    // without "state" but also without "error" is still read as a list. `error` may be null and is
    // written only here, so a caller that reuses the string has to clear it beforehand.
    if (!reply.value(QStringLiteral("state")).toBool() && reply.contains(QStringLiteral("error"))) {
        if (error)
            *error = reply.value(QStringLiteral("error")).toString();
        return samples();
    }
    return parseList(reply, samples, pad, convert);
}

} // namespace

QVariantList parsePhotosData(const QVariantMap &reply, QString *error)
{
    // Size and date differ in what they accept: a numeric text as "s" gives 0, while the same kind
    // of text as "te" is still turned into a date.
    return parsePhotoSide(reply, error, &mockPhotos, &addMockPhotosToFillList, [](const QVariantMap &entry) {
        return QVariantMap{{QStringLiteral("id"), text(entry, "fid")},
                           {QStringLiteral("name"), text(entry, "n", QStringLiteral("未命名照片"))},
                           {QStringLiteral("size"), number(entry, "s")},
                           {QStringLiteral("thumb"), text(entry, "u")},
                           {QStringLiteral("date"), dateText(entry, "te", QStringLiteral("yyyy-MM-dd HH:mm"))},
                           {kType, QStringLiteral("photo")}};
    });
}

QVariantList parsePhotoAlbumsData(const QVariantMap &reply, QString *error)
{
    return parsePhotoSide(reply, error, &mockPhotoAlbums, &addMockPhotoAlbumsToFillList, [](const QVariantMap &entry) {
        // An absent or empty "cover" falls back to "thumb"; when both are missing, the row's cover
        // is an empty string.
        const QString cover = text(entry, "cover");
        return QVariantMap{{QStringLiteral("id"), text(entry, "id")},
                           {QStringLiteral("name"), text(entry, "name", QStringLiteral("未命名相册"))},
                           {QStringLiteral("count"), number(entry, "count")},
                           {QStringLiteral("size"), number(entry, "size")},
                           {QStringLiteral("createDate"), dateText(entry, "ct", QStringLiteral("yyyy-MM-dd"))},
                           {QStringLiteral("cover"), cover.isEmpty() ? text(entry, "thumb") : cover},
                           {kType, QStringLiteral("album")}};
    });
}

// There is no error output here or in parseSharedData(): a refused request without entries simply
// ends in the sample rows.
QVariantList parseCategoriesData(const QVariantMap &reply)
{
    return parseList(reply, &mockCategories, &addMockCategoriesToFillList, [](const QVariantMap &entry) {
        return QVariantMap{{QStringLiteral("id"), text(entry, "id")},
                           {QStringLiteral("name"), text(entry, "name", QStringLiteral("未命名分类"))},
                           {QStringLiteral("count"), number(entry, "count")},
                           {kType, QStringLiteral("category")},
                           {QStringLiteral("icon"), text(entry, "icon", QStringLiteral("folder"))}};
    });
}

QVariantList parseSharedData(const QVariantMap &reply)
{
    return parseList(reply, &mockShared, &addMockSharedToFillList, [](const QVariantMap &entry) {
        return QVariantMap{{QStringLiteral("id"), text(entry, "id")},
                           {QStringLiteral("name"), text(entry, "name", QStringLiteral("未命名共享"))},
                           {QStringLiteral("owner"), text(entry, "owner", QStringLiteral("未知用户"))},
                           {QStringLiteral("count"), number(entry, "count")},
                           {kType, QStringLiteral("shared")}};
    });
}

// Photos stop at megabytes and albums go on to gigabytes: 1610612736 bytes read "1536.0 MB" here
// and "1.5 GB" in albumSizeText().
QString photoSizeText(double bytes) { return sizeText(bytes, false); }

QString albumSizeText(double bytes) { return sizeText(bytes, true); }

QByteArray contactsCsv(const QVariantList &rows)
{
    // The column titles must keep the order of the keys in the loop below. With no rows, the
    // result is this line alone.
    QString out = QStringLiteral("姓名,电话,归属地,分组\n");
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        QStringList fields;
        for (const char *key : {"name", "phone", "location", "group"})
            fields << csvField(row.value(QLatin1String(key)).toString());
        out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

} // namespace AFBackupPageRows
