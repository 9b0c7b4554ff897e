/*
 * Turns the reply's data map into byte totals, display texts and one segment per file kind. The
 * used and total bytes are settled first, because the texts, each kind's ratio and the used
 * fraction are all computed from them. Both totals prefer the reply's space object and have their
 * own fallback, so one may come from the reply and the other not.
 */
#include "browser/AFSpaceUsage.h"

#include "model/AFReplyValue.h"

namespace {
constexpr qint64 kDefaultTotal = 1099511627776LL; // 1 TiB when the user's quota is unknown
// This summary key is passed over when sizes are added up.
const QString kNotAKind = QStringLiteral("work_count_times");
} // namespace

// Built once on the first call and shared afterwards. The keys are looked up in the summary as
// Latin-1, while the labels are UTF-8 text.
const QList<AFSpaceUsage::Kind> &AFSpaceUsage::kinds()
{
    static const QList<Kind> table = {
        {"PIC", "图片", QColor::fromRgbF(0.3f, 0.6f, 1.0f, 1.0f)},
        {"BOOK", "文档", QColor::fromRgbF(0.2f, 0.8f, 0.8f, 1.0f)},
        {"EXE", "软件", QColor::fromRgbF(1.0f, 0.6f, 0.3f, 1.0f)},
        {"MUS", "音频", QColor::fromRgbF(1.0f, 0.4f, 0.4f, 1.0f)},
        {"AVI", "视频", QColor::fromRgbF(0.7f, 0.4f, 1.0f, 1.0f)},
        {"RAR", "压缩包", QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f)},
        {"DOCS", "书籍", QColor::fromRgbF(0.4f, 0.8f, 0.4f, 1.0f)},
        {"OTHER", "其他", QColor::fromRgbF(1.0f, 0.8f, 0.3f, 1.0f)},
    };
    return table;
}

qint64 AFSpaceUsage::bytesOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return AFReplyValue::integerValue(value.toMap().value(QStringLiteral("size")));
    return AFReplyValue::integerValue(value);
}

AFSpaceFigures AFSpaceUsage::figuresFromData(const QVariantMap &data, qint64 userTotalSpace,
                                             const std::function<QString(qint64)> &formatSize)
{
    AFSpaceFigures figures;
    const QVariantMap space = data.value(QStringLiteral("rt_space_info")).toMap();
    const bool hasSpace = data.value(QStringLiteral("rt_space_info")).typeId() == QMetaType::QVariantMap;
    const bool hasSummary = data.value(QStringLiteral("type_summury")).typeId() == QMetaType::QVariantMap;
    const QVariantMap summary = data.value(QStringLiteral("type_summury")).toMap();

    // The presence of the key decides, not its value: an all_use of 0 is taken as it is and the
    // summary is not added up instead.
    if (hasSpace && space.contains(QStringLiteral("all_use"))) {
        figures.usedBytes = bytesOf(space.value(QStringLiteral("all_use")));
    } else if (hasSummary) {
        for (auto it = summary.cbegin(); it != summary.cend(); ++it) {
            // Entries that are not objects carry no size field and are skipped, as is the excluded
            // key.
            if (it.key() != kNotAKind && it.value().typeId() == QMetaType::QVariantMap)
                figures.usedBytes += AFReplyValue::integerValue(it.value().toMap().value(QStringLiteral("size")));
        }
    }
    if (hasSpace && space.contains(QStringLiteral("all_total")))
        figures.totalBytes = bytesOf(space.value(QStringLiteral("all_total")));
    else
        figures.totalBytes = userTotalSpace >= 1 ? userTotalSpace : kDefaultTotal;

    figures.usedText = formatSize(figures.usedBytes);
    figures.totalText = formatSize(figures.totalBytes);

    // Nothing used means no segments at all, which also keeps the division below away from zero.
    if (hasSummary && figures.usedBytes > 0) {
        for (const Kind &kind : kinds()) {
            const QVariant entry = summary.value(QString::fromLatin1(kind.key));
            qint64 bytes = 0;
            // A kind absent from the summary still gets a segment, with this text and ratio 0, so
            // the list has one entry for each kind in table order.
            QString text = QStringLiteral("0B");
            double ratio = 0;
            if (entry.typeId() == QMetaType::QVariantMap) {
                const QVariantMap map = entry.toMap();
                bytes = AFReplyValue::integerValue(map.value(QStringLiteral("size")));
                // The reply's own size text wins over the formatted byte count when it is present.
                text = map.contains(QStringLiteral("size_format")) ? map.value(QStringLiteral("size_format")).toString()
                                                                   : formatSize(bytes);
                // The share is of the used bytes, not of the total: 25 of 50 used bytes is ratio
                // 0.5 and percent 50, even when the total is 200.
                ratio = double(bytes) / double(figures.usedBytes);
            }
            figures.segments << QVariantMap{{QStringLiteral("name"), QString::fromUtf8(kind.label)},
                                            {QStringLiteral("ratio"), ratio},
                                            {QStringLiteral("color"), kind.color},
                                            {QStringLiteral("size"), text},
                                            {QStringLiteral("percent"), ratio * 100}};
        }
    }
    figures.usedFraction = figures.totalBytes > 0 ? double(figures.usedBytes) / double(figures.totalBytes) : 0;
    return figures;
}
