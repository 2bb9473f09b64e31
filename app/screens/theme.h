// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The app's one look: dark Material with a lime accent. The accent tones are derived from the
// seed 0xFFE8FF47 the way Material 3 derives a dark scheme (primary at tone 80, its label at
// tone 20), so filled buttons get a dark label that reads well on lime. QML reads it as the
// Theme singleton.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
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
    // The screens' fixed colours beside the scheme.
    Q_PROPERTY(QColor field READ field CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor textDim READ textDim CONSTANT)
    Q_PROPERTY(QColor textFaint READ textFaint CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor stage READ stage CONSTANT)
    Q_PROPERTY(QColor disabledFill READ disabledFill CONSTANT)
    Q_PROPERTY(QColor disabledText READ disabledText CONSTANT)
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
    QColor field() const { return QColor::fromRgba(0xFF1B1B27); }
    QColor outline() const { return QColor::fromRgba(0xFF2E2E3C); }
    // Dimmed texts stay above 4.5:1 against the cards.
    QColor textDim() const { return QColor::fromRgba(0xFFA3A3B5); }
    QColor textFaint() const { return QColor::fromRgba(0xFF8A8A9C); }
    QColor error() const { return QColor::fromRgba(0xFFFF6B6B); }
    QColor success() const { return QColor::fromRgba(0xFF4ADE80); }
    // Behind pictures: near-black, a step darker than the window.
    QColor stage() const { return QColor::fromRgba(0xFF050508); }
    QColor disabledFill() const { return QColor::fromRgba(0xFF2A2A33); }
    QColor disabledText() const { return QColor::fromRgba(0xFF7A7A88); }
    // There is no light theme and no switch.
    bool dark() const { return true; }
    int animationDuration() const { return 200; }
};
