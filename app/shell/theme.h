#pragma once

#include <QColor>
#include <QObject>

// The app's one look: dark Material with a lime accent. The accent tones are derived from the
// seed 0xFFE8FF47 the way Material 3 derives a dark scheme (primary at tone 80, its label at
// tone 20), so filled buttons get a dark label that reads well on lime.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor seed READ seed CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(int animationDuration READ animationDuration CONSTANT)
public:
    using QObject::QObject;

    QColor seed() const { return QColor::fromRgba(0xFFE8FF47); }
    QColor primary() const { return QColor::fromRgba(0xFFC8E62E); }
    QColor onPrimary() const { return QColor::fromRgba(0xFF2C3400); }
    QColor primaryContainer() const { return QColor::fromRgba(0xFF414B00); }
    QColor surface() const { return QColor::fromRgba(0xFF111119); }
    QColor onSurface() const { return QColor::fromRgba(0xFFE4E3D6); }
    QColor onSurfaceVariant() const { return QColor::fromRgba(0xFFC6C8B0); }
    QColor background() const { return QColor::fromRgba(0xFF08080D); }
    QColor card() const { return QColor::fromRgba(0xFF13131C); }
    int cardRadius() const { return 8; }
    // There is no light theme and no switch.
    bool dark() const { return true; }
    int animationDuration() const { return 200; }
};
