#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QStringList>

// The app's icons, drawn as vector shapes at exactly the size and colour an image asks for, so
// they stay crisp at every device pixel ratio. Ids are "<name>/<aarrggbb>".
class IconProvider : public QQuickImageProvider {
public:
    IconProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Null for an unknown name.
    static QImage draw(const QString &name, const QColor &color, QSize size);
    static QStringList names();
};
