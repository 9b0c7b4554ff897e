// The media back end's entry, in a module of its own: the multimedia libraries, and the dozen audio
// libraries they link in turn, are loaded only when the warm-up asks for them, after the first
// window, not by every start of the executable.
#include <QMediaFormat>

extern "C" __attribute__((visibility("default"))) bool halvern_media_start_backend()
{
    // Asking what the back end decodes starts it (its plug-in registry is read on the first call).
    QMediaFormat format;
    format.setFileFormat(QMediaFormat::MPEG4);
    return format.isSupported(QMediaFormat::Decode);
}
