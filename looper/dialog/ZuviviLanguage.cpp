/*
 * Holds the installed translators in two statics, because Qt keeps only pointers to them. Each
 * call drops the earlier pair, then loads the application's texts and, only if that worked, Qt's
 * own.
 */
#include "dialog/ZuviviLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

// Q_INIT_RESOURCE may not be used inside a namespace, hence a global function.
static void init_zuvivi_translation_resources()
{
    Q_INIT_RESOURCE(zuvivi_translations);
}

namespace
{
std::unique_ptr<QTranslator> s_app;
std::unique_ptr<QTranslator> s_qt;

QString qt_translations_folder()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}
} // namespace

bool install_zuvivi_translations(const QLocale& locale)
{
    init_zuvivi_translation_resources();
    // Runs before any return, so a change to English, or to a language without a translation, also
    // removes the previous one.
    for (std::unique_ptr<QTranslator>* t : {&s_app, &s_qt})
    {
        if (*t)
            QCoreApplication::removeTranslator(t->get());
        t->reset();
    }
    // English is the source language: nothing to load.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return true;
    auto app = std::make_unique<QTranslator>();
    // Tries zuvivi_de_AT, zuvivi_de, ... for each of the locale's languages.
    if (!app->load(locale, QStringLiteral("zuvivi"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        return false;
    s_app = std::move(app);
    QCoreApplication::installTranslator(s_app.get());
    auto qt = std::make_unique<QTranslator>();
    // Optional: if Qt's file is missing, the standard buttons stay untranslated and the call still
    // succeeds.
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), qt_translations_folder()))
    {
        s_qt = std::move(qt);
        QCoreApplication::installTranslator(s_qt.get());
    }
    return true;
}
