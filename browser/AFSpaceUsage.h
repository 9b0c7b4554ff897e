#pragma once

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The storage figures of the space-usage reply's data object: used and total bytes, their texts,
// the used fraction (not capped at 1) and one segment per file kind.
struct AFSpaceFigures {
    qint64 usedBytes = 0;
    qint64 totalBytes = 0;
    QString usedText;
    QString totalText;
    double usedFraction = 0;
    // Dictionaries with "name", "ratio", "color" (a QColor), "size" and "percent"; empty when the
    // reply lists no kinds or nothing is used.
    QVariantList segments;
};

struct AFSpaceUsage {
    // The file kinds of the segments, in order, with their labels and colours.
    struct Kind {
        const char *key;
        const char *label;
        QColor color;
    };
    static const QList<Kind> &kinds();

    // `userTotalSpace` is the current user's quota (0 when unknown); `formatSize` the byte-count
    // text of the drive list.
    static AFSpaceFigures figuresFromData(const QVariantMap &data, qint64 userTotalSpace,
                                          const std::function<QString(qint64)> &formatSize);
    // Bytes of a reply value: an object's "size", a number, a numeric text; anything else 0.
    static qint64 bytesOf(const QVariant &value);
};
