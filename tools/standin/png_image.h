#pragma once

#include <QByteArray>

namespace standin {

// A small opaque RGB picture in PNG form, different for every seed: a colour and a diagonal
// stripe both taken from the seed's hash. What the stand-in's picture routes serve.
QByteArray makePngImage(const QByteArray &seed, int width = 16, int height = 16);

// The body of the stand-in's routes that answer 200 with something that is no picture.
inline constexpr char kNotAnImageBody[] = "<html><body>这不是图片</body></html>";

} // namespace standin
