#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"

#include <functional>
#include <memory>
#include <mutex>

// What the file opener tells the window that asked it to open something.
class AFSimpleFileOpenManagerDelegate {
public:
    virtual ~AFSimpleFileOpenManagerDelegate() = default;
    // A folder was opened: the window enters it.
    virtual void fileOpenManagerNeedEnterFolder(const AFFileNodePtr &folder) = 0;
    virtual void fileOpenManagerDidFailToOpenFile(const AFFileNodePtr &file, const platform::Error &error) = 0;
};

// The process-wide file opener. It keeps the files of the folder shown (the siblings a viewer
// pages through) and opens a record by its kind: a folder goes back to the delegate at once;
// files go to the viewer installed for their kind.
class AFSimpleFileOpenManager {
public:
    // Opens a file record; the siblings are the files of the folder it was opened from.
    using KindOpener = std::function<void(const AFFileNodePtr &file, const AFFileNodeList &siblings)>;

    static std::shared_ptr<AFSimpleFileOpenManager> sharedManager();
    // Starts the process-wide opener afresh (tests).
    static void resetSharedManager();

    void setDelegate(std::weak_ptr<AFSimpleFileOpenManagerDelegate> delegate);
    std::shared_ptr<AFSimpleFileOpenManagerDelegate> delegate() const;

    // Where files (not folders) are sent; the viewers install it.
    void setKindOpener(KindOpener opener);

    void openFile(const AFFileNodePtr &file, const AFFileNodeList &filesInDirectory);

    AFFileNodeList currentDirectoryFiles() const;
    // Files handed to the kind opener so far (folders are not counted).
    qint64 openedFileCount() const;

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<AFSimpleFileOpenManagerDelegate> m_delegate;
    KindOpener m_kindOpener;
    AFFileNodeList m_currentDirectoryFiles;
    qint64 m_openedFileCount = 0;
};
