// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QStringList>

class QCoreApplication;

namespace Translations {

// Installs the app's texts in the first language of the locale's list that the app ships
// (the system's locale follows LANG and LC_MESSAGES), with Qt's own texts for its dialogs in
// the same language where the system has them; English, the texts' own language, otherwise.
// Returns the language installed ("de", "ja", ...), or "en".
QString install(QCoreApplication &application, const QLocale &locale = QLocale::system());

// The languages the app ships besides English.
QStringList shipped();

} // namespace Translations
