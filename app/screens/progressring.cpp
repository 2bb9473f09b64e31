// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/progressring.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

ProgressRing::ProgressRing(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // A resize can shift the ring while its step count stays the same, so this repaints without
    // asking refresh().
    const auto resized = [this] {
        update();
    };
    connect(this, &QQuickItem::widthChanged, this, resized);
    connect(this, &QQuickItem::heightChanged, this, resized);
}

// The circumference in whole pixels: a diameter of 40 gives 126 steps, while one of 5 would give
// 16 and is raised to 24.
int ProgressRing::stepsRound(double diameter) {
    return std::max(24, int(std::lround(std::numbers::pi * std::max(diameter, 0.0))));
}

int ProgressRing::arcSteps(double progress, double diameter) {
    if (!std::isfinite(progress)) {
        return 0;
    }
    const int round = stepsRound(diameter);
    // Rounding down keeps the ring open until the work is practically done; the tiny addend saves
    // products that land just below a whole number. Half progress on 126 steps gives 63.
    return int(std::floor(std::clamp(progress, 0.0, 1.0) * round + 1e-9));
}

int ProgressRing::beadPosition(int beat) {
    // Beats 0 and 1 give position 0, beats 2 and 3 give 1, and beat 24 is back at 0.
    return beat < 0 ? -1 : beat / beatsPerBeadStep % beadPositions;
}

void ProgressRing::setProgress(double progress) {
    if (progress == m_progress) {
        return;
    }
    m_progress = progress;
    Q_EMIT progressChanged();
    // Listeners hear of each change, but a repaint follows only if the arc or bead visibly moves.
    refresh();
}

void ProgressRing::setBeat(int beat) {
    if (beat == m_beat) {
        return;
    }
    m_beat = beat;
    Q_EMIT beatChanged();
    refresh();
}

void ProgressRing::setColor(const QColor &color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    Q_EMIT colorChanged();
    // refresh() compares only steps and bead, so it would miss a new colour.
    update();
}

void ProgressRing::setTrackColor(const QColor &color) {
    if (color == m_trackColor) {
        return;
    }
    m_trackColor = color;
    Q_EMIT trackColorChanged();
    update();
}

void ProgressRing::setThickness(double thickness) {
    if (thickness == m_thickness) {
        return;
    }
    m_thickness = thickness;
    Q_EMIT thicknessChanged();
    update();
}

void ProgressRing::refresh() {
    if (arcSteps(m_progress, diameter()) != m_drawnSteps || beadPosition(m_beat) != m_drawnBead) {
        update();
    }
}

void ProgressRing::paint(QPainter *painter) {
    const double size = diameter();
    const int round = stepsRound(size);
    // Recorded before the early return below, so a ring too small to draw does not make refresh()
    // ask for repaints again and again.
    m_drawnSteps = arcSteps(m_progress, size);
    m_drawnBead = beadPosition(m_beat);
    ++m_paintCount;
    Q_EMIT painted();
    if (size <= m_thickness) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    const double inset = m_thickness / 2;
    // The pen straddles its path, so the path lies half a thickness inside the centred square.
    const QRectF ring((width() - size) / 2 + inset, (height() - size) / 2 + inset, size - m_thickness,
                      size - m_thickness);
    QPen pen(m_trackColor, m_thickness);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(ring);
    if (m_drawnSteps > 0) {
        pen.setColor(m_color);
        // Round caps reach past both ends of the arc; a closed ring has no ends to round.
        pen.setCapStyle(m_drawnSteps < round ? Qt::RoundCap : Qt::FlatCap);
        painter->setPen(pen);
        // From twelve o'clock, clockwise; QPainter counts sixteenths of a degree anticlockwise.
        painter->drawArc(ring, 90 * 16, -int(std::lround(5760.0 * m_drawnSteps / round)));
    }
    if (m_drawnBead >= 0) {
        // Measured clockwise from twelve o'clock: position 3 gives a quarter turn, sine 1 and
        // cosine 0, which is the right-hand side.
        const double angle = 2 * std::numbers::pi * m_drawnBead / beadPositions;
        const QPointF centre =
            ring.center() + QPointF(std::sin(angle), -std::cos(angle)) * (ring.width() / 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
        painter->drawEllipse(centre, m_thickness * 0.9, m_thickness * 0.9);
    }
}
