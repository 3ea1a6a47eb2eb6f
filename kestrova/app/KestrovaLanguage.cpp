/*
 * Resolves a stored code or the system's locale to one of codes() and installs the matching
 * translators. Reading and writing the setting both filter through codes(), so an unknown code
 * acts as "follow the system". The translators are held in file-level pointers because Qt does not
 * take ownership of an installed one; install() drops the old pair before it loads another.
 */
#include "app/KestrovaLanguage.h"

#include "util/CSettings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

// Stays outside any namespace: Q_INIT_RESOURCE declares a function, which would otherwise be
// looked up inside that namespace and fail to link.
static void init_translation_resources()
{
    Q_INIT_RESOURCE(kestrova_translations);
}

namespace
{
const char* const kKey = "/General/Language";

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

void remove_translators()
{
    for (std::unique_ptr<QTranslator>* t : {&s_app, &s_qt})
    {
        // Either pointer may be empty, as both are while English is in use.
        if (*t)
            QCoreApplication::removeTranslator(t->get());
        t->reset();
    }
}
} // namespace

namespace KestrovaLanguage
{
QStringList codes()
{
    return {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("zh_CN")};
}

QString native_name(const QString& code)
{
    if (code == QLatin1String("de"))
        return QStringLiteral("Deutsch");
    if (code == QLatin1String("zh_CN"))
        return QString::fromUtf8("简体中文");
    return QStringLiteral("English");
}

QString code_for_locale(const QLocale& locale)
{
    // The languages come in order of preference and the first translated one wins: "fr-FR",
    // "de-AT" skips French and gives "de".
    for (QString language : locale.uiLanguages())
    {
        // The list uses dashes; the suffix tests and section() below rely on one separator.
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language.startsWith(QLatin1String("zh")))
        {
            // Traditional Chinese is not translated; it stays English rather
            // than showing simplified characters.
            if (language.contains(QLatin1String("Hant")) ||
                language.endsWith(QLatin1String("TW")) || language.endsWith(QLatin1String("HK")) ||
                language.endsWith(QLatin1String("MO")))
                continue;
            return QStringLiteral("zh_CN");
        }
        const QString base = language.section(QLatin1Char('_'), 0, 0);
        if (codes().contains(base))
            return base;
    }
    return QStringLiteral("en");
}

QString setting()
{
    const QString code = CSettings::read(QString::fromLatin1(kKey)).trimmed();
    return codes().contains(code) ? code : QString();
}

void set_setting(const QString& code)
{
    CSettings::write(QString::fromLatin1(kKey), codes().contains(code) ? code : QString());
}

QString effective()
{
    const QString chosen = setting();
    return chosen.isEmpty() ? code_for_locale(QLocale::system()) : chosen;
}

bool install(const QString& code)
{
    init_translation_resources();
    // Done before the code is checked, so a failed call leaves the source texts and not the
    // previous language.
    remove_translators();
    const QString language = code.isEmpty() ? code_for_locale(QLocale::system()) : code;
    if (!codes().contains(language))
        return false;
    // Only an explicit choice replaces the default locale; following the system keeps its region,
    // so de_AT formats are not reduced to plain "de".
    if (!code.isEmpty())
        QLocale::setDefault(QLocale(language));
    // The source texts are English already, so no translator is loaded.
    if (language == QLatin1String("en"))
        return true;

    s_app = std::make_unique<QTranslator>();
    if (!s_app->load(QStringLiteral(":/i18n/kestrova_") + language + QStringLiteral(".qm")))
    {
        s_app.reset();
        return false;
    }
    QCoreApplication::installTranslator(s_app.get());
    s_qt = std::make_unique<QTranslator>();
    // Qt's own translation is optional: without it s_qt is dropped and the call still succeeds.
    if (s_qt->load(QStringLiteral("qtbase_") + language, qt_translations_folder()))
        QCoreApplication::installTranslator(s_qt.get());
    else
        s_qt.reset();
    return true;
}
} // namespace KestrovaLanguage
