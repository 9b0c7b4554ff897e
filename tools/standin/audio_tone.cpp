/*
 * Builds a gst-launch pipeline for the wanted format, runs it into a temporary folder and returns
 * the finished file's bytes; an unknown format or a failed run gives an empty array.
 */
#include "tools/standin/audio_tone.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace standin {

QByteArray makeAudioTone(const QString &format, int buffers)
{
    QString encoder;
    if (format == QLatin1String("mp3"))
        encoder = QStringLiteral("lamemp3enc target=bitrate cbr=true bitrate=128");
    else if (format == QLatin1String("m4a"))
        encoder = QStringLiteral("avenc_aac ! mp4mux");
    else if (format == QLatin1String("wav"))
        encoder = QStringLiteral("wavenc");
    else
        return {};
    // Removed with its contents on return, so the bytes are read out before that.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.") + format);
    const QString pipeline = QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=1024 ! "
                                            "audio/x-raw,rate=44100,channels=2 ! audioconvert ! %2 ! filesink location=%3")
                                 .arg(buffers)
                                 .arg(encoder, path);
    QProcess gst;
    // No shell is involved: splitCommand cuts the text at spaces, making each "!" an argument of
    // its own.
    gst.start(QStringLiteral("gst-launch-1.0"), QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline));
    // waitForFinished is false both when the program cannot start and when two minutes pass.
    if (!gst.waitForFinished(120000) || gst.exitStatus() != QProcess::NormalExit || gst.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace standin
