/*
 * Holds the label rules of the drive page as free functions over plain variants: reading label and
 * file rows, parsing colours, placing buttons and choosing chips. Colour texts go through
 * colorFromHexString, and the caller supplies its own substitute when that gives nothing.
 * chipEntries uses chipLook to test whether an entry can be shown, so the two agree on what makes
 * a chip. File rows become AFFileNode objects whose label list has the form the chip functions
 * read.
 */
#include "browser/AFLabelRecords.h"

#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLabels, "halvern.mainwindow.browser.labels")

namespace AFLabelRecords {

namespace {

QVariantMap record(const QString &id, const QString &name, const QString &color)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("color"), color}};
}

// A key that is present with a null value counts as absent. Callers pass a null QString as the
// fallback where they must tell "absent" from "empty".
QString text(const QVariantMap &row, const QString &key, const QString &fallback)
{
    const auto it = row.constFind(key);
    if (it == row.cend() || it->isNull())
        return fallback;
    return it->toString();
}

} // namespace

QVariantList builtInLabels()
{
    // Labels 1 and 2 can do without a colour: symbolForLabelName gives their names a symbol in
    // place of the dot.
    return {record(QStringLiteral("1"), QStringLiteral("工作"), QString()),
            record(QStringLiteral("2"), QStringLiteral("个人"), QString()),
            record(QStringLiteral("3"), QStringLiteral("产品类"), QStringLiteral("#FF0000")),
            record(QStringLiteral("4"), QStringLiteral("游戏类"), QStringLiteral("#FFA500")),
            record(QStringLiteral("5"), QStringLiteral("工具产品"), QStringLiteral("#FFFF00")),
            record(QStringLiteral("6"), QStringLiteral("上市材料"), QStringLiteral("#00FF00")),
            record(QStringLiteral("7"), QStringLiteral("我的生活"), QStringLiteral("#0000FF")),
            record(QStringLiteral("8"), QStringLiteral("物联网类"), QStringLiteral("#800080"))};
}

std::optional<QColor> colorFromHexString(const QString &input)
{
    if (input.isNull())
        return std::nullopt;
    QString digits = input;
    digits.remove(QLatin1Char('#'));
    if (digits.size() != 6)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        const int digit = QString(c).toInt(nullptr, 16);
        // toInt gives 0 for a non-hex character, which would pass as the digit 0, so the character
        // is checked separately.
        const bool isHex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        if (!isHex)
            break;
        value = value * 16 + quint32(digit);
    }
    // "#FFA500" is read as 0xFFA500 and gives red 255, green 165, blue 0. "12G456" stops at "G"
    // with 0x12, which leaves red and green at 0 and blue at 18.
    return QColor::fromRgbF(((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, (value & 0xFF) / 255.0f, 1.0f);
}

int contentHeight(qsizetype count, int containerHeight, bool visible)
{
    // Rounded up to whole rows: 9 labels need 3, so 20 * 3 + 8 * 2 + 16 = 92. In a shown container
    // 200 high the available height is 168, and that is returned instead.
    const qsizetype rows = (count + kColumns - 1) / kColumns;
    const int needed = int(20 * rows + 8 * (rows - 1) + 16);
    const int available = visible && containerHeight > 0 ? containerHeight - 32 : 0;
    return available > 0 && needed < available ? available : needed;
}

QPoint buttonOrigin(int index)
{
    // Index 5 is column 1 of row 1, both counted from 0: x = 12 + 81 = 93 and y = 8 + 28 = 36.
    return {kLeadingInset + kColumnStride * (index % kColumns), kTopInset + kRowStride * (index / kColumns)};
}

QString symbolForLabelName(const QString &name)
{
    if (name == QStringLiteral("工作"))
        return QStringLiteral("briefcase.fill");
    if (name == QStringLiteral("个人"))
        return QStringLiteral("person.fill");
    return {};
}

QColor dotColor(const QVariantMap &label, int index)
{
    const QString color = label.value(QStringLiteral("color")).toString();
    if (!color.isEmpty()) {
        if (const auto parsed = colorFromHexString(color))
            return *parsed;
    }
    using namespace platform::ui;
    const QColor palette[] = {systemRedColor(),   systemOrangeColor(), systemYellowColor(),
                              systemGreenColor(), systemBlueColor(),   systemPurpleColor()};
    // Positions wrap round after six, so index 7 is orange; a negative index takes the first
    // colour, red.
    return palette[std::max(index, 0) % 6];
}

AFFileNodePtr fileNodeForLabelRow(const QVariantMap &row)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileName(text(row, QStringLiteral("n"), QStringLiteral("未知文件")));
    node->setFileSize(row.value(QStringLiteral("s")).toLongLong());
    node->setPickCode(text(row, QStringLiteral("pc"), QString(QLatin1String(""))));
    node->setSha1(text(row, QStringLiteral("sha"), QString(QLatin1String(""))));
    const bool folder = row.value(QStringLiteral("fc")).toLongLong() > 0;
    node->setIsDirectory(folder);
    // Null, not empty, when missing: a folder takes "cid", then "fid", then an empty text, while a
    // file looks at "fid" alone.
    const QString cid = text(row, QStringLiteral("cid"), QString());
    const QString fid = text(row, QStringLiteral("fid"), QString());
    if (folder) {
        node->setFileID(!cid.isNull() ? cid : !fid.isNull() ? fid : QString(QLatin1String("")));
        node->setFileType(AFFileNode::KindFolder);
    } else {
        node->setFileID(!fid.isNull() ? fid : QString(QLatin1String("")));
        // suffix() is the part after the last dot, so "a.tar.gz" gets the extension "gz". Folders
        // are given none.
        const QString extension = QFileInfo(node->fileName()).suffix().toLower();
        node->setFileExtension(extension);
        node->setFileType(AFFileNode::fileTypeForExtension(extension));
    }
    node->setIsStarred(row.value(QStringLiteral("m")).toLongLong() == 1);
    // Without the key the node's time is left alone; converting the missing value would give 0 and
    // so set the start of 1970.
    if (row.contains(QStringLiteral("te")))
        node->setCreateTime(QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("te")).toLongLong()));
    if (row.contains(QStringLiteral("tp")))
        node->setModifyTime(QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("tp")).toLongLong()));
    const QVariant labels = row.value(QStringLiteral("fl"));
    if (labels.typeId() == QMetaType::QString) {
        qCInfo(lcLabels).noquote() << QStringLiteral("[标签解析] fl字段为字符串类型: %1").arg(labels.toString());
    } else if (labels.typeId() == QMetaType::QVariantList) {
        // A named label is kept whole, its id and colour with it, as the folder listing keeps it:
        // the chips take its colour and the label window saves it by its id.
        QVariantList names;
        for (const QVariant &entry : labels.toList()) {
            if (entry.typeId() == QMetaType::QString) {
                names << entry.toString();
            } else if (entry.typeId() == QMetaType::QVariantMap) {
                const QVariant name = entry.toMap().value(QStringLiteral("name"));
                if (name.isValid() && !name.isNull())
                    names << entry;
            }
        }
        if (!names.isEmpty())
            node->setLabelNames(names);
    }
    return node;
}

AFFileNodePtr labelPseudoNode(const QString &labelID, const QString &name)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(labelID);
    node->setFileName(QStringLiteral("标签：%1").arg(name));
    node->setFileType(AFFileNode::KindFolder);
    node->setIsDirectory(true);
    return node;
}

QString labelName(const QVariantList &labels, const QString &labelID)
{
    for (const QVariant &entry : labels) {
        const QVariantMap label = entry.toMap();
        if (label.value(QStringLiteral("id")).toString() == labelID)
            return label.value(QStringLiteral("name")).toString();
    }
    return QString(QLatin1String(""));
}

std::optional<ChipLook> chipLook(const QVariant &label)
{
    ChipLook look;
    QString color;
    if (label.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = label.toMap();
        look.name = map.value(QStringLiteral("name")).toString();
        color = map.value(QStringLiteral("color")).toString();
    } else if (label.typeId() == QMetaType::QString) {
        look.name = label.toString();
        color = QStringLiteral("#3498db");
    } else {
        return std::nullopt;
    }
    if (look.name.isEmpty())
        return std::nullopt;
    if (!color.isEmpty()) {
        // A colour that is present but unreadable becomes a blue close to "#3498db", not the grey
        // look, which is for labels without a colour.
        const QColor parsed = colorFromHexString(color).value_or(QColor::fromRgbF(0.2f, 0.6f, 0.86f));
        look.background = platform::ui::colorWithAlpha(parsed, 0.2);
        look.text = parsed;
    } else {
        look.background = platform::ui::colorWithWhite(0.95);
        look.border = platform::ui::colorWithWhite(0.85);
    }
    return look;
}

QVariantList chipEntries(const QVariantList &labels)
{
    QVariantList shown;
    for (qsizetype j = 0; j < labels.size(); ++j) {
        // The fifth place is held back for "..." unless this is the last label: of 5 labels the
        // fifth is shown, of 6 the fifth place goes to "...".
        if (shown.size() >= kMaxChips - 1 && j != labels.size() - 1) {
            // With a name and an empty colour this entry passes chipLook like a label and gets the
            // grey, bordered look.
            shown << QVariantMap{{QStringLiteral("name"), QStringLiteral("...")},
                                 {QStringLiteral("color"), QString(QLatin1String(""))},
                                 {QStringLiteral("id"), QStringLiteral("ellipsis")}};
            break;
        }
        if (!chipLook(labels.at(j)))
            continue;
        shown << labels.at(j);
        if (shown.size() >= kMaxChips)
            break;
    }
    return shown;
}

} // namespace AFLabelRecords
