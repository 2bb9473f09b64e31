// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/cancellation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// The steps one image goes through in the bridge, in order.
enum class UpscaleStage {
    preparing, // installing the engine, turning the source upright, planning
    engine,    // an engine pass runs
    resizing,  // the engine's output is brought to the exact size
    saving,    // the result is copied into the output folder
};

// What the caller of one image's upscale and save holds: a way to stop it and what it hears
// of its way. Progress is the fraction of the engine's work done for the whole image, from 0
// to 1, never going back; it moves only while the engine reports it.
class UpscaleControl : public Cancellation {
    Q_OBJECT

public:
    using Cancellation::Cancellation;

    double progress() const { return m_progress; }
    // Moves the progress on; a value below the last one is ignored.
    void reportProgress(double fraction);
    // The same for a line the engine printed; `withinPass` when it was not the end of a pass,
    // which shows that this engine tells how far it is as it goes (one that prints only when a
    // pass is done says nothing about the pace).
    void reportEngineProgress(double fraction, bool withinPass);
    bool engineReportsAsItGoes() const { return m_engineReportsAsItGoes; }
    void enterStage(UpscaleStage stage);

Q_SIGNALS:
    void progressChanged(double fraction);
    void stageEntered(UpscaleStage stage);

private:
    double m_progress = 0.0;
    bool m_engineReportsAsItGoes = false;
};

// The control itself, or for a caller without one a fresh control that nobody stops or
// watches, so that the steps need not ask whether there is one.
std::shared_ptr<UpscaleControl> orUnwatched(std::shared_ptr<UpscaleControl> control);

// Reads the engine's progress lines ("12.34%", one a line) from its standard error as it
// arrives in pieces. A line may be split across pieces; lines that are not a percentage from 0
// to 100, and values below the last one, are ignored; a line longer than any progress line is
// skipped whole, so an engine that never ends a line costs no memory.
class EngineProgressReader {
public:
    // The newest fraction (0 to 1) when this piece moved it forward, else none.
    std::optional<double> read(QByteArrayView piece);
    // "12.34%" -> 0.1234; none for anything else.
    static std::optional<double> parseLine(QByteArrayView line);
    // The text without its progress lines, for a failure's message.
    static QString withoutProgressLines(const QString &text);

private:
    QByteArray m_line;
    bool m_skipping = false;
    double m_last = -1.0;
};
