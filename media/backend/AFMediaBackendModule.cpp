// The media back end's entry, in a module of its own: the multimedia libraries, and the dozen audio
// libraries they link in turn, are loaded only when the warm-up asks for them, after the first
// window, not by every start of the executable.
#include <QMediaFormat>

#include <dlfcn.h>

namespace {

// GStreamer's HTTP source binds whichever libsoup the process already holds, else libsoup 3. With
// libsoup 3 (GStreamer 1.22) its session thread can crash closing a response stream while the
// pipeline stops mid-request: closing a video window while it still loads, or going to the next
// one. The libsoup 2.4 path has no such fault, so it is loaded first where it is installed, unless
// libsoup 3 is in the process already (the two cannot be mixed).
[[maybe_unused]] const bool httpSourceLibraryChosen = [] {
    if (dlopen("libsoup-3.0.so.0", RTLD_NOW | RTLD_NOLOAD))
        return false;
    return dlopen("libsoup-2.4.so.1", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) != nullptr;
}();

} // namespace

extern "C" __attribute__((visibility("default"))) bool halvern_media_start_backend()
{
    // Asking what the back end decodes starts it (its plug-in registry is read on the first call).
    QMediaFormat format;
    format.setFileFormat(QMediaFormat::MPEG4);
    return format.isSupported(QMediaFormat::Decode);
}
