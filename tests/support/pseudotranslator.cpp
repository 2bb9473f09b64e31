// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/pseudotranslator.h"

#include <QHash>

#include <cmath>

QString PseudoTranslator::pseudo(const QString &text) {
    static const QHash<QChar, QChar> accented{
        {u'a', u'\u00E5'}, {u'e', u'\u00E9'}, {u'i', u'\u00EE'}, {u'o', u'\u00F6'}, {u'u', u'\u00FC'},
        {u'c', u'\u00E7'}, {u'n', u'\u00F1'}, {u'y', u'\u00FD'}, {u'A', u'\u00C5'}, {u'E', u'\u00C9'},
        {u'I', u'\u00CE'}, {u'O', u'\u00D6'}, {u'U', u'\u00DC'}, {u'C', u'\u00C7'}, {u'N', u'\u00D1'},
    };
    QString result = QStringLiteral("\u27E6");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A placeholder stays whole: %1, %n, %L1.
        if (c == u'%' && i + 1 < text.size()) {
            qsizetype end = i + 1;
            if (text.at(end) == u'L') {
                ++end;
            }
            // All digits are taken, so %L10 stays in one piece. A percent sign with neither digit
            // nor n behind it is copied alone.
            while (end < text.size() && (text.at(end).isDigit() || text.at(end) == u'n')) {
                ++end;
            }
            result += text.mid(i, end - i);
            // The loop's own ++i then lands on the first character after the placeholder.
            i = end - 1;
            continue;
        }
        result += accented.value(c, c);
    }
    // The padding is rounded up: 6 characters get 3 dots, and an empty text gets only the two
    // marks.
    result += QString(qsizetype(std::ceil(text.size() * 0.4)), u'\u00B7');
    return result + QStringLiteral("\u27E7");
}

// The context and the count play no part. A null source gives a null string, which Qt takes as no
// translation.
QString PseudoTranslator::translate(const char *, const char *sourceText, const char *, int) const {
    return sourceText ? pseudo(QString::fromUtf8(sourceText)) : QString();
}
