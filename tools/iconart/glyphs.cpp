/*
 * Builds small pictograms as filled regions in a 24-unit square, y pointing down, and looks them
 * up by name. Small helpers turn lines and edges into regions, shared parts combine those into
 * recurring shapes, and a table maps names to functions that draw them. glyph() finds a function,
 * runs it and merges the result, so a glyph is drawn anew on each call. The table is the only
 * shared state, filled on first use and read afterwards. An entry may build on another by calling
 * glyph() itself; such references must not form a loop, because nothing stops the recursion.
 */
#include "glyphs.h"

#include "shapes.h"

#include <QHash>
#include <QTransform>

#include <functional>

namespace iconart {
namespace {

using P = QList<QPointF>;
constexpr qreal W = 2; // the standard stroke width in the 24-unit box

// The stroke is centred on the points, so half the width lies on each side: at width 2, the
// segment from (5, 6) to (19, 6) covers y 5 to 7. Keep points at least half a width inside the
// box.
QPainterPath line(P points, qreal width = W)
{
    return stroke(polyline(points), width);
}

// The radius runs to the middle of the stroke. A radius of 9.5 at width 2 covers 8.5 to 10.5,
// which gives the outlined circle glyphs the same outer edge as the filled discs of radius 10.5.
QPainterPath ring(qreal cx, qreal cy, qreal r, qreal width = W)
{
    return stroke(circle(cx, cy, r), width);
}

// Half of the stroke falls outside the shape, so an outlined glyph is larger than its filled path:
// a rectangle from x 3 to 21 grows to 2 to 22 at width 2. Inset the shape to allow for that.
QPainterPath outline(const QPainterPath &shape, qreal width = W)
{
    return stroke(shape, width);
}

// Keeps the part of a that b does not cover, so the order of the arguments matters. Parts of b
// outside a have no effect, which lets a cutting line overshoot the edge and split it completely.
QPainterPath minus(const QPainterPath &a, const QPainterPath &b)
{
    return a.subtracted(b).simplified();
}

// Scales about the origin and then shifts, so dx and dy are in final units and are not scaled
// themselves. To shrink a glyph and keep it centred, the shift must make up for the scale: with
// 0.55 and 5.5, the box centre 12 lands at 12 * 0.55 + 5.5 = 12.1.
QPainterPath moved(const QPainterPath &p, qreal dx, qreal dy, qreal scale = 1)
{
    QTransform t;
    // QTransform applies the operation added last to the points first, so the translation has to
    // be set before the scale. In the other order dx and dy would shrink along with the shape.
    t.translate(dx, dy);
    t.scale(scale, scale);
    return t.map(p);
}

// ---- shared parts --------------------------------------------------------------------------------

QPainterPath cloudShape()
{
    // The two outer circles both reach down to y 18.5 (14 + 4.5 and 14.5 + 4), and the rectangle
    // joins their lowest points with a flat base at that same height. Move or resize one of them
    // and the others must follow, or the base gets a step.
    return unite({circle(8, 14, 4.5), circle(13, 10.5, 6), circle(17.5, 14.5, 4), rect(8, 12, 9.5, 6.5)});
}

// Sizes are multiples of scale measured from top, so a change of scale keeps top and cx in place
// and grows the figure downwards. At top 3 and scale 1.05 the head spans y 3.42 to 10.98 and the
// body ends at 20.85. The glyphs with two people cut the rear figure with a larger copy of the
// front one, 1.1 against 0.85 in the filled version, which leaves a gap between them.
QPainterPath personShape(qreal cx, qreal top, qreal scale)
{
    const QPainterPath head = circle(cx, top + 4 * scale, 3.6 * scale);
    QPainterPath body;
    body.moveTo(cx - 7 * scale, top + 17 * scale);
    // Both control points sit 6 units above the base, but a cubic rises only three quarters of the
    // way to them. The shoulders therefore peak at top + 12.5 * scale, clear of the head, which
    // ends at top + 7.6 * scale.
    body.cubicTo(cx - 7 * scale, top + 11 * scale, cx + 7 * scale, top + 11 * scale, cx + 7 * scale, top + 17 * scale);
    body.closeSubpath();
    return unite({head, body});
}

// A page whose top right corner is cut off between (14.5, 2.5) and (19.5, 7.5). The fold is not
// included: glyphs add it as a line through (14.5, 7.5). The filled versions subtract that line
// and start it at y 1 and end it at x 21, beyond the page, so that the cut runs through both
// edges.
QPainterPath docShape()
{
    QPainterPath p;
    // Starts partway along the top edge; closing the subpath draws the remaining piece from the
    // corner at x 4.5.
    p.moveTo(6, 2.5);
    p.lineTo(14.5, 2.5);
    p.lineTo(19.5, 7.5);
    p.lineTo(19.5, 21.5);
    p.lineTo(4.5, 21.5);
    p.lineTo(4.5, 2.5);
    p.closeSubpath();
    return p;
}

QPainterPath folderShape()
{
    QPainterPath p;
    p.moveTo(2.5, 6);
    // The tab is the stretch of the top edge at y 6; the slope to (11, 8) drops to the body's own
    // top edge.
    p.lineTo(9, 6);
    p.lineTo(11, 8);
    p.lineTo(21.5, 8);
    p.lineTo(21.5, 19.5);
    p.lineTo(2.5, 19.5);
    p.closeSubpath();
    return p;
}

// The tail hangs below the given rectangle, so the glyph needs 3.2 units more than y + h. For x 3,
// y 4, w 18, h 13 with the tail on the left, the tip lands at (3.46, 20.2).
QPainterPath bubbleShape(qreal x, qreal y, qreal w, qreal h, bool tailLeft)
{
    // Dividing by 2.4 keeps the corner radius just under half the height, so a short straight
    // piece remains at each side: for h 13 the radius is about 5.4.
    QPainterPath body = rect(x, y, w, h, h / 2.4);
    const qreal tx = tailLeft ? x + w * 0.22 : x + w * 0.78;
    const qreal dir = tailLeft ? -1 : 1;
    // The base of the tail sits one unit above the bottom edge of the body. This overlap makes
    // unite return a single outline; with the base exactly on the edge, a hairline seam could
    // remain.
    QPainterPath tail = polygon({{tx - 2.2, y + h - 1}, {tx + 2.2, y + h - 1}, {tx + dir * 3.5, y + h + 3.2}});
    return unite({body, tail});
}

QPainterPath checkMark()
{
    return line({{7.5, 12.5}, {10.8, 15.8}, {16.5, 9}}, 2.4);
}

// The inset is the distance of the stroke's end points from the box edges: 8 gives diagonals from
// 8 to 16, small enough for a disc, while 5.5 gives the larger free-standing cross.
QPainterPath crossMark(qreal inset = 8)
{
    return unite({line({{inset, inset}, {24 - inset, 24 - inset}}, 2.4), line({{24 - inset, inset}, {inset, 24 - inset}}, 2.4)});
}

QPainterPath questionMark(qreal width = 2.2)
{
    QPainterPath hook;
    hook.moveTo(9, 9.5);
    // The first curve arches over to the right and the second turns back to the middle, arriving
    // vertically at (12, 14.6). The dot below starts at 17.8 - 1.35 = 16.45, and a larger width
    // narrows the gap between them.
    hook.cubicTo(9, 5.5, 15, 5.5, 15, 9.3);
    hook.cubicTo(15, 11.8, 12, 12, 12, 14.6);
    return unite({stroke(hook, width), circle(12, 17.8, 1.35)});
}

QPainterPath playTriangle(qreal cx, qreal cy, qreal size)
{
    return polygon({{cx - size * 0.4, cy - size / 2}, {cx + size * 0.55, cy}, {cx - size * 0.4, cy + size / 2}});
}

QPainterPath noteShape()
{
    // One bent line forms both stems and the beam. The heads sit to the left of the stems and
    // overlap them: the first reaches x 6.6 + 2.8 = 9.4, while its stem covers 8 to 10.
    return unite({line({{9, 17.5}, {9, 5}, {19, 3}, {19, 15.5}}), circle(6.6, 17.8, 2.8), circle(16.6, 15.8, 2.8)});
}

QPainterPath mountainShape()
{
    return unite({circle(8, 8.5, 2.2), polygon({{3, 19}, {9.5, 11.5}, {13, 15}, {16, 12}, {21, 19}})});
}

// The head value is used for both the sideways and the upward reach, so the wings stand at 45
// degrees. With bottom 14.5, cx 12 and head 3.5, they start at (8.5, 11) and (15.5, 11) and meet
// the shaft at its tip (12, 14.5).
QPainterPath arrowDown(qreal top, qreal bottom, qreal cx = 12, qreal head = 4)
{
    return unite({line({{cx, top}, {cx, bottom}}), line({{cx - head, bottom - head}, {cx, bottom}, {cx + head, bottom - head}})});
}

// As in arrowDown, top and bottom are the upper and lower y, not tail and tip; here the tip is at
// top.
QPainterPath arrowUp(qreal top, qreal bottom, qreal cx = 12, qreal head = 4)
{
    return unite({line({{cx, bottom}, {cx, top}}), line({{cx - head, top + head}, {cx, top}, {cx + head, top + head}})});
}

QPainterPath trayShape()
{
    // Open at the top, with its rim at y 13.5, so an arrow in the middle can reach down between
    // the sides without touching the floor stroke, which starts at y 19.
    return line({{3.5, 13.5}, {3.5, 20}, {20.5, 20}, {20.5, 13.5}});
}

QPainterPath trashShape(bool filled)
{
    // The lid's stroke reaches down to y 7. The filled can starts at 7.5, which leaves a thin gap
    // under the lid; the outlined can has a stroke that begins at 6.5 and so joins it.
    const QPainterPath lid = unite({line({{3.5, 6}, {20.5, 6}}), line({{9, 6}, {9.5, 3.5}, {14.5, 3.5}, {15, 6}})});
    QPainterPath can = polygon({{5.5, 7.5}, {18.5, 7.5}, {17.3, 21}, {6.7, 21}});
    if (filled) {
        // In a solid can the ribs can only show as cut-outs, so they are subtracted here; in the
        // outlined version they are added as strokes. The lid is united after the cut and stays
        // untouched.
        can = minus(can, unite({line({{10, 10.5}, {10, 18}}, 1.4), line({{14, 10.5}, {14, 18}}, 1.4)}));
        return unite({lid, can});
    }
    return unite({lid, outline(can), line({{10, 10.5}, {10, 18}}, 1.5), line({{14, 10.5}, {14, 18}}, 1.5)});
}

QPainterPath clockShape()
{
    // The hands are one bent line that turns at the centre (12, 12), so they join there without a
    // separate hub.
    return unite({ring(12, 12, 9), line({{12, 7}, {12, 12}, {15.5, 14}})});
}

// ---- the table ---------------------------------------------------------------------------------

const QHash<QString, std::function<QPainterPath()>> &table()
{
    // Filled on the first call. The functions are stored here but not run, which is what allows an
    // entry to call glyph() and so come back to table(): by then the hash is complete. Running one
    // while the hash is being filled would re-enter its initialisation, which C++ leaves
    // undefined. When a key is listed twice, the later entry wins, so keep such entries the same.
    static const QHash<QString, std::function<QPainterPath()>> glyphs = {
        // File kinds.
        {"image", [] { return mountainShape(); }},
        {"video", [] { return unite({outline(rect(3, 5, 18, 14, 3)), playTriangle(12.3, 12, 7)}); }},
        {"audio", [] { return noteShape(); }},
        {"lines", [] { return unite({line({{5, 6}, {19, 6}}), line({{5, 10}, {19, 10}}), line({{5, 14}, {19, 14}}), line({{5, 18}, {13, 18}})}); }},
        {"grid", [] { return unite({outline(rect(3.5, 4.5, 17, 15, 1.5)), line({{3.5, 10}, {20.5, 10}}, 1.8), line({{3.5, 15}, {20.5, 15}}, 1.8), line({{10, 4.5}, {10, 19.5}}, 1.8)}); }},
        {"chart", [] { return unite({outline(rect(3, 4, 18, 13, 1.5)), line({{12, 17}, {12, 21}}), line({{8, 21}, {16, 21}}), line({{7.5, 13}, {7.5, 10.5}}), line({{12, 13}, {12, 8}}), line({{16.5, 13}, {16.5, 11}})}); }},
        {"book", [] {
             // Each page is left open along the spine. The right page mirrors the left about x 12,
             // x becoming 24 - x, so an edit to one side needs its counterpart on the other.
             QPainterPath left;
             left.moveTo(12, 7);
             left.cubicTo(10, 5, 6, 5, 3, 5.5);
             left.lineTo(3, 19);
             left.cubicTo(6, 18.5, 10, 18.5, 12, 20.5);
             QPainterPath right;
             right.moveTo(12, 7);
             right.cubicTo(14, 5, 18, 5, 21, 5.5);
             right.lineTo(21, 19);
             right.cubicTo(18, 18.5, 14, 18.5, 12, 20.5);
             // The spine is drawn once, between the points where both page curves begin and end,
             // and closes the two pages.
             return unite({stroke(left, W), stroke(right, W), line({{12, 7}, {12, 20.5}})});
         }},
        {"zipper", [] { return unite({outline(rect(5, 3, 14, 18, 2)), line({{12, 3}, {12, 4.5}}, 2.2), line({{12, 6.5}, {12, 8}}, 2.2), line({{12, 10}, {12, 11.5}}, 2.2), rect(9.8, 13.5, 4.4, 5, 1.2)}); }},
        {"code", [] { return unite({line({{8, 7}, {3, 12}, {8, 17}}), line({{16, 7}, {21, 12}, {16, 17}}), line({{14, 5}, {10, 19}})}); }},
        {"package", [] { return unite({outline(polygon({{12, 2.5}, {20.5, 7}, {20.5, 17}, {12, 21.5}, {3.5, 17}, {3.5, 7}})), line({{3.5, 7}, {12, 11.5}, {20.5, 7}}), line({{12, 11.5}, {12, 21.5}})}); }},
        {"disc", [] { return unite({ring(12, 12, 9), circle(12, 12, 2.4), stroke(arc(12, 12, 5.5, 100, 70), 1.5)}); }},
        {"subtitle", [] { return unite({outline(rect(2.5, 5, 19, 14, 3)), line({{6.5, 11}, {10.5, 11}}), line({{13, 11}, {17.5, 11}}), line({{6.5, 15}, {14.5, 15}})}); }},
        {"pen", [] { return unite({outline(polygon({{12, 3}, {18.5, 10}, {15, 20}, {9, 20}, {5.5, 10}})), circle(12, 12.5, 1.8), line({{12, 3}, {12, 10.5}}, 1.6)}); }},
        {"dots", [] { return unite({circle(6, 12, 2), circle(12, 12, 2), circle(18, 12, 2)}); }},
        {"database", [] {
             // The band repeats the curve of the bottom edge 6 units higher. Both run from x 4 to
             // 20, the outermost points of the top ellipse, so the sides meet it without a step.
             QPainterPath band;
             band.moveTo(4, 12);
             band.cubicTo(4, 15.5, 20, 15.5, 20, 12);
             QPainterPath bottom;
             // Starts at the ellipse's left end and finishes at its right one, leaving the top
             // open because the ellipse already closes it.
             bottom.moveTo(4, 6);
             bottom.lineTo(4, 18);
             bottom.cubicTo(4, 21.5, 20, 21.5, 20, 18);
             bottom.lineTo(20, 6);
             return unite({stroke(ellipse(12, 6, 8, 3), W), stroke(band, W), stroke(bottom, W)});
         }},
        {"mindmap", [] { return unite({circle(5.5, 12, 2.8), line({{8, 12}, {12, 12}}), line({{18, 6}, {12, 6}, {12, 18}, {18, 18}}), line({{12, 12}, {18, 12}}), circle(19.5, 6, 1.8), circle(19.5, 12, 1.8), circle(19.5, 18, 1.8)}); }},
        {"question", [] { return questionMark(2.4); }},
        {"magnet", [] { return unite({stroke(arc(12, 11, 6.5, 180, 180), 3.2, Qt::FlatCap), line({{5.5, 11}, {5.5, 6}}, 3.2), line({{18.5, 11}, {18.5, 6}}, 3.2), rect(4, 3, 3, 2.2), rect(17, 3, 3, 2.2)}); }},

        // Folder emblems and storage functions.
        {"tray_down", [] { return unite({trayShape(), arrowDown(3.5, 14.5, 12, 3.5)}); }},
        {"tray_up", [] { return unite({trayShape(), arrowUp(3.5, 14.5, 12, 3.5)}); }},
        {"cloud_down", [] { return minus(cloudShape(), arrowDown(9, 17.5, 12.6, 3)); }},
        {"cloud_up", [] { return minus(cloudShape(), arrowUp(9.5, 17.5, 12.6, 3)); }},
        {"cloud", [] { return outline(cloudShape()); }},
        {"history", [] { return unite({stroke(arc(12, 12, 8.5, 200, -310), W), line({{2.5, 8.5}, {3.7, 12.6}, {7.5, 10.5}}), line({{12, 7.5}, {12, 12}, {15, 14}})}); }},
        {"clock", [] { return clockShape(); }},
        {"star", [] { return star(12, 12.5, 10, 4.3); }},
        {"star_outline", [] { return outline(star(12, 12.5, 9.5, 4.2)); }},
        {"people", [] { return unite({personShape(9, 3.5, 0.85), minus(personShape(16.5, 5.5, 0.75), personShape(9, 3.5, 1.1))}); }},
        {"people_outline", [] { return unite({outline(personShape(9, 4, 0.8), 1.8), minus(outline(personShape(16.5, 5.5, 0.7), 1.8), personShape(9, 4, 1.0))}); }},
        {"person", [] { return personShape(12, 3, 1.05); }},
        {"person_outline", [] { return unite({ring(12, 7.5, 3.8), stroke(arc(12, 21, 7.5, 0, 180), W)}); }},
        {"headphones", [] { return unite({stroke(arc(12, 13, 8, 0, 180), W), rect(3, 13, 4.5, 7, 1.5), rect(16.5, 13, 4.5, 7, 1.5)}); }},
        {"play", [] { return playTriangle(12.5, 12, 14); }},
        {"tag", [] { return minus(polygon({{3, 4.5}, {11.5, 4.5}, {20.5, 13.5}, {13.5, 20.5}, {3, 11.5}}), circle(8, 9, 1.8)); }},
        {"download_line", [] { return unite({arrowDown(3.5, 15, 12, 4.5), line({{4.5, 20}, {19.5, 20}})}); }},
        {"link", [] { return unite({stroke(rect(2.5, 8.5, 11, 7, 3.5), W), stroke(rect(10.5, 8.5, 11, 7, 3.5), W)}); }},
        {"home_heart", [] {
             // The house is outlined to leave its inside empty; a filled one would swallow the
             // heart in the union.
             const QPainterPath house = outline(polygon({{3.5, 11}, {12, 3.5}, {20.5, 11}, {20.5, 20.5}, {3.5, 20.5}}));
             QPainterPath heart;
             // The curves return to (12, 18), so the heart is a closed region that can be filled
             // as it is. Its halves mirror each other about x 12, with the notch at (12, 12.2).
             heart.moveTo(12, 18);
             heart.cubicTo(6.5, 14.5, 8, 10, 10.2, 10.5);
             heart.cubicTo(11.2, 10.7, 11.8, 11.5, 12, 12.2);
             heart.cubicTo(12.2, 11.5, 12.8, 10.7, 13.8, 10.5);
             heart.cubicTo(16, 10, 17.5, 14.5, 12, 18);
             return unite({house, heart});
         }},
        {"trash", [] { return trashShape(false); }},
        {"no", [] { return unite({ring(12, 12, 9), line({{5.7, 5.7}, {18.3, 18.3}})}); }},
        {"share", [] { return unite({line({{8, 10}, {5, 10}, {5, 20.5}, {19, 20.5}, {19, 10}, {16, 10}}), arrowUp(3, 14, 12, 3.5)}); }},
        {"copy", [] { return unite({outline(rect(8, 8, 12.5, 13, 2)), line({{5.5, 16}, {3.5, 16}, {3.5, 3}, {16, 3}, {16, 5.5}})}); }},

        // Sidebar tabs.
        {"heart", [] {
             QPainterPath heart;
             heart.moveTo(12, 20.5);
             // Control points may lie far outside the shape without the curve following them: the
             // one at x 0.5 pulls the side out to only about x 4.3. Mirror any change in the last
             // two curves.
             heart.cubicTo(0.5, 12.5, 4, 3.5, 9, 4.2);
             heart.cubicTo(10.6, 4.5, 11.6, 5.6, 12, 6.8);
             heart.cubicTo(12.4, 5.6, 13.4, 4.5, 15, 4.2);
             heart.cubicTo(20, 3.5, 23.5, 12.5, 12, 20.5);
             return outline(heart);
         }},
        {"plus_circle", [] { return unite({ring(12, 12, 9), line({{12, 7.5}, {12, 16.5}}), line({{7.5, 12}, {16.5, 12}})}); }},
        {"bubble", [] { return outline(bubbleShape(3, 4, 18, 13, true)); }},
        {"question_circle", [] { return unite({ring(12, 12, 9.5), questionMark(2)}); }},
        {"gear", [] { return gear(12, 12, 10, 7.6, 3.2, 8); }},
        {"transfer", [] { return unite({arrowUp(3.5, 20.5, 8, 3.5), arrowDown(3.5, 20.5, 16, 3.5)}); }},
        {"drive", [] { return unite({outline(cloudShape()), line({{9.5, 17}, {15.5, 17}})}); }},

        // Symbols.
        {"arrow.clockwise", [] { return unite({stroke(arc(12, 12.5, 7.5, 60, -300), W), line({{13, 1.8}, {17.2, 5.5}, {12.6, 8.5}})}); }},
        {"arrow.down.right.and.arrow.up.left", [] { return unite({line({{20.5, 3.5}, {14, 10}}), line({{14, 5.5}, {14, 10}, {18.5, 10}}), line({{3.5, 20.5}, {10, 14}}), line({{5.5, 14}, {10, 14}, {10, 18.5}})}); }},
        {"backward.fill", [] { return unite({polygon({{11.5, 5.5}, {2.5, 12}, {11.5, 18.5}}), polygon({{21, 5.5}, {12, 12}, {21, 18.5}})}); }},
        {"forward.fill", [] { return unite({polygon({{3, 5.5}, {12, 12}, {3, 18.5}}), polygon({{12.5, 5.5}, {21.5, 12}, {12.5, 18.5}})}); }},
        {"sidebar.left", [] { return unite({outline(rect(2.5, 4, 19, 16, 3)), line({{9, 4.5}, {9, 19.5}}), line({{4.8, 8}, {6.6, 8}}, 1.4), line({{4.8, 11}, {6.6, 11}}, 1.4), line({{4.8, 14}, {6.6, 14}}, 1.4)}); }},
        {"speaker.wave.1.fill", [] { return unite({polygon({{3, 9}, {7, 9}, {12, 4.5}, {12, 19.5}, {7, 15}, {3, 15}}), stroke(arc(12.5, 12, 4, 50, -100), 2)}); }},
        {"speaker.wave.3.fill", [] { return unite({polygon({{2, 9}, {6, 9}, {11, 4.5}, {11, 19.5}, {6, 15}, {2, 15}}), stroke(arc(11.5, 12, 3.5, 50, -100), 1.8), stroke(arc(11.5, 12, 7, 50, -100), 1.8), stroke(arc(11.5, 12, 10.5, 50, -100), 1.8)}); }},
        {"arrow.down.circle", [] { return unite({ring(12, 12, 9.5), arrowDown(7, 17, 12, 3.5)}); }},
        {"arrow.up.circle", [] { return unite({ring(12, 12, 9.5), arrowUp(7, 17, 12, 3.5)}); }},
        {"arrow.up.arrow.down.circle", [] { return unite({ring(12, 12, 9.5), arrowUp(7.5, 16.5, 9, 2.5), arrowDown(7.5, 16.5, 15, 2.5)}); }},
        {"briefcase.fill", [] { return unite({minus(rect(2.5, 7, 19, 13.5, 2.5), line({{2.5, 12.5}, {21.5, 12.5}}, 1.4)), line({{9, 7}, {9, 4.2}, {15, 4.2}, {15, 7}})}); }},
        {"bubble.left.and.bubble.right.fill", [] {
             const QPainterPath back = bubbleShape(9, 3, 13, 10, false);
             const QPainterPath front = bubbleShape(2, 9, 13, 10, true);
             // The stroke of 3 reaches 1.5 units beyond the front bubble and cuts a gap of that
             // width into the back one. What is left of the back bubble inside the front one
             // disappears when the two are united.
             return unite({minus(back, stroke(front, 3)), front});
         }},
        {"checkmark.circle", [] { return unite({ring(12, 12, 9.5), checkMark()}); }},
        {"checkmark.circle.fill", [] { return minus(circle(12, 12, 10.5), checkMark()); }},
        {"chevron.down", [] { return line({{5, 9}, {12, 16}, {19, 9}}, 2.4); }},
        {"chevron.left", [] { return line({{15, 4.5}, {8, 12}, {15, 19.5}}, 2.4); }},
        {"chevron.right", [] { return line({{9, 4.5}, {16, 12}, {9, 19.5}}, 2.4); }},
        {"crown.fill", [] { return unite({polygon({{3, 8}, {8, 12.5}, {12, 4.5}, {16, 12.5}, {21, 8}, {19, 18}, {5, 18}}), rect(5, 19.3, 14, 2.2, 1), circle(3, 7.5, 1.6), circle(12, 4, 1.6), circle(21, 7.5, 1.6)}); }},
        {"doc", [] { return unite({outline(docShape()), line({{14.5, 2.5}, {14.5, 7.5}, {19.5, 7.5}}, 1.6)}); }},
        {"doc.fill", [] { return minus(docShape(), line({{14.5, 1}, {14.5, 7.5}, {21, 7.5}}, 1.4)); }},
        {"doc.text.fill", [] { return minus(docShape(), unite({line({{14.5, 1}, {14.5, 7.5}, {21, 7.5}}, 1.4), line({{8, 11.5}, {16, 11.5}}, 1.6), line({{8, 15}, {16, 15}}, 1.6), line({{8, 18.5}, {13, 18.5}}, 1.6)})); }},
        {"doc.circle.fill", [] { return minus(circle(12, 12, 10.5), unite({outline(moved(docShape(), 5.5, 5.5, 0.55), 1.6)})); }},
        {"ellipsis", [] { return unite({circle(5, 12, 2), circle(12, 12, 2), circle(19, 12, 2)}); }},
        {"ellipsis.circle", [] { return unite({ring(12, 12, 9.5), circle(7.5, 12, 1.5), circle(12, 12, 1.5), circle(16.5, 12, 1.5)}); }},
        {"exclamationmark.triangle.fill", [] {
             // Uniting the triangle with its own stroke enlarges it by half the stroke width, 1.25
             // units, so the base moves from y 19.5 to 20.75. The stroke alone would leave the
             // middle empty.
             const QPainterPath triangle = stroke(polygon({{12, 3.5}, {21.5, 19.5}, {2.5, 19.5}}), 2.5).united(polygon({{12, 3.5}, {21.5, 19.5}, {2.5, 19.5}}));
             return minus(triangle.simplified(), unite({line({{12, 8.5}, {12, 13.5}}, 2.2), circle(12, 16.8, 1.3)}));
         }},
        {"folder", [] { return outline(folderShape()); }},
        {"folder.fill", [] { return minus(unite({folderShape(), stroke(folderShape(), 1.5)}), line({{2, 10.5}, {22, 10.5}}, 1.2)); }},
        {"folder.badge.exclamationmark", [] {
             const QPainterPath badge = circle(18, 17, 5.5);
             // The folder is cut with a circle of radius 7 around the same centre as the badge of
             // 5.5, which leaves a gap of 1.5 units between them. Keep both centres equal, or the
             // gap becomes uneven.
             return unite({minus(outline(folderShape()), circle(18, 17, 7)), minus(badge, unite({line({{18, 14}, {18, 17.5}}, 1.6), circle(18, 20, 0.9)}))});
         }},
        {"folder.circle.fill", [] { return minus(circle(12, 12, 10.5), moved(outline(folderShape(), 2.6), 5.5, 5.5, 0.55)); }},
        {"fork.knife", [] { return unite({line({{7, 3}, {7, 21}}), line({{4.5, 3}, {4.5, 8.5}}, 1.5), line({{9.5, 3}, {9.5, 8.5}}, 1.5), line({{4.5, 8.5}, {9.5, 8.5}}, 1.5), line({{17, 12}, {17, 21}}), polygon({{15.5, 12.5}, {15.5, 6}, {18.5, 2.5}, {18.5, 12.5}})}); }},
        {"gearshape", [] { return gear(12, 12, 10, 7.6, 3.2, 8); }},
        {"info.circle", [] { return unite({ring(12, 12, 9.5), line({{12, 11}, {12, 17}}, 2.2), circle(12, 7.6, 1.35)}); }},
        {"list.bullet", [] { return unite({circle(5, 6, 1.6), circle(5, 12, 1.6), circle(5, 18, 1.6), line({{9.5, 6}, {20, 6}}), line({{9.5, 12}, {20, 12}}), line({{9.5, 18}, {20, 18}})}); }},
        {"message.circle", [] { return unite({outline(unite({circle(12, 11.5, 9), polygon({{4, 15}, {3, 21}, {9, 19.5}})}))}); }},
        {"message.circle.fill", [] { return unite({circle(12, 11.5, 9.5), polygon({{3.7, 15}, {2.5, 21.5}, {9, 19.8}})}); }},
        {"music.note", [] { return unite({line({{14, 17.5}, {14, 3}, {19, 5}}), circle(10.5, 17.5, 3.5)}); }},
        {"music.note.list", [] { return unite({line({{3, 5}, {12, 5}}), line({{3, 10}, {12, 10}}), line({{3, 15}, {9, 15}}), line({{18, 17.5}, {18, 3.5}, {21.5, 5}}), circle(15.5, 17.8, 3)}); }},
        {"note.text", [] { return unite({outline(rect(3.5, 3.5, 17, 17, 3)), line({{7.5, 9}, {16.5, 9}}), line({{7.5, 13}, {16.5, 13}}), line({{7.5, 17}, {12.5, 17}})}); }},
        {"pause.circle.fill", [] { return minus(circle(12, 12, 10.5), unite({rect(8.3, 7.5, 2.6, 9, 0.8), rect(13.1, 7.5, 2.6, 9, 0.8)})); }},
        {"pause.fill", [] { return unite({rect(6, 4, 4.2, 16, 1.2), rect(13.8, 4, 4.2, 16, 1.2)}); }},
        {"person.2", [] { return glyph(QStringLiteral("people_outline")); }},
        {"person.2.circle.fill", [] { return minus(circle(12, 12, 10.5), moved(glyph(QStringLiteral("people")), 3.4, 4.2, 0.72)); }},
        {"person.circle.fill", [] { return minus(circle(12, 12, 10.5), unite({circle(12, 9.3, 3.6), circle(12, 22, 7.5).intersected(circle(12, 12, 8.8))})); }},
        {"person.crop.rectangle", [] { return unite({outline(rect(2.5, 4, 19, 16, 3)), circle(12, 10, 2.8), polygon({{6.5, 19}, {7.5, 15}, {16.5, 15}, {17.5, 19}})}); }},
        {"person.fill", [] { return personShape(12, 3, 1.05); }},
        {"photo", [] { return unite({outline(rect(2.5, 4, 19, 16, 3)), circle(8, 9.5, 1.8), line({{5, 17.5}, {10, 12.5}, {13, 15.5}, {15.5, 13}, {19, 17}}, 1.8)}); }},
        {"photo.circle.fill", [] { return minus(circle(12, 12, 10.5), moved(mountainShape(), 3.6, 3.2, 0.7)); }},
        {"photo.on.rectangle", [] { return unite({line({{5.5, 4}, {19.5, 4}, {21.5, 6}, {21.5, 16}}, 1.8), outline(rect(2.5, 7, 16, 13.5, 2.5), 1.8), line({{5, 18}, {9, 14}, {12, 16.5}, {14, 14.5}, {16.5, 17.5}}, 1.6)}); }},
        {"pin.fill", [] { return unite({polygon({{8, 3}, {16, 3}, {15, 5}, {15, 10}, {18.5, 14}, {5.5, 14}, {9, 10}, {9, 5}}), line({{12, 14}, {12, 21.5}}, 1.8)}); }},
        {"play.fill", [] { return polygon({{6, 3.5}, {20, 12}, {6, 20.5}}); }},
        {"questionmark.circle", [] { return unite({ring(12, 12, 9.5), questionMark(2)}); }},
        {"square.grid.2x2", [] { return unite({outline(rect(3.5, 3.5, 7, 7, 1.5)), outline(rect(13.5, 3.5, 7, 7, 1.5)), outline(rect(3.5, 13.5, 7, 7, 1.5)), outline(rect(13.5, 13.5, 7, 7, 1.5))}); }},
        {"star.fill", [] { return star(12, 12.5, 10.5, 4.6); }},
        {"trash", [] { return trashShape(false); }},
        {"trash.fill", [] { return trashShape(true); }},
        {"video.circle.fill", [] { return minus(circle(12, 12, 10.5), unite({rect(6, 8.5, 8.5, 7, 1.5), polygon({{15, 12}, {18.5, 9}, {18.5, 15}})})); }},
        {"xmark", [] { return crossMark(5.5); }},
        {"xmark.circle.fill", [] { return minus(circle(12, 12, 10.5), crossMark(8)); }},
    };
    return glyphs;
}

} // namespace

QPainterPath glyph(const QString &name)
{
    const auto &glyphs = table();
    auto it = glyphs.find(name);
    // An unknown name is not reported. The empty path passes through moved and unite without
    // adding anything, so a misspelt name shows only as a missing shape.
    if (it == glyphs.end())
        return {};
    QPainterPath path = (*it)();
    // Simplifying merges overlaps and leaves a path with the odd-even fill rule. Holes depend on
    // that rule, so code that draws or writes the path must respect it.
    return path.simplified();
}

QStringList glyphNames()
{
    QStringList names = table().keys();
    // QHash returns its keys in no fixed order; sorting makes the list the same on each run.
    names.sort();
    return names;
}

} // namespace iconart
