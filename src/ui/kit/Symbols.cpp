/*
 * Draws named symbols as glyphs of an icon font. A name is looked up in a fixed table, and paint()
 * draws the resulting code point as text, except for the two zoom signs, which it hands to
 * paintZoom() to draw as lines. pixmap() and icon() are built on paint(), so all three give the
 * same picture. An unknown name draws nothing: it comes back as false, a null pixmap or a null
 * icon.
 */
#include "ui/kit/Symbols.h"
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

// Every symbol name the views use, with the nearest Material Icons glyph.
const QHash<QString, char32_t> &table()
{
    // Built on the first call and only read afterwards. The codes lie in Unicode's private use
    // area, so they mean these pictures only in the icon font and must change together with it.
    // Several names may share a glyph, as "eye" and "eye.fill" do, but each name may appear only
    // once.
    static const QHash<QString, char32_t> names{
        {QStringLiteral("android"), 0xE859}, // android
        {QStringLiteral("apple.logo"), 0xE325}, // phone_iphone
        {QStringLiteral("arrow.counterclockwise"), 0xE042}, // replay
        {QStringLiteral("arrow.down.right.and.arrow.up.left"), 0xF1CF}, // close_fullscreen
        {QStringLiteral("arrow.left.and.right"), 0xE8D4}, // swap_horiz
        {QStringLiteral("arrow.up.and.down"), 0xE8D5}, // swap_vert
        {QStringLiteral("arrow.up.circle.fill"), 0xF182}, // arrow_circle_up
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), 0xF1CE}, // open_in_full
        {QStringLiteral("arrow.up.right"), 0xF1E1}, // north_east
        {QStringLiteral("bed.double"), 0xEA45}, // king_bed
        {QStringLiteral("bell.fill"), 0xE7F4}, // notifications
        {QStringLiteral("bell.slash"), 0xE7F6}, // notifications_off
        {QStringLiteral("camera"), 0xE412}, // photo_camera
        {QStringLiteral("camera.rotate"), 0xEFEB}, // cameraswitch
        {QStringLiteral("car"), 0xE531}, // directions_car
        {QStringLiteral("chart.bar"), 0xE26B}, // bar_chart
        {QStringLiteral("checkmark"), 0xE5CA}, // check
        {QStringLiteral("checkmark.square.fill"), 0xE834}, // check_box
        {QStringLiteral("chevron.down"), 0xE5CF}, // expand_more
        {QStringLiteral("ellipsis"), 0xE5D3}, // more_horiz
        {QStringLiteral("chevron.right"), 0xE5CC}, // chevron_right
        {QStringLiteral("clock.arrow.circlepath"), 0xE889}, // history
        {QStringLiteral("cloud.fill"), 0xE2BD}, // cloud
        {QStringLiteral("cpu"), 0xE322}, // memory
        {QStringLiteral("cup.and.saucer"), 0xE541}, // local_cafe
        {QStringLiteral("door.left.hand.open"), 0xF1B5}, // sensor_door
        {QStringLiteral("dot.radiowaves.left.and.right"), 0xE51E}, // sensors
        {QStringLiteral("exclamationmark.shield"), 0xF014}, // gpp_maybe
        {QStringLiteral("exclamationmark.triangle.fill"), 0xE002}, // warning
        {QStringLiteral("eye.fill"), 0xE8F4}, // visibility
        {QStringLiteral("eye.slash"), 0xE8F5}, // visibility_off
        {QStringLiteral("figure.walk.arrival"), 0xE536}, // directions_walk
        {QStringLiteral("figure.walk.motion"), 0xE566}, // directions_run
        {QStringLiteral("film.fill"), 0xE02C}, // movie
        {QStringLiteral("flame.fill"), 0xEF55}, // local_fire_department
        {QStringLiteral("folder.fill"), 0xE2C7}, // folder
        {QStringLiteral("fork.knife"), 0xE56C}, // restaurant
        {QStringLiteral("gearshape.2"), 0xE8B9}, // settings_applications
        {QStringLiteral("gearshape.fill"), 0xE8B8}, // settings
        {QStringLiteral("heart.text.square"), 0xEAA2}, // monitor_heart
        {QStringLiteral("infinity"), 0xEB3D}, // all_inclusive
        {QStringLiteral("info.circle"), 0xE88E}, // info
        {QStringLiteral("iphone"), 0xE325}, // phone_iphone
        {QStringLiteral("lock.fill"), 0xE897}, // lock
        {QStringLiteral("lock.shield.fill"), 0xE32A}, // security
        {QStringLiteral("magnifyingglass"), 0xE8B6}, // search
        {QStringLiteral("mic.fill"), 0xE029}, // mic
        {QStringLiteral("minus.magnifyingglass"), 0xE900}, // zoom_out
        {QStringLiteral("moon.fill"), 0xE51C}, // dark_mode
        {QStringLiteral("moon.zzz"), 0xEF44}, // bedtime
        {QStringLiteral("pawprint"), 0xE91D}, // pets
        {QStringLiteral("shippingbox"), 0xE558}, // local_shipping
        {QStringLiteral("person"), 0xE7FD}, // person
        {QStringLiteral("person.2"), 0xE7FB}, // people
        {QStringLiteral("photo"), 0xE410}, // photo
        {QStringLiteral("photo.fill"), 0xE410}, // photo
        {QStringLiteral("play.fill"), 0xE037}, // play_arrow
        {QStringLiteral("pause.fill"), 0xE034}, // pause
        {QStringLiteral("plus.circle.fill"), 0xE147}, // add_circle
        {QStringLiteral("plus.magnifyingglass"), 0xE8FF}, // zoom_in
        {QStringLiteral("plus.viewfinder"), 0xE3B4}, // center_focus_strong
        {QStringLiteral("rectangle.arrowtriangle.2.outward"), 0xE85B}, // aspect_ratio
        {QStringLiteral("rectangle.fill"), 0xE3C3}, // crop_landscape
        {QStringLiteral("rotate.right"), 0xE41A}, // rotate_right
        {QStringLiteral("scope"), 0xE1B3}, // gps_fixed
        {QStringLiteral("slider.horizontal.3"), 0xE429}, // tune
        {QStringLiteral("sparkle"), 0xE65F}, // auto_awesome
        {QStringLiteral("sparkles"), 0xE65F}, // auto_awesome
        {QStringLiteral("square.grid.2x2"), 0xE9B0}, // grid_view
        {QStringLiteral("square.grid.2x2.fill"), 0xE9B0}, // grid_view
        {QStringLiteral("trash"), 0xE872}, // delete
        {QStringLiteral("viewfinder"), 0xE3C2}, // crop_free
        {QStringLiteral("pencil"), 0xE3C9}, // edit
        {QStringLiteral("moon"), 0xE3A8}, // brightness_2
        {QStringLiteral("1.magnifyingglass"), 0xE900}, // zoom_out
        {QStringLiteral("eye"), 0xE8F4}, // visibility
        {QStringLiteral("square"), 0xE835}, // check_box_outline_blank
        {QStringLiteral("video.fill"), 0xE04B}, // videocam
        {QStringLiteral("wave.3.right"), 0xE1E2}, // wifi_tethering
        {QStringLiteral("waveform"), 0xE1B8}, // graphic_eq
        {QStringLiteral("xmark"), 0xE5CD}, // close
        {QStringLiteral("xmark.circle.fill"), 0xE5C9}, // cancel
    };
    return names;
}

} // namespace

// 0 means the name is unknown; no entry uses it, so callers can test for it.
char32_t Symbols::codePoint(const QString &name)
{
    return table().value(name, 0);
}

QPixmap Symbols::pixmap(const QString &name, int px, const QColor &colour)
{
    const char32_t cp = codePoint(name);
    // Tested before the pixmap is made, as a painter cannot open on an empty one.
    if (cp == 0 || px <= 0)
        return QPixmap();
    QPixmap image(px, px);
    // A new pixmap starts with undefined content, and the glyph covers only part of it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, px, px), name, px, colour);
    return image;
}

QIcon Symbols::icon(const QString &name, const QColor &colour)
{
    QIcon icon;
    // Each size is drawn on its own so that small icons stay sharp. QIcon may shrink a stored
    // pixmap but does not enlarge one, so 64 is the largest it gives. For an unknown name the null
    // pixmaps are ignored and the icon stays null.
    for (int px : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(pixmap(name, px, colour));
    return icon;
}

QFont Symbols::font(qreal px)
{
    QFont font(QStringLiteral("Material Icons"));
    // Rounds to the nearest pixel, so 10.5 gives 11. The floor of 1 is needed because Qt rejects a
    // pixel size of zero or less.
    font.setPixelSize(std::max(1, int(px + 0.5)));
    return font;
}

namespace {
// The font's zoom glyphs carry their sign as a speck inside the lens: at the
// tiles' 10-11 px the two read as the same magnifier. Drawn instead, with the
// sign filling the lens.
bool paintZoom(QPainter &painter, const QRectF &box, qreal px, const QColor &colour, bool plus)
{
    // A square of side px centred in the box, so the sign sits in the middle even when the box is
    // wider or taller. at() maps fractions of this square to painter coordinates, which lets the
    // whole drawing scale with px.
    const QRectF sq(box.center().x() - px / 2, box.center().y() - px / 2, px, px);
    const auto at = [&](qreal fx, qreal fy) { return QPointF(sq.left() + fx * px, sq.top() + fy * px); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QPointF c = at(0.41, 0.41);
    const qreal r = 0.33 * px;
    // The pen widths scale with px but never drop below 1, so the lines do not fade at small
    // sizes: at 8 px the ring would be 0.8 wide and gets 1.
    painter.setPen(QPen(colour, std::max<qreal>(1, 0.1 * px)));
    painter.drawEllipse(c, r, r);
    painter.setPen(QPen(colour, std::max<qreal>(1, 0.16 * px), Qt::SolidLine, Qt::RoundCap));
    // Starts on the lower right diagonal at 0.74 r along each axis, about 1.05 r from the centre.
    // That lies within the ring's stroke, so handle and lens join without a gap.
    painter.drawLine(c + QPointF(r, r) * 0.74, at(0.93, 0.93));
    // The ring's inner edge is at 0.33 - 0.05 = 0.28 px from the centre, so an arm of 0.19 leaves
    // clear space around the sign. The flat caps below keep the arms from growing into that space.
    const qreal arm = 0.19 * px;
    painter.setPen(QPen(colour, std::max<qreal>(1, 0.12 * px), Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
    if (plus)
        painter.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
    painter.restore();
    return true;
}
} // namespace

// Returns whether something was drawn, so a caller can react to an unknown name. The painter's
// state is saved and restored on both drawing paths, so its font, pen and hints are unchanged
// afterwards.
bool Symbols::paint(QPainter &painter, const QRectF &box, const QString &name, qreal px, const QColor &colour)
{
    const char32_t cp = codePoint(name);
    if (cp == 0)
        return false;
    // This comes after the table lookup, so both zoom names must stay in the table although their
    // glyphs are not used here. The first letter tells plus from minus. "1.magnifyingglass" is not
    // matched and is drawn from the font.
    if (name == QLatin1String("minus.magnifyingglass") || name == QLatin1String("plus.magnifyingglass"))
        return paintZoom(painter, box, px, colour, name.startsWith(QLatin1Char('p')));
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(px));
    painter.setPen(colour);
    // The length 1 is required because cp is a single value with no terminating zero.
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    painter.restore();
    return true;
}
