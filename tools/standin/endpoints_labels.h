#pragma once

// Labels on the stand-in service: label records (id, name, colour) and the tree's items that
// carry them (RemoteEntry::labels holds label identifiers).
//
//   GET webapi /label/list    keyword (part of the name; all when absent), limit
//                             → {"state": true, "data": {"list": [{"id","name","color"}], "count"}}
//   GET webapi /label/files   label_id, offset, limit (newest change first)
//                             → {"state": true, "data": [rows of n, s, pc, sha, fc, cid, fid, m,
//                                te, tp, fl], "count"}; "fc" is 1 for a folder, 0 for a file
//
// A request without a live session, or for a label that does not exist, is refused with state
// false. Scripted replies ("/label/list", "/label/files") are answered first.

#include <QList>
#include <QString>

namespace standin {

class VexoService;

struct LabelRecord {
    QString id;
    QString name;
    QString color; // "#RRGGBB" or empty
};

class LabelStandin {
public:
    virtual ~LabelStandin() = default;
    // Adds a label and returns its identifier.
    virtual QString addLabel(const QString &name, const QString &color) = 0;
    virtual QList<LabelRecord> labels() const = 0;
};

LabelStandin &labelStandin(VexoService &service);

} // namespace standin
