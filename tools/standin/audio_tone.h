#pragma once

#include <QByteArray>
#include <QString>

namespace standin {

// A test tone of `buffers` × 1024 samples at 44.1 kHz, stereo (300 buffers: about 7 s), encoded by
// gst-launch-1.0 as "mp3" (constant bit rate), "m4a" (AAC in MP4) or "wav": audio files for the
// drive made at test time. Empty when gst-launch-1.0 is missing or fails.
QByteArray makeAudioTone(const QString &format, int buffers = 300);

} // namespace standin
