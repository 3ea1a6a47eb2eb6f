// The language of the window: the user's choice in the settings
// ("/General/Language": "" follows the system, else "en", "de" or "zh_CN"),
// the program's own translation (embedded, ":/i18n/kestrova_<code>.qm") and
// Qt's (qtbase_<code>.qm from Qt's translations folder, for the standard
// buttons and dialogs).
//
// Thread: GUI thread, before the window is built (texts are taken once).
// Failure: a language without a translation leaves the texts in English; a
// missing Qt translation leaves Qt's own words in English.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace KestrovaLanguage
{
// The codes a user can choose, the source language first: "en", "de", "zh_CN".
QStringList codes();
// A language's name in that language ("Deutsch"): the same in every locale.
QString native_name(const QString& code);

// "" when the system decides.
QString setting();
void set_setting(const QString& code);

// The translated code closest to a locale's languages ("de_AT" gives "de",
// "zh_Hans_CN" gives "zh_CN"), "en" when none is.
QString code_for_locale(const QLocale& locale);

// The code that setting() and the system locale give ("en" when the system
// asks for a language there is no translation for).
QString effective();

// Replaces the translators of an earlier call with those of code
// ("" = the system's language); false when code is not translated.
bool install(const QString& code);
} // namespace KestrovaLanguage
