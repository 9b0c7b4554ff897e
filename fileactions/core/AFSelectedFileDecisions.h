#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The decisions of the actions on selected drive rows, without any window: which records an
// action works on, and what it does with them. The window's actions ask these and then talk to
// the service, the dialogs and the user.
namespace AFSelectedFileDecisions {

// ---- records of rows -----------------------------------------------------------------------------
// A row's file record: its `fileNode` when that has both identifier and name; without a node, a new
// record from the row's "fileID", "name" and "isDirectory" in `currentFolderID`; else nothing.
// `invalid` is set when the row has neither a node nor both keys (the caller logs such rows).
AFFileNodePtr fileRecordOfRow(const QVariant &row, const QString &currentFolderID, bool *invalid = nullptr);
// The "fileNode" of a row, whatever it holds (nullptr when there is none).
AFFileNodePtr nodeOfRow(const QVariant &row);

// ---- delete --------------------------------------------------------------------------------------
// The question's informative text: the name for one record, the count for more.
QString deleteQuestion(const AFFileNodeList &records);

// ---- pin -----------------------------------------------------------------------------------------
struct PinPlan {
    bool isTop = true;            // pin when any node is not pinned (no file info counts as not pinned)
    QString operationName;        // "置顶" or "取消置顶"
    struct Send {
        AFFileNodePtr node;
        QString fileID;           // the identifier of the node's file info
    };
    QList<Send> sends;            // one request per node that has a file-info identifier
    AFFileNodeList skipped;       // nodes without one
};
PinPlan pinPlan(const AFFileNodeList &nodes);

// ---- star ----------------------------------------------------------------------------------------
enum class StarOperation { Star, Unstar };
// Star unless the state manager titles the item "取消星标" (every item already starred).
StarOperation starOperationForTitle(const QString &menuTitle);
QString starOperationName(StarOperation operation); // "加星标" or "取消星标"
// The identifiers of the rows' nodes, in row order (rows without node or identifier left out).
QStringList starFileIDs(const QVariantList &rows);
// Shows a star change in drive rows: the node and the row's "starred" of every row whose node is
// one of `fileIDs` take `starred`. Returns how many rows changed.
qint64 applyStarState(QVariantList &rows, const QStringList &fileIDs, bool starred);

// ---- hide and unhide -----------------------------------------------------------------------------
// The rows' own "fileID" texts that are not empty (the nodes are not consulted).
QStringList hiddenModeFileIDs(const QVariantList &rows);

// ---- copy and move -------------------------------------------------------------------------------
// Why `records` may not go into the folder `targetID` when one of them is a folder and the target is
// that folder or lies below it (`targetAncestorIDs`: the folders that hold the target, any order);
// empty when they may. `move` picks the verb of the text.
QString insideItselfRefusal(const AFFileNodeList &records, const QString &targetID, const QStringList &targetAncestorIDs,
                            bool move);

// ---- labels --------------------------------------------------------------------------------------
// The error text that stops the label editor for this selection, or empty when it may open.
QString labelManagerRefusal(const QVariantList &rows);

} // namespace AFSelectedFileDecisions
