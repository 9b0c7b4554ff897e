#pragma once

#include <QString>

#include <memory>

class AFDownloadQueueManager;

// Receiver of a download queue's task events; every callback is optional.
class AFDownloadTaskDelegate {
public:
    virtual ~AFDownloadTaskDelegate() = default;
};

// A named download queue beside the download manager. Queues are kept per identifier for the
// life of the process; the application uses the one named "default".
class AFDownloadQueueManager {
public:
    static constexpr const char *kDefaultIdentifier = "default";

    // The queue of an identifier, made on first use and kept.
    static std::shared_ptr<AFDownloadQueueManager> queueWithIdentifier(const QString &identifier);
    // The "default" queue.
    static std::shared_ptr<AFDownloadQueueManager> currentQueue();
    // Drops every queue; the next request makes a fresh one.
    static void resetSharedInstances();

    QString identifier() const { return m_identifier; }
    // Held weakly.
    void setDelegate(const std::weak_ptr<AFDownloadTaskDelegate> &delegate);
    std::shared_ptr<AFDownloadTaskDelegate> delegate() const;

private:
    explicit AFDownloadQueueManager(QString identifier);

    QString m_identifier;
    std::weak_ptr<AFDownloadTaskDelegate> m_delegate;
};
