// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/picturerequest.h"

#include <QByteArray>
#include <QStringList>

namespace {

// Turns a picture request into the id carried in an image address, and such an id back into a
// request. toId() writes parts joined by slashes: the mode, the mode's numbers if it has any, then
// the file; fromId() reads them in that order and returns nothing when they do not fit. The URL
// form of base64 has no slash, so a path stays one part, and both directions must use these same
// options.
constexpr auto encoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Paths travel base64-encoded: a URL would otherwise make its own sense of "#", "?" and "%".
QString encodePath(const QString &path) {
    return QString::fromLatin1(path.toUtf8().toBase64(encoding));
}

std::optional<QString> decodePath(const QString &text) {
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), encoding);
    // An empty path is refused: "fit/" splits into two parts but gives no request.
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(decoded.decoded);
}

// Ten significant digits; a fraction gets a point whatever the locale, so commas can separate the
// numbers.
QString number(double value) {
    return QString::number(value, 'g', 10);
}

std::optional<QList<double>> numbers(const QString &text, int count) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count) {
        return std::nullopt;
    }
    QList<double> values;
    for (const QString &part : parts) {
        bool ok = false;
        values << part.toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return values;
}

} // namespace

QString PictureRequest::toId() const {
    // Not in the base64 alphabet: it cannot be mistaken for a part of the path.
    const QString file =
        revision > 0 ? encodePath(path) + QLatin1Char('@') + QString::number(revision) : encodePath(path);
    switch (mode) {
    case Mode::Fit:
        return QStringLiteral("fit/") + file;
    case Mode::Cover:
        // A 40 by 40 box with radius 10 becomes "cover/40,40,10/" and the file.
        return QStringLiteral("cover/%1,%2,%3/")
                   .arg(number(box.width()), number(box.height()), number(cornerRadius)) +
               file;
    case Mode::Region:
        return QStringLiteral("region/%1,%2,%3,%4/")
                   .arg(number(region.x()), number(region.y()), number(region.width()),
                        number(region.height())) +
               file;
    }
    return {};
}

std::optional<PictureRequest> PictureRequest::fromId(const QString &id) {
    const QStringList parts = id.split(QLatin1Char('/'));
    PictureRequest request;
    if (parts.size() == 2 && parts[0] == QLatin1String("fit")) {
        request.mode = Mode::Fit;
    } else if (parts.size() == 3 && parts[0] == QLatin1String("cover")) {
        const auto values = numbers(parts[1], 3);
        if (!values || (*values)[0] <= 0 || (*values)[1] <= 0 || (*values)[2] < 0) {
            return std::nullopt;
        }
        request.mode = Mode::Cover;
        request.box = QSizeF((*values)[0], (*values)[1]);
        request.cornerRadius = (*values)[2];
    } else if (parts.size() == 3 && parts[0] == QLatin1String("region")) {
        const auto values = numbers(parts[1], 4);
        if (!values) {
            return std::nullopt;
        }
        const QRectF region((*values)[0], (*values)[1], (*values)[2], (*values)[3]);
        // Rounding in number() can push an edge just past 1: a region from 1/30 with width 29/30
        // is written 0.03333333333 and 0.9666666667, which add up to 1.00000000003. The small
        // margin lets it through.
        if (region.isEmpty() || !QRectF(0, 0, 1, 1).adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(region)) {
            return std::nullopt;
        }
        request.mode = Mode::Region;
        request.region = region;
    } else {
        return std::nullopt;
    }
    QString file = parts.last();
    if (const qsizetype at = file.indexOf(QLatin1Char('@')); at >= 0) {
        bool ok = false;
        request.revision = file.mid(at + 1).toInt(&ok);
        // toId() leaves revision 0 out, so "@0" is refused along with text that is not a number.
        if (!ok || request.revision <= 0) {
            return std::nullopt;
        }
        file.truncate(at);
    }
    const auto path = decodePath(file);
    if (!path) {
        return std::nullopt;
    }
    request.path = *path;
    return request;
}
