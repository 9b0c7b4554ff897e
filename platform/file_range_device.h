#pragma once

// A read-only device over one byte range of a file: what an upload sends as the body of one part.
//
// Reads go straight to the file at their offset (pread), so the range needs no copy in memory and
// several devices can read one file side by side. A file that no longer holds the whole range
// (it shrank after the upload was planned) makes a read fail instead of ending the body early:
// the sender sees an error, never a shorter body.

#include <QIODevice>
#include <QString>

namespace platform {

class FileRangeDevice : public QIODevice {
public:
    FileRangeDevice(const QString &path, qint64 offset, qint64 length, QObject *parent = nullptr);
    ~FileRangeDevice() override;

    // Opens the file; false (errorString set) when it cannot be read or does not reach the range's end.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 pos) override;
    // Whether a read found the file shorter than the range.
    bool fileShrank() const { return m_shrank; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QString m_path;
    qint64 m_offset = 0;
    qint64 m_length = 0;
    int m_fd = -1;
    bool m_shrank = false;
};

} // namespace platform
