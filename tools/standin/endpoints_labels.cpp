/*
 * Keeps an in-memory list of labels for a service and answers two GET routes from it: the labels
 * themselves, and the drive entries that carry a given label. Both routes pass through one wrapper
 * in install, which refuses a request without a user before a reply is built. The replies work on
 * a copy of the labels taken under the store's mutex, and take the entries from the RemoteTree.
 * The store is held by the service's state, so installLabelEndpoints has to run before
 * labelStandin is called.
 */
#include "tools/standin/endpoints_labels.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace standin {

namespace {

const QString kLabelsStateKey = QStringLiteral("labels");

// A missing session and an unknown label share one code, so the text, sent under both message and
// error, is what tells them apart.
QJsonObject labelsRefused(const QString &message)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("message"), message}, {QStringLiteral("error"), message},
            {QStringLiteral("code"), 990002}};
}

QJsonObject recordJson(const LabelRecord &label)
{
    return {{QStringLiteral("id"), label.id}, {QStringLiteral("name"), label.name}, {QStringLiteral("color"), label.color}};
}

class LabelImpl : public LabelStandin {
public:
    QString addLabel(const QString &name, const QString &color) override
    {
        std::lock_guard lock(m_mutex);
        // Identifiers count up from "1" and are taken under the same lock as the append, so two
        // threads cannot get the same one. Names are not compared: a repeated name makes a second
        // label.
        const QString id = QString::number(m_nextID++);
        m_labels.append({id, name, color});
        return id;
    }
    // Returns a copy, so callers loop over it without the lock. The mutex is not recursive: code
    // that already holds it must not call this.
    QList<LabelRecord> labels() const override
    {
        std::lock_guard lock(m_mutex);
        return m_labels;
    }

    void install(VexoService &service);

private:
    QJsonObject listReply(const files::Params &params) const
    {
        const QString keyword = params.value(QStringLiteral("keyword"));
        const qint64 limit = std::max<qint64>(1, params.integer(QStringLiteral("limit"), 50));
        QJsonArray list;
        for (const LabelRecord &label : labels()) {
            // The keyword is tested before the limit, so the limit counts matches: with keyword
            // "a" and limit 2, the labels A, B, Ab give A and Ab.
            if (!keyword.isEmpty() && !label.name.contains(keyword, Qt::CaseInsensitive))
                continue;
            if (list.size() >= limit)
                break;
            list.append(recordJson(label));
        }
        return {{QStringLiteral("state"), true},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), list.size()}}}};
    }

    QJsonObject filesReply(RemoteTree &tree, const files::Params &params) const
    {
        // One copy serves both the check of label_id and the names in "fl", so a label added
        // meanwhile cannot make them disagree.
        const QList<LabelRecord> all = labels();
        const QString labelID = params.value(QStringLiteral("label_id"));
        const auto known = std::find_if(all.cbegin(), all.cend(), [&](const LabelRecord &l) { return l.id == labelID; });
        if (known == all.cend())
            return labelsRefused(QStringLiteral("标签不存在"));
        QList<RemoteEntry> carrying;
        for (const RemoteEntry &e : tree.descendants(QStringLiteral("0"), true)) {
            if (e.labels.contains(labelID))
                carrying << e;
        }
        std::stable_sort(carrying.begin(), carrying.end(),
                         [](const RemoteEntry &a, const RemoteEntry &b) { return a.modifyTime > b.modifyTime; });
        const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset"), 0));
        const qint64 limit = std::max<qint64>(1, params.integer(QStringLiteral("limit"), 50));
        QJsonArray rows;
        // An offset past the end gives no rows. With 5 carriers, offset 3 and limit 50, the loop
        // takes indices 3 and 4 while "count" still says 5.
        for (qint64 i = offset; i < carrying.size() && i < offset + limit; ++i) {
            const RemoteEntry &e = carrying.at(i);
            QJsonArray fl;
            for (const QString &id : e.labels) {
                const auto label = std::find_if(all.cbegin(), all.cend(), [&](const LabelRecord &l) { return l.id == id; });
                if (label != all.cend())
                    fl.append(recordJson(*label));
            }
            QJsonObject row{{QStringLiteral("n"), e.name},
                            {QStringLiteral("pc"), e.pickCode},
                            {QStringLiteral("m"), e.starred ? 1 : 0},
                            {QStringLiteral("te"), QString::number(e.createTime)},
                            {QStringLiteral("tp"), QString::number(e.modifyTime)},
                            {QStringLiteral("fl"), fl}};
            // "cid" depends on the kind: a folder's own identifier, but a file's parent, as the
            // file's own goes into "fid".
            if (e.isDirectory) {
                row.insert(QStringLiteral("fc"), 1);
                row.insert(QStringLiteral("cid"), e.id);
            } else {
                row.insert(QStringLiteral("fc"), 0);
                row.insert(QStringLiteral("fid"), e.id);
                row.insert(QStringLiteral("cid"), e.parentID);
                row.insert(QStringLiteral("s"), e.size);
                row.insert(QStringLiteral("sha"), e.sha1);
            }
            rows.append(row);
        }
        return {{QStringLiteral("state"), true}, {QStringLiteral("data"), rows}, {QStringLiteral("count"), carrying.size()}};
    }

    mutable std::mutex m_mutex;
    QList<LabelRecord> m_labels;
    qint64 m_nextID = 1;
};

void LabelImpl::install(VexoService &service)
{
    const auto route = [&service](const QString &path, std::function<QJsonObject(RemoteTree &, const files::Params &)> handler) {
        files::routeOnTree(service, QStringLiteral("webapi"), QStringLiteral("GET"), path,
                           [handler](RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user,
                                     httplib::Response &response) {
                               files::reply(params, response, user ? handler(tree, params) : labelsRefused(QStringLiteral("未登录")));
                           });
    };
    route(QStringLiteral("/label/list"), [this](RemoteTree &, const files::Params &p) { return listReply(p); });
    route(QStringLiteral("/label/files"), [this](RemoteTree &t, const files::Params &p) { return filesReply(t, p); });
}

} // namespace

} // namespace standin

// The macro specializes a Qt template, so it stands outside the namespace and ahead of the
// QVariant::fromValue call that needs it.
Q_DECLARE_METATYPE(std::shared_ptr<standin::LabelStandin>)

namespace standin {

void installLabelEndpoints(VexoService &service)
{
    auto labels = std::make_shared<LabelImpl>();
    labels->install(service);
    // The drive's listings describe each file's labels as this store does.
    std::weak_ptr<LabelImpl> weakLabels = labels;
    RemoteTree::of(service)->setLabelDescriber([weakLabels](const QString &id) -> std::optional<QJsonObject> {
        const auto store = weakLabels.lock();
        if (!store)
            return std::nullopt;
        for (const LabelRecord &label : store->labels()) {
            if (label.id == id)
                return recordJson(label);
        }
        return std::nullopt;
    });
    std::lock_guard lock(service.state().mutex);
    // Stored as a pointer to the interface because labelStandin asks the QVariant for exactly that
    // type; a shared_ptr<LabelImpl> would come back as null. This entry also keeps alive the store
    // whose bare this the routes captured.
    service.state().values[kLabelsStateKey] = QVariant::fromValue(std::shared_ptr<LabelStandin>(labels));
}

LabelStandin &labelStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kLabelsStateKey).value<std::shared_ptr<LabelStandin>>();
}

} // namespace standin
