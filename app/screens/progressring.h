// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The busy indicator: a ring whose arc shows how far the work has got, and a bead that steps
// on every other beat (once round the ring in 24), so the user sees that work goes on while
// the arc stands still. It is drawn anew only when the arc or the bead moves by a visible step; it
// never animates by itself. Where the beats come from decides how often it changes.
class ProgressRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // 0 to 1; values outside are clamped.
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    // A counter (the run's seconds) that moves the bead one twelfth of the ring every other
    // step; below 0 no bead is shown.
    Q_PROPERTY(int beat READ beat WRITE setBeat NOTIFY beatChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY trackColorChanged)
    Q_PROPERTY(double thickness READ thickness WRITE setThickness NOTIFY thicknessChanged)
    // How many times the ring has been drawn: the screens' tests count redraws with it.
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    static constexpr int beadPositions = 12;
    static constexpr int beatsPerBeadStep = 2;

    explicit ProgressRing(QQuickItem *parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    int beat() const { return m_beat; }
    void setBeat(int beat);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor &color);
    double thickness() const { return m_thickness; }
    void setThickness(double thickness);
    int paintCount() const { return m_paintCount; }

    // The arc's length in the steps a ring of this diameter can show (about one pixel each,
    // at least 24 round the ring): the arc is redrawn only when this number changes.
    static int arcSteps(double progress, double diameter);
    static int stepsRound(double diameter);
    // Where the bead stands (0 to beadPositions - 1), or -1 for no bead.
    static int beadPosition(int beat);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void progressChanged();
    void beatChanged();
    void colorChanged();
    void trackColorChanged();
    void thicknessChanged();
    void painted();

private:
    double diameter() const { return std::min(width(), height()); }
    // Repaints when what the ring shows differs from what it last drew.
    void refresh();

    double m_progress = 0;
    int m_beat = -1;
    QColor m_color = Qt::white;
    QColor m_trackColor = QColor(255, 255, 255, 60);
    double m_thickness = 4;
    int m_paintCount = 0;
    // What was drawn last: the arc's steps and the bead's position.
    int m_drawnSteps = -1;
    int m_drawnBead = -2;
};
