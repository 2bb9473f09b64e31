/*
 * Draws the icons in code and hands them to QML as images. A request's id is split into a name and
 * a colour, the name is looked up in a table of drawing functions, and the function found paints
 * onto a transparent image. The painter is scaled beforehand, so the drawing functions work in
 * grid units and know nothing of the final size. They share that one painter and its pen, brush
 * and composition mode, so the order of calls inside a drawing matters. The table is built on
 * first use and only read afterwards.
 */
#include "screens/iconprovider.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>
#include <map>

namespace {

// Every icon is drawn on a 24 x 24 grid and scaled to the size asked for.
constexpr double grid = 24.0;

using Drawing = std::function<void(QPainter &, const QColor &)>;

// The width is in grid units and grows with the painter's scale: 2.0 becomes 4 pixels in a 48
// pixel icon. Round caps make a line reach half its width past its end points.
QPen stroke(const QColor &color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The outline adds half a unit on each side of the polygon. The pen and the solid brush stay set
// on the painter afterwards, which picture() makes use of.
void fillPolygon(QPainter &p, const QColor &color, const QPolygonF &polygon) {
    p.setPen(stroke(color, 1.0)); // a thin outline in the same colour softens the corners
    p.setBrush(color);
    p.drawPolygon(polygon);
}

// Switches the brush off and leaves it off, so a drawing that fills a shape after this has to set
// its brush again.
void strokePolyline(QPainter &p, const QColor &color, double width, const QPolygonF &line) {
    p.setPen(stroke(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
}

// Draws later shapes as holes in what is already there.
void cutOut(QPainter &p) {
    // Clear wipes the covered pixels whatever the colour, so the pen and brush matter just for the
    // shape they cover. The mode stays on until another one is set; it cannot reach the next icon
    // because draw() makes a new painter for each.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
}

// The inner shapes are placed as fractions of the frame, measured from its left and bottom edges,
// so one routine serves frames of different sizes. With the frame (3.5, 4.5, 17, 15) the higher
// peak lies at x = 3.5 + 17 * 0.42 = 10.64 and y = 19.5 - 15 * 0.52 = 11.7.
void picture(QPainter &p, const QColor &color, const QRectF &frame) {
    p.setPen(stroke(color, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 2, 2);
    const double l = frame.left(), b = frame.bottom(), w = frame.width(), h = frame.height();
    fillPolygon(p, color,
                QPolygonF({{l + w * 0.18, b - h * 0.2},
                           {l + w * 0.42, b - h * 0.52},
                           {l + w * 0.6, b - h * 0.32},
                           {l + w * 0.7, b - h * 0.44},
                           {l + w * 0.84, b - h * 0.2}}));
    // Removes just the pen; the dot below is filled with the brush that fillPolygon() left behind.
    p.setPen(Qt::NoPen);
    // Both radii come from the width, so the dot stays a circle in a frame that is not square.
    p.drawEllipse(QPointF(l + w * 0.7, frame.top() + h * 0.3), w * 0.09, w * 0.09);
}

// A four-pointed star: size is the distance from the centre to a tip, and k sets how far out the
// inner corners lie. A size of 3.6 gives k = 1.008, so the tips are long and the waist narrow. The
// points run around the star in order, tip and inner corner in turn.
QPolygonF sparkle(QPointF centre, double size) {
    const double s = size, k = size * 0.28;
    const double x = centre.x(), y = centre.y();
    return QPolygonF({{x, y - s},
                      {x + k, y - k},
                      {x + s, y},
                      {x + k, y + k},
                      {x, y + s},
                      {x - k, y + k},
                      {x - s, y},
                      {x - k, y - k}});
}

// A function-local static is initialised once even if several threads arrive together, which
// matters because Qt Quick may call an image provider outside the GUI thread. Being a std::map, it
// keeps the names sorted.
const std::map<QString, Drawing> &drawings() {
    static const std::map<QString, Drawing> table{
        {QStringLiteral("bolt"),
         [](QPainter &p, const QColor &c) {
             fillPolygon(p, c,
                         QPolygonF({{13.5, 2}, {4.5, 13.5}, {11, 13.5}, {10, 22}, {19.5, 9.5}, {13, 9.5}}));
         }},
        {QStringLiteral("image"),
         [](QPainter &p, const QColor &c) {
             picture(p, c, QRectF(3.5, 4.5, 17, 15));
         }},
        {QStringLiteral("add_photo"),
         [](QPainter &p, const QColor &c) {
             picture(p, c, QRectF(2.5, 7.5, 15, 13.5));
             strokePolyline(p, c, 2.0, QPolygonF({{19.5, 1.5}, {19.5, 8.5}}));
             strokePolyline(p, c, 2.0, QPolygonF({{16, 5}, {23, 5}}));
         }},
        {QStringLiteral("photo_library"),
         [](QPainter &p, const QColor &c) {
             picture(p, c, QRectF(2.5, 7.5, 14, 14));
             // The picture behind is just an open line along its top and right side, ending short
             // of the front frame so that a gap separates the two.
             strokePolyline(p, c, 2.0, QPolygonF({{7, 4.5}, {7, 3}, {21.5, 3}, {21.5, 17}, {19.5, 17}}));
         }},
        {QStringLiteral("folder"),
         [](QPainter &p, const QColor &c) {
             QPainterPath path;
             path.addRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
             path.addRoundedRect(QRectF(2, 4.5, 8.5, 5), 1.5, 1.5);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(path.simplified());
         }},
        {QStringLiteral("edit"),
         [](QPainter &p, const QColor &c) {
             fillPolygon(p, c, QPolygonF({{4, 20}, {5, 15.5}, {15.5, 5}, {19, 8.5}, {8.5, 19}}));
             fillPolygon(p, c, QPolygonF({{17, 3.5}, {18.5, 2.5}, {21.5, 5.5}, {20.5, 7}}));
         }},
        {QStringLiteral("wand"),
         [](QPainter &p, const QColor &c) {
             strokePolyline(p, c, 2.6, QPolygonF({{4, 20}, {14.5, 9.5}}));
             fillPolygon(p, c, sparkle({18.5, 5.5}, 3.6));
             fillPolygon(p, c, sparkle({9, 4.5}, 2.2));
             fillPolygon(p, c, sparkle({19.5, 15}, 2.2));
         }},
        {QStringLiteral("share"),
         [](QPainter &p, const QColor &c) {
             strokePolyline(p, c, 1.8, QPolygonF({{18, 5}, {6, 12}, {18, 19}}));
             // The dots are centred on the ends and the bend of the line. The brush must be set
             // again because strokePolyline() switched it off.
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(18, 5), 3, 3);
             p.drawEllipse(QPointF(6, 12), 3, 3);
             p.drawEllipse(QPointF(18, 19), 3, 3);
         }},
        {QStringLiteral("check_circle"),
         [](QPainter &p, const QColor &c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 12), 10, 10);
             // From here the tick is cut out of the disc, so whatever lies behind the icon shows
             // through it.
             cutOut(p);
             strokePolyline(p, c, 2.4, QPolygonF({{7, 12.5}, {10.5, 16}, {17, 9}}));
         }},
        {QStringLiteral("error"),
         [](QPainter &p, const QColor &c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 12), 10, 10);
             cutOut(p);
             strokePolyline(p, c, 2.4, QPolygonF({{12, 6.5}, {12, 13}}));
             p.setPen(Qt::NoPen);
             p.drawEllipse(QPointF(12, 17), 1.5, 1.5);
         }},
        {QStringLiteral("close"),
         [](QPainter &p, const QColor &c) {
             strokePolyline(p, c, 1.8, QPolygonF({{5.5, 5.5}, {18.5, 18.5}}));
             strokePolyline(p, c, 1.8, QPolygonF({{18.5, 5.5}, {5.5, 18.5}}));
         }},
        {QStringLiteral("minimize"),
         [](QPainter &p, const QColor &c) {
             strokePolyline(p, c, 1.6, QPolygonF({{5, 12}, {19, 12}}));
         }},
        {QStringLiteral("maximize"),
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(5, 5, 14, 14), 1, 1);
         }},
        {QStringLiteral("restore"),
         [](QPainter &p, const QColor &c) {
             p.setPen(stroke(c, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(4.5, 8.5, 11, 11), 1, 1);
             // Starts on the top edge of the front square and ends on its right edge, so the
             // second square seems to continue behind it.
             strokePolyline(p, c, 1.6,
                            QPolygonF({{8.5, 8.5}, {8.5, 4.5}, {19.5, 4.5}, {19.5, 15.5}, {15.5, 15.5}}));
         }},
        {QStringLiteral("expand"),
         [](QPainter &p, const QColor &c) {
             strokePolyline(p, c, 2.0, QPolygonF({{7, 10}, {12, 15}, {17, 10}}));
         }},
        {QStringLiteral("drag"),
         [](QPainter &p, const QColor &c) {
             strokePolyline(p, c, 2.2, QPolygonF({{9, 7}, {4, 12}, {9, 17}}));
             strokePolyline(p, c, 2.2, QPolygonF({{15, 7}, {20, 12}, {15, 17}}));
         }},
        {QStringLiteral("palette"),
         [](QPainter &p, const QColor &c) {
             QPainterPath blob;
             blob.addEllipse(QPointF(12, 12), 10, 10);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(blob);
             cutOut(p);
             // The holes need the brush that filled the disc: without a pen, it alone gives them
             // an area to clear.
             p.drawEllipse(QPointF(7.5, 11), 1.7, 1.7);
             p.drawEllipse(QPointF(10, 6.8), 1.7, 1.7);
             p.drawEllipse(QPointF(14.5, 6.8), 1.7, 1.7);
             p.drawEllipse(QPointF(17, 11), 1.7, 1.7);
             p.drawEllipse(QPointF(13.5, 17), 2.6, 2.6);
         }},
        {QStringLiteral("camera"),
         [](QPainter &p, const QColor &c) {
             QPainterPath body;
             body.addRoundedRect(QRectF(2, 7, 20, 13.5), 2.5, 2.5);
             body.addPolygon(QPolygonF({{7.5, 7.5}, {9.2, 4}, {14.8, 4}, {16.5, 7.5}}));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(body.simplified());
             cutOut(p);
             p.drawEllipse(QPointF(12, 13.5), 4.4, 4.4);
             // Back to normal painting, to put a smaller disc inside the hole. This leaves a clear
             // ring 4.4 - 2.6 = 1.8 units wide.
             p.setCompositionMode(QPainter::CompositionMode_SourceOver);
             p.drawEllipse(QPointF(12, 13.5), 2.6, 2.6);
         }},
    };
    return table;
}

} // namespace

// The Image type makes the engine call requestImage() rather than the pixmap or texture variants.
IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QStringList IconProvider::names() {
    QStringList all;
    for (const auto &entry : drawings()) {
        all << entry.first;
    }
    return all;
}

QImage IconProvider::draw(const QString &name, const QColor &color, QSize size) {
    const auto found = drawings().find(name);
    // A size with a zero or negative side also gives a null image, as there would be nothing to
    // paint on.
    if (found == drawings().end() || size.isEmpty()) {
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the drawings cover just part of it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sides scale separately: 48 x 24 gives factors 2 and 1, which stretches the icon
    // sideways.
    painter.scale(size.width() / grid, size.height() / grid);
    found->second(painter, color);
    return image;
}

// "bolt/ff336699" gives the name "bolt" and the colour "#ff336699", with alpha first. An id
// without a slash, or with a colour that cannot be parsed, is drawn in white.
QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const int slash = id.indexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? id : id.left(slash);
    QColor color = slash < 0 ? QColor(Qt::white) : QColor(QLatin1Char('#') + id.mid(slash + 1));
    if (!color.isValid()) {
        color = Qt::white;
    }
    // A side that was not requested is zero or negative and falls back to 24, one pixel per grid
    // unit.
    const QSize wanted(requestedSize.width() > 0 ? requestedSize.width() : 24,
                       requestedSize.height() > 0 ? requestedSize.height() : 24);
    QImage image = draw(name, color, wanted);
    if (size) {
        *size = image.size();
    }
    return image;
}
