#pragma once

// The stand-in's cloud extraction (webapi host), over the real bytes of the archives in the drive
// (DownloadHost), read with libarchive: zip (ZipCrypto or AES passwords), 7z, rar, tar.gz/bz2/xz, iso.
//
//   GET  /files/push_extract      pick_code → data.extract_status {unzip_status, progress}
//   POST /files/push_extract      pick_code[, secret] → data.unzip_status: 6 while a password is
//                                 needed, "state" false for a wrong one, 1 while unpacking (4 when
//                                 done), 7 for bytes it cannot open
//   GET  /files/extract_info      pick_code, page_count[, paths] → one level of the archive
//   POST /files/add_extract_file  pick_code, extract_file[i], extract_dir[i], to_pid, paths →
//                                 copies the entries (none: all) into the drive under to_pid
//
// Each status request unpacks a few more entries (the pace); progress counts unpacked entries. An
// entry whose data cannot be read makes the extraction fail (2) when the unpacking reaches it.
// State is kept per signed-in user and pick code. Entry names are kept as the archive holds them
// ("../x", "/abs"): they name entries of the in-memory drive only, never a path on disk.

#include <QByteArray>
#include <QList>
#include <QString>

namespace standin {

class VexoService;

struct ArchiveItem {
    QString name;       // as stored; a folder ends with "/"
    QByteArray content; // files only
};

enum class ArchiveFormat { Zip, ZipCrypto, ZipAES, SevenZip, TarGz, TarBz2, TarXz };

// An archive of the items, made with libarchive (a password only for ZipCrypto and ZipAES).
QByteArray makeArchive(ArchiveFormat format, const QList<ArchiveItem> &items, const QString &password = {});

class ExtractStandin {
public:
    virtual ~ExtractStandin() = default;
    // How many entries each status request unpacks (at least 1; default: all at once).
    virtual void setEntriesPerPoll(int count) = 0;
};

ExtractStandin &extractStandin(VexoService &service);

} // namespace standin
