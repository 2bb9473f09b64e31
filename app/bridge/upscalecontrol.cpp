// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/upscalecontrol.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// "100.00%" is the longest line the engine prints; anything much longer is not one of them.
constexpr qsizetype maxLineLength = 32;

} // namespace

void UpscaleControl::reportProgress(double fraction) {
    // Written as a negation so that NaN is turned away too, since every ordered comparison with it
    // is false; an equal value returns here as well and emits nothing.
    if (!(fraction > m_progress)) {
        return;
    }
    m_progress = std::min(fraction, 1.0);
    Q_EMIT progressChanged(m_progress);
}

void UpscaleControl::reportEngineProgress(double fraction, bool withinPass) {
    // The flag goes up before the report, so a slot on progressChanged already sees it, and it
    // stays up even when the fraction itself is too low to count.
    if (withinPass) {
        m_engineReportsAsItGoes = true;
    }
    reportProgress(fraction);
}

void UpscaleControl::enterStage(UpscaleStage stage) {
    Q_EMIT stageEntered(stage);
}

std::shared_ptr<UpscaleControl> orUnwatched(std::shared_ptr<UpscaleControl> control) {
    return control ? std::move(control) : std::make_shared<UpscaleControl>();
}

std::optional<double> EngineProgressReader::parseLine(QByteArrayView line) {
    QByteArrayView text = line.trimmed();
    // A lone "%" is turned away here, so at least one character is left after the chop for front()
    // and back() to look at.
    if (!text.endsWith('%') || text.size() < 2) {
        return std::nullopt;
    }
    text.chop(1);
    // Digits and one point only: no sign, exponent, "nan" or "inf".
    int points = 0;
    for (const char c : text) {
        if (c == '.') {
            ++points;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    if (points > 1 || text.front() == '.' || text.back() == '.') {
        return std::nullopt;
    }
    bool ok = false;
    const double percent = QByteArray(text.data(), text.size()).toDouble(&ok);
    if (!ok || percent > 100.0) {
        return std::nullopt;
    }
    return percent / 100.0;
}

std::optional<double> EngineProgressReader::read(QByteArrayView piece) {
    std::optional<double> moved;
    for (const char c : piece) {
        if (c != '\n' && c != '\r') {
            if (!m_skipping) {
                // 32 characters are held; the 33rd drops the line and skips up to its end, which
                // switches the reading back on.
                if (m_line.size() >= maxLineLength) {
                    m_line.clear();
                    m_skipping = true;
                } else {
                    m_line.append(c);
                }
            }
            continue;
        }
        if (!m_skipping) {
            // m_last starts at -1, so a first "0.00%" counts as a move.
            if (const std::optional<double> fraction = parseLine(m_line); fraction && *fraction > m_last) {
                m_last = *fraction;
                // Later lines overwrite earlier ones: a piece holding the lines "10%" and "20%"
                // returns only 0.2.
                moved = *fraction;
            }
        }
        // Either character ends a line, so a CR LF pair adds an empty second line, which parseLine
        // turns down.
        m_line.clear();
        m_skipping = false;
    }
    return moved;
}

QString EngineProgressReader::withoutProgressLines(const QString &text) {
    if (!text.contains(QLatin1Char('%'))) {
        return text;
    }
    QStringList kept;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The last piece has no line end of its own; it stays as it came.
        if (i + 1 < lines.size() && parseLine(line.toUtf8())) {
            continue;
        }
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}
