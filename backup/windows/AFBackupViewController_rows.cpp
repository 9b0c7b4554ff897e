// The backup page's views: the type cards, the content rows (contacts, placeholders and the four
// photo-side rows) and the cards of the card grid.
#include "backup/windows/AFBackupViewController.h"

#include "backup/windows/AFBackupViewController_p.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/truncating_label.h"

#include <QLabel>

using namespace platform::ui;

// What differs between the photo-side rows; the rest of their layout is fixed in photoSideRow.
// Callers fill it by position, so the field order matters: {8, systemBlueColor(), 28, 15, 13}
// means radius 8, blue, a 28 image, a 15 title and a 13 detail.
struct PhotoRowStyle {
    double boxRadius;
    // Given at full strength; photoSideRow applies the 10% alpha.
    QColor boxColor;
    // Side of the square image view. It should stay below the box's fixed 48 and match the side
    // passed to symbol().
    int imageSize;
    int titleSize;
    int detailSize;
};

namespace {

// Lets call sites list constraints in braces. The elements of an initializer_list are const, so
// they are copied into the vector that activateConstraints takes.
void activate(std::initializer_list<LayoutConstraintPtr> constraints)
{
    LayoutConstraint::activateConstraints(std::vector<LayoutConstraintPtr>(constraints));
}

// The parent owns the label and deletes it. The object name goes through QLatin1String, so it must
// not hold characters beyond Latin-1; the displayed text has no such limit.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent, const char *name,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    // Names and dates come from row data. With QLabel's default of guessing the format, a name
    // such as "<b>Ann</b>" would turn bold instead of being shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setAlignment(alignment);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    // Inside a table's viewport a label would otherwise draw with the viewport's text role.
    l->setForegroundRole(QPalette::WindowText);
    return l;
}

// The fallback covers a missing key or a null value, not an empty string: {"name": ""} gives "",
// so callers that want to hide or replace empty text test isEmpty() themselves.
QString text(const QVariantMap &row, const char *key, const QString &fallback = QString())
{
    const QVariant value = row.value(QLatin1String(key));
    return value.isValid() && !value.isNull() ? value.toString() : fallback;
}

// A missing count, or one that does not convert to a number, shows as "0". The digits are not
// grouped: 12000 gives "12000".
QString count(const QVariantMap &row) { return QString::number(row.value(QStringLiteral("count"), 0).toLongLong()); }

// The side is used for both width and height, so callers pass the same number they give the image
// view. A name without an image yields a null pixmap, which leaves the view blank. The default
// tint is evaluated at each call.
QPixmap symbol(const QString &name, int side, const QColor &tint = labelColor())
{
    const Image image = systemSymbolImage(name);
    return image.isNull() ? QPixmap() : image.pixmapTinted(tint, QSizeF(side, side));
}

// The page's stand-ins for the system's named images.
const QString kMultipleDocuments = QStringLiteral("doc");
// Used for albums and as the fallback for categories that bring no icon of their own.
const QString kFolder = QStringLiteral("folder");
const QString kShare = QStringLiteral("person.2");

// Matches the displayed name exactly, not the numeric type, so rewording or translating a name
// here or in the data sends it to the yellow at the end. "未知", the fallback for nameless entries,
// ends up there too.
QColor kindColor(const QString &name)
{
    if (name == QStringLiteral("通讯录"))
        return QColor::fromRgbF(0.36f, 0.84f, 0.77f);
    if (name == QStringLiteral("相册"))
        return QColor::fromRgbF(0.42f, 0.71f, 0.96f);
    if (name == QStringLiteral("短信"))
        return QColor::fromRgbF(1.0f, 0.66f, 0.36f);
    if (name == QStringLiteral("微信文件"))
        return QColor::fromRgbF(0.47f, 0.84f, 0.72f);
    return QColor::fromRgbF(1.0f, 0.84f, 0.4f);
}

// The colour follows the position, not the contact, so the same contact may change colour when the
// list is reordered. Row 13 gives 13 % 10 = 3, purple; row 10 starts again at blue.
QColor avatarColor(qint64 row)
{
    const QColor palette[] = {systemBlueColor(), systemOrangeColor(), systemGreenColor(), systemPurpleColor(), systemPinkColor(),
                              systemYellowColor(), systemRedColor(), systemTealColor(), systemIndigoColor(), systemBrownColor()};
    // The row must not be negative, since -1 % 10 is -1 in C++ and would index before the array.
    // The 10 has to match the number of colours above.
    return palette[row % 10];
}

// A layer-backed row, odd rows shaded.
LayerView *rowView(qint64 row, const char *name)
{
    // Created without a parent; the row methods hand it on to their caller that way.
    auto *view = new LayerView;
    view->setObjectName(QLatin1String(name));
    // Keeps the row index readable from the widget itself, as a dynamic property.
    view->setProperty("row", row);
    if (row % 2 == 1)
        view->layer()->setBackgroundColor(colorWithAlpha(controlBackgroundColor(), 0.5));
    return view;
}

} // namespace

// Works from the entry it is given rather than from an index, so there is no range to check. The
// selection changes the border and the "selected" property; the fill and the tile stay the same.
QWidget *AFBackupViewController::createBackupTypeCardView(const QVariantMap &entry, bool selected)
{
    auto *card = new LayerView;
    card->setObjectName(QStringLiteral("typeCard"));
    card->setProperty("selected", selected);
    card->layer()->setCornerRadius(12);
    card->layer()->setBackgroundColor(Qt::white);
    card->layer()->setBorderWidth(selected ? 2 : 1);
    card->layer()->setBorderColor(selected ? controlAccentColor() : colorWithAlpha(separatorColor(), 0.2));
    // The name serves twice, as the label's text and as the key for kindColor, so the fallback
    // also decides the tile's colour.
    const QString name = text(entry, "name", QStringLiteral("未知"));
    QLabel *nameLabel = label(name, systemFont(15, QFont::Medium), labelColor(), card, "cardName");
    QLabel *descLabel = label(text(entry, "desc"), systemFont(12), secondaryLabelColor(), card, "cardDesc");

    auto *tile = new LayerView(card);
    tile->setObjectName(QStringLiteral("cardTile"));
    tile->layer()->setCornerRadius(8);
    Layer *gradient = tile->layer()->addSublayer();
    // The sublayer's frame is set by hand and does not follow the constraints. Its 60 by 60 must
    // be changed together with the tile's width and height below.
    gradient->setFrame(Rect(0, 0, 60, 60));
    // The tile does not mask its sublayers, so the gradient needs the same radius of its own to
    // have round corners.
    gradient->setCornerRadius(8);
    const QColor color = kindColor(name);
    Gradient fill;
    fill.colors = {color, colorWithAlpha(color, 0.8)};
    gradient->setGradient(fill);
    // The colour is drawn by a sublayer; the property makes it readable from the widget.
    tile->setProperty("kindColor", color);
    // A negative constant on a trailing or bottom edge moves inward. In a card 200 wide the tile
    // ends at 200 - 15 = 185 and so starts at 125. The texts hang from the top left corner
    // independently of it.
    activate({
        trailingAnchor(tile).constraintEqualTo(trailingAnchor(card), -15),
        bottomAnchor(tile).constraintEqualTo(bottomAnchor(card), -15),
        widthAnchor(tile).constraintEqualToConstant(60),
        heightAnchor(tile).constraintEqualToConstant(60),
        leadingAnchor(nameLabel).constraintEqualTo(leadingAnchor(card), 16),
        topAnchor(nameLabel).constraintEqualTo(topAnchor(card), 20),
        leadingAnchor(descLabel).constraintEqualTo(leadingAnchor(nameLabel)),
        topAnchor(descLabel).constraintEqualTo(bottomAnchor(nameLabel), 4),
    });
    return card;
}

// Entry point for the table source: picks the row builder by the entry's type and returns a new,
// parentless widget on each call.
QWidget *AFBackupViewController::createContentCellViewForRow(qint64 row)
{
    // The row can be stale or negative; at() requires a valid index, so this check has to come
    // first.
    if (row < 0 || row >= m_currentDisplayData.size())
        return nullptr;
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    // Tested before the type, so a placeholder entry needs no type and wins over one that is set.
    // Its view bypasses rowView and therefore has neither shading nor a "row" property.
    if (data.value(QStringLiteral("placeholder")).toBool()) {
        auto *view = new LayerView;
        view->setObjectName(QStringLiteral("placeholderRow"));
        QLabel *message = label(text(data, "message"), systemFont(16), tertiaryLabelColor(), view, "placeholderMessage", Qt::AlignCenter);
        activate({centerXAnchor(message).constraintEqualTo(centerXAnchor(view)),
                  centerYAnchor(message).constraintEqualTo(centerYAnchor(view))});
        return view;
    }
    // A missing type reads as an empty string, matches none of the four and falls through to the
    // contact row, as does an unknown type.
    const QString type = text(data, "type");
    if (type == QLatin1String("album"))
        return createAlbumCellViewForRow(row);
    if (type == QLatin1String("photo"))
        return createPhotoCellViewForRow(row);
    if (type == QLatin1String("category"))
        return createCategoryCellViewForRow(row);
    if (type == QLatin1String("shared"))
        return createSharedCellViewForRow(row);
    return createContactCellViewForRow(row);
}

// Relies on the range check in createContentCellViewForRow: both at(row) and avatarColor(row) need
// a valid index. The four photo-side builders repeat that check themselves.
QWidget *AFBackupViewController::createContactCellViewForRow(qint64 row)
{
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    LayerView *view = rowView(row, "contactRow");
    auto *avatar = new LayerView(view);
    avatar->setObjectName(QStringLiteral("avatar"));
    // Half of the 48 set below, which makes the avatar a circle; change the two together.
    avatar->layer()->setCornerRadius(24);
    avatar->layer()->setBackgroundColor(avatarColor(row));
    const QString name = text(data, "name");
    // "Ann" gives "A". Without a name the avatar shows "?" while the name label stays blank.
    QLabel *initial = label(name.isEmpty() ? QStringLiteral("?") : name.left(1), systemFont(20, QFont::Medium), Qt::white, avatar,
                            "initial", Qt::AlignCenter);
    QLabel *nameLabel = label(name, systemFont(15), labelColor(), view, "nameLabel");
    QLabel *phone = label(text(data, "phone"), systemFont(13), secondaryLabelColor(), view, "phoneLabel");
    // The text is placed relative to the avatar. In the table's 72 high rows the avatar starts at
    // (72 - 48) / 2 = 12, so the name starts at 16.
    activate({
        leadingAnchor(avatar).constraintEqualTo(leadingAnchor(view), 24),
        centerYAnchor(avatar).constraintEqualTo(centerYAnchor(view)),
        widthAnchor(avatar).constraintEqualToConstant(48),
        heightAnchor(avatar).constraintEqualToConstant(48),
        centerXAnchor(initial).constraintEqualTo(centerXAnchor(avatar)),
        centerYAnchor(initial).constraintEqualTo(centerYAnchor(avatar)),
        leadingAnchor(nameLabel).constraintEqualTo(trailingAnchor(avatar), 16),
        topAnchor(nameLabel).constraintEqualTo(topAnchor(avatar), 4),
        leadingAnchor(phone).constraintEqualTo(leadingAnchor(nameLabel)),
        topAnchor(phone).constraintEqualTo(bottomAnchor(nameLabel), 4),
    });
    // Without a group no label is created at all, so code looking up "groupLabel" must expect to
    // find none.
    if (const QString group = text(data, "group"); !group.isEmpty()) {
        QLabel *groupLabel = label(group, systemFont(12), tertiaryLabelColor(), view, "groupLabel");
        activate({centerYAnchor(groupLabel).constraintEqualTo(centerYAnchor(view)),
                  trailingAnchor(groupLabel).constraintEqualTo(trailingAnchor(view), -24)});
    }
    return view;
}

// Shared layout of the album, photo, category and shared rows. It reads the name from the data
// itself and takes the detail text and image ready-made. The row must already be checked by the
// caller.
QWidget *AFBackupViewController::photoSideRow(qint64 row, const PhotoRowStyle &style, const QString &detail, const QPixmap &image)
{
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    LayerView *view = rowView(row, "photoRow");
    auto *box = new LayerView(view);
    box->setObjectName(QStringLiteral("iconBox"));
    box->layer()->setCornerRadius(style.boxRadius);
    box->layer()->setBackgroundColor(colorWithAlpha(style.boxColor, 0.1));
    auto *imageView = new ImageView(box);
    imageView->setObjectName(QStringLiteral("iconImage"));
    // Shrinks an image that is too large but does not enlarge a small one, so a pixmap below
    // imageSize keeps its own size.
    imageView->setImageScaling(ImageScaling::ProportionallyDown);
    // May be a null pixmap; the tinted box then stays visible without an icon.
    imageView->setImage(image);
    QLabel *title = label(text(data, "name"), systemFont(style.titleSize), labelColor(), view, "titleLabel");
    QLabel *detailLabel = label(detail, systemFont(style.detailSize), secondaryLabelColor(), view, "detailLabel");
    // Both texts start 24 + 48 + 16 = 88 from the row's leading edge whatever the image size,
    // which keeps the titles aligned across the row types.
    activate({
        leadingAnchor(box).constraintEqualTo(leadingAnchor(view), 24),
        centerYAnchor(box).constraintEqualTo(centerYAnchor(view)),
        widthAnchor(box).constraintEqualToConstant(48),
        heightAnchor(box).constraintEqualToConstant(48),
        centerXAnchor(imageView).constraintEqualTo(centerXAnchor(box)),
        centerYAnchor(imageView).constraintEqualTo(centerYAnchor(box)),
        widthAnchor(imageView).constraintEqualToConstant(style.imageSize),
        heightAnchor(imageView).constraintEqualToConstant(style.imageSize),
        leadingAnchor(title).constraintEqualTo(trailingAnchor(box), 16),
        topAnchor(title).constraintEqualTo(topAnchor(box), 4),
        leadingAnchor(detailLabel).constraintEqualTo(leadingAnchor(title)),
        topAnchor(detailLabel).constraintEqualTo(bottomAnchor(title), 4),
    });
    return view;
}

// Checks the range itself, so it can also be called without going through
// createContentCellViewForRow.
QWidget *AFBackupViewController::createPhotoCellViewForRow(qint64 row)
{
    if (row < 0 || row >= m_currentDisplayData.size())
        return nullptr;
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    // A missing size is formatted as 0, and a missing date leaves nothing after the dot.
    const QString detail = QStringLiteral("%1 • %2").arg(AFBackupPageRows::photoSizeText(data.value(QStringLiteral("size"), 0).toDouble()),
                                                         text(data, "date"));
    // Smaller radius and fonts than the other three rows: radius 4, title 14, detail 12.
    return photoSideRow(row, {4, systemGrayColor(), 30, 14, 12}, detail, symbol(kMultipleDocuments, 30));
}

// The one row type whose symbol can come from the data. The folder stands in for a missing or null
// icon, not for a name that is unknown.
QWidget *AFBackupViewController::createCategoryCellViewForRow(qint64 row)
{
    if (row < 0 || row >= m_currentDisplayData.size())
        return nullptr;
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    // An icon that names no image leaves the box empty.
    return photoSideRow(row, {8, systemOrangeColor(), 30, 15, 13}, QStringLiteral("%1 张照片").arg(count(data)),
                        symbol(text(data, "icon", kFolder), 30));
}

QWidget *AFBackupViewController::createSharedCellViewForRow(qint64 row)
{
    if (row < 0 || row >= m_currentDisplayData.size())
        return nullptr;
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    // Both values go into a single arg() call, which replaces the markers in one pass. An owner
    // named "%2" with a count of 5 thus stays "%2"; chained calls would put the 5 in its place.
    return photoSideRow(row, {8, systemGreenColor(), 30, 15, 13},
                        QStringLiteral("由 %1 共享 • %2 张照片").arg(text(data, "owner", QStringLiteral("未知用户")), count(data)),
                        symbol(kShare, 30));
}

// Builds the common row first and then adds the creation date to it, since the row has to exist as
// the date label's parent.
QWidget *AFBackupViewController::createAlbumCellViewForRow(qint64 row)
{
    if (row < 0 || row >= m_currentDisplayData.size())
        return nullptr;
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    // A count of 12 gives "12 张照片 • " followed by the size text. The 28 appears twice, for the
    // image view and for the pixmap, and both must agree.
    QWidget *view = photoSideRow(
        row, {8, systemBlueColor(), 28, 15, 13},
        QStringLiteral("%1 张照片 • %2").arg(count(data), AFBackupPageRows::albumSizeText(data.value(QStringLiteral("size"), 0).toDouble())),
        symbol(kFolder, 28));
    // Rows without a creation date get no "dateLabel" child.
    if (const QString created = text(data, "createDate"); !created.isEmpty()) {
        QLabel *date = label(created, systemFont(12), tertiaryLabelColor(), view, "dateLabel");
        activate({centerYAnchor(date).constraintEqualTo(centerYAnchor(view)),
                  trailingAnchor(date).constraintEqualTo(trailingAnchor(view), -24)});
    }
    return view;
}

// Builds the common frame, then lets the setup method for the type add its children. It takes the
// entry itself, so there is no index to check.
QWidget *AFBackupViewController::createPhotoCardView(const QVariantMap &row)
{
    auto *card = new LayerView;
    card->setObjectName(QStringLiteral("photoCard"));
    card->layer()->setCornerRadius(12);
    card->layer()->setBackgroundColor(Qt::white);
    card->layer()->setBorderWidth(1);
    card->layer()->setBorderColor(colorWithAlpha(separatorColor(), 0.2));
    card->layer()->setShadowColor(Qt::black);
    card->layer()->setShadowOpacity(0.08);
    card->layer()->setShadowOffset(QSizeF(0, 2));
    card->layer()->setShadowRadius(8);
    const QString type = text(row, "type");
    // Set for unknown types too. Such a card keeps its frame and shadow but gets no content,
    // whereas the row path falls back to a contact.
    card->setProperty("cardType", type);
    if (type == QLatin1String("album"))
        setupAlbumCard(card, row);
    else if (type == QLatin1String("photo"))
        setupPhotoCard(card, row);
    else if (type == QLatin1String("category"))
        setupCategoryCard(card, row);
    else if (type == QLatin1String("shared"))
        setupSharedCard(card, row);
    return card;
}

// Fills a card that createPhotoCardView has already framed; the children belong to the card. The
// cover's width comes from the card, its height is fixed.
void AFBackupViewController::setupAlbumCard(QWidget *card, const QVariantMap &row)
{
    auto *cover = new LayerView(card);
    cover->setObjectName(QStringLiteral("cover"));
    cover->layer()->setBackgroundColor(colorWithAlpha(systemGrayColor(), 0.1));
    cover->layer()->setCornerRadius(8);
    auto *image = new ImageView(cover);
    image->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    image->setImage(symbol(kFolder, 48));
    // Pinned to both card edges below, which gives the label a limited width; longer names are cut
    // at the end.
    auto *name = new TailTruncatingLabel(text(row, "name", QStringLiteral("未命名相册")), card);
    name->setObjectName(QStringLiteral("cardName"));
    name->setFont(systemFont(14, QFont::Medium));
    QLabel *countLabel = label(QStringLiteral("%1 张照片").arg(count(row)), systemFont(12), secondaryLabelColor(), card, "cardCount");
    // Stacked from the top: the cover takes 12 to 132, and the name starts 8 lower at 140. The
    // card's height plays no part, so the card must be tall enough.
    activate({
        topAnchor(cover).constraintEqualTo(topAnchor(card), 12),
        leadingAnchor(cover).constraintEqualTo(leadingAnchor(card), 12),
        trailingAnchor(cover).constraintEqualTo(trailingAnchor(card), -12),
        heightAnchor(cover).constraintEqualToConstant(120),
        centerXAnchor(image).constraintEqualTo(centerXAnchor(cover)),
        centerYAnchor(image).constraintEqualTo(centerYAnchor(cover)),
        widthAnchor(image).constraintEqualToConstant(48),
        heightAnchor(image).constraintEqualToConstant(48),
        leadingAnchor(name).constraintEqualTo(leadingAnchor(card), 12),
        trailingAnchor(name).constraintEqualTo(trailingAnchor(card), -12),
        topAnchor(name).constraintEqualTo(bottomAnchor(cover), 8),
        leadingAnchor(countLabel).constraintEqualTo(leadingAnchor(name)),
        topAnchor(countLabel).constraintEqualTo(bottomAnchor(name), 4),
    });
}

// Same frame as the album card, but the image itself spans the card's width, with 130 for its
// height, and there is no count.
void AFBackupViewController::setupPhotoCard(QWidget *card, const QVariantMap &row)
{
    auto *image = new ImageView(card);
    image->setObjectName(QStringLiteral("photoImage"));
    // Scales in both directions: the symbol is 64 wide and high, but the view is 130 high and
    // usually wider than the symbol, so it has to grow.
    image->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    image->setImage(symbol(kMultipleDocuments, 64));
    Layer::of(image)->setCornerRadius(8);
    // The radius alone would not clip what the image view draws; the mask cuts the picture to the
    // rounded corners.
    Layer::of(image)->setMasksToBounds(true);
    // Cutting in the middle keeps the end of a file name, where numbering and extension sit:
    // "holiday_beach_001.jpg" may become "holida…001.jpg".
    auto *name = new MiddleTruncatingLabel(text(row, "name", QStringLiteral("照片")), card);
    name->setObjectName(QStringLiteral("cardName"));
    name->setFont(systemFont(13));
    activate({
        topAnchor(image).constraintEqualTo(topAnchor(card), 12),
        leadingAnchor(image).constraintEqualTo(leadingAnchor(card), 12),
        trailingAnchor(image).constraintEqualTo(trailingAnchor(card), -12),
        heightAnchor(image).constraintEqualToConstant(130),
        leadingAnchor(name).constraintEqualTo(leadingAnchor(card), 12),
        trailingAnchor(name).constraintEqualTo(trailingAnchor(card), -12),
        topAnchor(name).constraintEqualTo(bottomAnchor(image), 8),
    });
}

// The colour is chosen by exact match on the displayed name, so a renamed category turns gray, as
// does the fallback "其他".
void AFBackupViewController::setupCategoryCard(QWidget *card, const QVariantMap &row)
{
    const QString name = text(row, "name", QStringLiteral("其他"));
    QColor color = systemGrayColor();
    if (name == QStringLiteral("人物"))
        color = systemBlueColor();
    else if (name == QStringLiteral("风景"))
        color = systemGreenColor();
    else if (name == QStringLiteral("美食"))
        color = systemOrangeColor();
    auto *tile = new LayerView(card);
    tile->setObjectName(QStringLiteral("categoryTile"));
    // Holds the full colour; the background below uses it at 10% alpha.
    tile->setProperty("tileColor", color);
    tile->layer()->setCornerRadius(30);
    tile->layer()->setBackgroundColor(colorWithAlpha(color, 0.1));
    // A child of the tile, not of the card, so it stays centred in the tile when that moves.
    QLabel *countLabel = label(QStringLiteral("%1 张").arg(count(row)), systemFont(24, QFont::Light), labelColor(), tile, "cardCount",
                               Qt::AlignCenter);
    QLabel *nameLabel = label(name, systemFont(16, QFont::Medium), labelColor(), card, "cardName", Qt::AlignCenter);
    // The tile sits 15 above the card's centre to leave room for the name. In a card 200 high its
    // centre is at 85, it covers 35 to 135, and the name starts at 147.
    activate({
        centerXAnchor(tile).constraintEqualTo(centerXAnchor(card)),
        centerYAnchor(tile).constraintEqualTo(centerYAnchor(card), -15),
        widthAnchor(tile).constraintEqualToConstant(100),
        heightAnchor(tile).constraintEqualToConstant(100),
        centerXAnchor(countLabel).constraintEqualTo(centerXAnchor(tile)),
        centerYAnchor(countLabel).constraintEqualTo(centerYAnchor(tile)),
        centerXAnchor(nameLabel).constraintEqualTo(centerXAnchor(card)),
        topAnchor(nameLabel).constraintEqualTo(bottomAnchor(tile), 12),
    });
}

// Draws the symbol directly on the card, without a tinted tile. Both fallback texts apply to
// missing or null values; an empty "users" string leaves that line blank.
void AFBackupViewController::setupSharedCard(QWidget *card, const QVariantMap &row)
{
    auto *image = new ImageView(card);
    image->setObjectName(QStringLiteral("sharedImage"));
    image->setImageScaling(ImageScaling::ProportionallyDown);
    // Tinted blue here, while the shared row uses the default label colour.
    image->setImage(symbol(kShare, 48, systemBlueColor()));
    QLabel *name = label(text(row, "name", QStringLiteral("共享相册")), systemFont(15, QFont::Medium), labelColor(), card, "cardName",
                         Qt::AlignCenter);
    QLabel *users = label(text(row, "users", QStringLiteral("未设置共享")), systemFont(12), secondaryLabelColor(), card, "cardUsers",
                          Qt::AlignCenter);
    // Measured from the card's top, not centred vertically: the image covers 40 to 88 and the name
    // starts at 104.
    activate({
        centerXAnchor(image).constraintEqualTo(centerXAnchor(card)),
        topAnchor(image).constraintEqualTo(topAnchor(card), 40),
        widthAnchor(image).constraintEqualToConstant(48),
        heightAnchor(image).constraintEqualToConstant(48),
        centerXAnchor(name).constraintEqualTo(centerXAnchor(card)),
        topAnchor(name).constraintEqualTo(bottomAnchor(image), 16),
        centerXAnchor(users).constraintEqualTo(centerXAnchor(card)),
        topAnchor(users).constraintEqualTo(bottomAnchor(name), 8),
    });
}

// Indexes m_backupItems, unlike the content rows, which index m_currentDisplayData. A row out of
// range still yields a view, built from an empty entry, instead of nullptr.
QWidget *AFBackupViewController::createTypeCellViewForRow(qint64 row)
{
    auto *view = new LayerView;
    view->setObjectName(QStringLiteral("typeRow"));
    // The selection is read while the view is being built; nothing in this method updates the tint
    // afterwards.
    if (row == m_selectedTypeIndex)
        view->layer()->setBackgroundColor(colorWithAlpha(selectedContentBackgroundColor(), 0.1));
    const QVariantMap entry = row >= 0 && row < m_backupItems.size() ? m_backupItems.at(row).toMap() : QVariantMap();
    // A missing or non-numeric type reads as 0 and gets the first badge. The gray "?" badge
    // appears for numbers outside 0 to 4.
    const qint64 type = entry.value(QStringLiteral("type"), 0).toLongLong();
    // The position in the array is the type number, so entries must not be reordered: type 2 gives
    // green and "短".
    const struct {
        QColor color;
        const char *letter;
    } badges[] = {{systemPurpleColor(), "通"}, {systemBlueColor(), "相"}, {systemGreenColor(), "短"}, {systemRedColor(), "微"},
                  {systemOrangeColor(), "文"}};
    // Guards both badges[type] lookups below. The 5 has to grow with the array when a type is
    // added.
    const bool known = type >= 0 && type < 5;
    auto *badge = new LayerView(view);
    badge->setObjectName(QStringLiteral("badge"));
    // Half of the badge's 36, so it is drawn as a circle.
    badge->layer()->setCornerRadius(18);
    badge->layer()->setBackgroundColor(known ? badges[type].color : systemGrayColor());
    // The letters are UTF-8 bytes in a char array and take several bytes each, hence fromUtf8 and
    // not the Latin-1 conversion used for object names.
    QLabel *letter = label(known ? QString::fromUtf8(badges[type].letter) : QStringLiteral("?"), systemFont(16, QFont::Medium), Qt::white,
                           badge, "badgeLetter", Qt::AlignCenter);
    QLabel *name = label(text(entry, "name", QStringLiteral("未知")), systemFont(14), labelColor(), view, "typeName");
    activate({
        leadingAnchor(badge).constraintEqualTo(leadingAnchor(view), 16),
        centerYAnchor(badge).constraintEqualTo(centerYAnchor(view)),
        widthAnchor(badge).constraintEqualToConstant(36),
        heightAnchor(badge).constraintEqualToConstant(36),
        centerXAnchor(letter).constraintEqualTo(centerXAnchor(badge)),
        centerYAnchor(letter).constraintEqualTo(centerYAnchor(badge)),
        leadingAnchor(name).constraintEqualTo(trailingAnchor(badge), 12),
        centerYAnchor(name).constraintEqualTo(centerYAnchor(view)),
    });
    return view;
}
