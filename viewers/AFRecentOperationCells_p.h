#pragma once

#include "platform/ui/table_view.h"
#include "viewers/core/AFOperationRecord.h"

#include <memory>

#include <QPixmap>

#include <functional>

class AFRecentOperationHistory;

// The drawn rows of the recent-operations page.
namespace recent_operations {

// The record's icon: the application image named by its extension, else the desktop's icon for
// files of that extension's type.
QPixmap fileIcon(const AFOperationRecord &record);

// A day's date row: its title.
class DateCell final : public platform::ui::TableCell {
public:
    explicit DateCell(QString title) : m_title(std::move(title)) {}
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;
    QString title() const { return m_title; }

private:
    QString m_title;
};

// A day's summary row: the day's earliest time and the counts by kind.
class SummaryCell final : public platform::ui::TableCell {
public:
    SummaryCell(QString time, QString summary) : m_time(std::move(time)), m_summary(std::move(summary)) {}
    void paint(QPainter &painter, const QRect &rect, bool selected) const override;
    QString time() const { return m_time; }
    QString summary() const { return m_summary; }

private:
    QString m_time;
    QString m_summary;
};

// An operation: the file's icon and name and, for a file outside the root, the link to its folder.
class OperationCell final : public platform::ui::TableCell {
public:
    OperationCell(QPixmap icon, QString fileName, QString folderText, std::function<void()> openFolder)
        : m_icon(std::move(icon)), m_fileName(std::move(fileName)), m_folderText(std::move(folderText)),
          m_openFolder(std::move(openFolder))
    {
    }
    void paint(QPainter &painter, const QRect &rect, bool selected) const override { draw(painter, rect, false); }
    void paintHovered(QPainter &painter, const QRect &rect, bool) const override { draw(painter, rect, true); }
    bool hitsControl(const QPoint &pos, const QRect &rect) const override;
    void activate() override;
    QString toolTip(const QPoint &pos, const QRect &rect) const override;

    QString fileName() const { return m_fileName; }
    bool hasLink() const { return !m_folderText.isEmpty(); }
    QString folderText() const { return m_folderText; }
    // Where the link and the name sit in a row's rectangle (the link's is empty without one).
    QRect linkRect(const QRect &row) const;
    QRect nameRect(const QRect &row) const;

private:
    void draw(QPainter &painter, const QRect &rect, bool linkHovered) const;

    QPixmap m_icon;
    QString m_fileName;
    QString m_folderText;
    std::function<void()> m_openFolder;
};

// The drawn cell of a row of `history`: a date, a summary or an operation row (whose folder link
// calls `openFolder`); nullptr past the rows.
std::unique_ptr<platform::ui::TableCell> cellForRow(const AFRecentOperationHistory &history, qint64 row,
                                                    std::function<void()> openFolder);

} // namespace recent_operations
