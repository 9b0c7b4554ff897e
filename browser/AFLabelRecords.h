#pragma once

#include "model/AFFileNode.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The drive page's labels without widgets: label records, the built-in list, the label section's
// geometry, the label file rows of the service, the label chips of list rows and hex colours.
// Label record: {"id", "name", "color"} texts; "color" is "#" and six hex digits, or empty.
namespace AFLabelRecords {

constexpr int kColumns = 4;              // label buttons per row
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 20;
constexpr int kColumnStride = 81;        // leading edges 81 apart, the first at 12
constexpr int kRowStride = 28;           // tops 28 apart, the first at 8
constexpr int kLeadingInset = 12;
constexpr int kTopInset = 8;
constexpr int kRequestLimit = 50;        // labels asked for, and files of one label
constexpr int kMaxChips = 5;             // chips in a list row

// The eight labels shown when the service has none or fails.
QVariantList builtInLabels();

// "#" removed wherever it stands; exactly six characters left are read as one hex number
// (reading stops at the first non-hex character). Nothing otherwise.
std::optional<QColor> colorFromHexString(const QString &text);

// The label section's content height for `count` labels: the rows' own height, never shorter than
// the visible part of the section (`containerHeight` − 32 while shown).
int contentHeight(qsizetype count, int containerHeight, bool visible);
// Where label `index` sits in the content view (top-left origin).
QPoint buttonOrigin(int index);

// The symbol of a label shown instead of a colour dot ("briefcase.fill" for "工作",
// "person.fill" for "个人"); empty for every other name.
QString symbolForLabelName(const QString &name);
// A label's dot colour: its own parsed colour, else the palette colour of its position.
QColor dotColor(const QVariantMap &label, int index);

// One row of the label's file list as a file record (rows of "n", "s", "pc", "sha", "fc", "cid",
// "fid", "m", "te", "tp", "fl"; "fc" above 0 is a folder).
AFFileNodePtr fileNodeForLabelRow(const QVariantMap &row);
// The breadcrumb's one node on the label page: "标签：<name>".
AFFileNodePtr labelPseudoNode(const QString &labelID, const QString &labelName);
// The name of the label `labelID` among `labels`; empty when it is not there.
QString labelName(const QVariantList &labels, const QString &labelID);

// A label chip's look; nothing for input that makes no chip (no name, or neither a record nor a
// text). A bare name takes the colour "#3498db".
struct ChipLook {
    QString name;
    QColor background;
    QColor text;      // invalid: the system label colour
    QColor border;    // invalid: no border
};
std::optional<ChipLook> chipLook(const QVariant &label);
// The entries whose chips a list row shows: at most five; more than five give four and a "..."
// entry ({"id": "ellipsis", "name": "...", "color": ""}). Entries that make no chip are skipped.
QVariantList chipEntries(const QVariantList &labels);

} // namespace AFLabelRecords
