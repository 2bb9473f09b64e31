// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTranslator>

// A translation into a made-up language: every text that goes through the translation calls
// comes out between "⟦" and "⟧", with its letters accented and 40% longer, its placeholders
// (%1, %n, %L2) left as they are. A text on screen without the marks was not translated; a
// layout that holds these texts holds the long words of German too.
class PseudoTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    static QString pseudo(const QString &text);
    static bool isPseudo(const QString &text) { return text.contains(QStringLiteral("\u27E6")); }

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
