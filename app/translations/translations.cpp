// SPDX-License-Identifier: GPL-3.0-or-later
#include "translations/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

const QString resourceFolder = QStringLiteral(":/i18n");

} // namespace

QStringList Translations::shipped() {
    QStringList languages;
    for (const QFileInfo &file : QDir(resourceFolder).entryInfoList({QStringLiteral("corvane_*.qm")})) {
        // Everything after the first underscore, so a corvane_pt_BR.qm would give "pt_BR", region
        // included.
        const QString language = file.completeBaseName().section(QLatin1Char('_'), 1);
        if (language != QLatin1String("en")) {
            languages << language;
        }
    }
    return languages;
}

QString Translations::install(QCoreApplication &application, const QLocale &locale) {
    // English carries the plural forms of texts with a count; it is the fallback too.
    auto *ours = new QTranslator(&application);
    // The second load runs only when no file matches the locale's languages; if it fails too, no
    // translator is installed.
    if (!ours->load(locale, QStringLiteral("corvane"), QStringLiteral("_"), resourceFolder) &&
        !ours->load(QStringLiteral("corvane_en"), resourceFolder)) {
        delete ours;
        return QStringLiteral("en");
    }
    QCoreApplication::installTranslator(ours);
    // Read from the loaded file, not from the locale, so the English fallback skips Qt's texts.
    // The region is cut: "de_DE" becomes "de".
    const QString language = ours->language().section(QLatin1Char('_'), 0, 0);
    if (language != QLatin1String("en")) {
        auto *qt = new QTranslator(&application);
        if (qt->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            // Translators installed later are searched first, so Qt's texts are looked up before
            // the app's own.
            QCoreApplication::installTranslator(qt);
        } else {
            delete qt;
        }
    }
    return language.isEmpty() ? QStringLiteral("en") : language;
}
