/*
 * Implements the batch record: a fresh ID at construction and a getter and setter pair for each
 * field, generated by two macros and guarded by the batch's one mutex. Each call locks on its own,
 * so reading a count and then setting it is not one atomic step, and a concurrent change in
 * between is lost.
 */
#include "upload/AFLargeFolderRecords.h"

#include <QUuid>

AFBatchTask::AFBatchTask() : m_batchID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

// The getter copies the member while the lock is held, so the result stays usable afterwards. For
// the file list this copies the pointers; the nodes themselves remain shared.
#define AF_BATCH_FIELD(Type, getter, setter, member) \
    Type AFBatchTask::getter() const                 \
    {                                                \
        std::lock_guard lock(m_mutex);               \
        return member;                               \
    }                                                \
    void AFBatchTask::setter(const Type &value)      \
    {                                                \
        std::lock_guard lock(m_mutex);               \
        member = value;                              \
    }
AF_BATCH_FIELD(QString, batchID, setBatchID, m_batchID)
AF_BATCH_FIELD(AFFileNodeList, files, setFiles, m_files)
AF_BATCH_FIELD(QDateTime, startTime, setStartTime, m_startTime)
AF_BATCH_FIELD(QDateTime, endTime, setEndTime, m_endTime)
#undef AF_BATCH_FIELD

#define AF_BATCH_NUMBER(getter, setter, member) \
    qint64 AFBatchTask::getter() const          \
    {                                           \
        std::lock_guard lock(m_mutex);          \
        return member;                          \
    }                                           \
    void AFBatchTask::setter(qint64 value)      \
    {                                           \
        std::lock_guard lock(m_mutex);          \
        member = value;                         \
    }
AF_BATCH_NUMBER(batchIndex, setBatchIndex, m_batchIndex)
AF_BATCH_NUMBER(status, setStatus, m_status)
AF_BATCH_NUMBER(completedCount, setCompletedCount, m_completedCount)
AF_BATCH_NUMBER(failedCount, setFailedCount, m_failedCount)
#undef AF_BATCH_NUMBER
