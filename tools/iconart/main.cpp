// Writes the application's icon drawings under a Resources folder:
//     halvern-iconart <path to Resources> [--sheet <contact sheet.png>]
// Every icon is drawn here from the shapes of glyphs.cpp; PNG twins are rendered from the SVGs at
// 64 × 64 pixels. Texts on the file-type icons are turned into outlines, so the SVGs need no font.
#include "designs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

bool writePng(const QString &path, const QByteArray &svg, QSize size)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

// Every drawing at 48 × 48 on a light background, 16 to a row, for looking them over.
bool writeSheet(const QString &path, const QList<iconart::Drawing> &drawings)
{
    const int cell = 56;
    const int columns = 16;
    const int rows = int((drawings.size() + columns - 1) / columns);
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF5, 0xF6, 0xF7));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < drawings.size(); ++i) {
        QSvgRenderer renderer(drawings[i].svg.toUtf8());
        renderer.render(&painter, QRectF(int(i % columns) * cell + 4, int(i / columns) * cell + 4, 48, 48));
    }
    painter.end();
    return sheet.save(path, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2 && !(argc == 4 && QByteArray(argv[2]) == "--sheet")) {
        std::fprintf(stderr, "usage: halvern-iconart <Resources folder> [--sheet <contact sheet.png>]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QList<iconart::Drawing> drawings = iconart::allDrawings();
    if (argc == 4 && !writeSheet(QString::fromLocal8Bit(argv[3]), drawings)) {
        std::fprintf(stderr, "cannot write the contact sheet\n");
        return 1;
    }
    int written = 0;
    for (const iconart::Drawing &drawing : drawings) {
        const QByteArray svg = drawing.svg.toUtf8();
        if (!drawing.svgPath.isEmpty()) {
            if (!writeFile(root + QLatin1Char('/') + drawing.svgPath, svg)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(drawing.svgPath));
                return 1;
            }
            ++written;
        }
        if (!drawing.pngPath.isEmpty()) {
            if (!writePng(root + QLatin1Char('/') + drawing.pngPath, svg, drawing.pngSize)) {
                std::fprintf(stderr, "cannot render %s\n", qPrintable(drawing.pngPath));
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d files written under %s\n", written, qPrintable(root));
    return 0;
}
