#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

// Where in the cloud drive an upload goes: the target text ("U_1_<folder id>" and what the
// service adds to it) and the path it belongs to. Also the type of the resume record's target.
class AFUploadTarget {
public:
    AFUploadTarget() = default;
    AFUploadTarget(QString target, QString path) : m_target(std::move(target)), m_path(std::move(path)) {}

    const QString &target() const { return m_target; }
    void setTarget(const QString &value) { m_target = value; }
    // The relative directory path, or the last path segment.
    const QString &path() const { return m_path; }
    void setPath(const QString &value) { m_path = value; }
    bool isLocked() const { return m_isLocked; }
    void setIsLocked(bool value) { m_isLocked = value; }
    // Invalid when none.
    const QDateTime &lockTime() const { return m_lockTime; }
    void setLockTime(const QDateTime &value) { m_lockTime = value; }

private:
    QString m_target;
    QString m_path;
    bool m_isLocked = false;
    QDateTime m_lockTime;
};

using AFUploadTargetPtr = std::shared_ptr<AFUploadTarget>;
