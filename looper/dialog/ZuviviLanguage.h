// Zuvivi speaks the system's language when it has a translation for it
// (embedded, ":/i18n/zuvivi_<language>.qm"), with Qt's own translation for
// the standard buttons; otherwise English. The Chinese texts of the About box
// are the same in every language.
//
// Thread: GUI thread, before the dialog is built. Failure: false, and the
// texts stay English.
#pragma once

#include <QLocale>

// Replaces the translators of an earlier call with those for locale.
bool install_zuvivi_translations(const QLocale& locale);
