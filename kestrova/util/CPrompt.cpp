/*
 * Holds the current prompt implementation and the answers used when none is installed or an
 * implementation leaves a method out. instance() picks the installed object or the silent one on
 * each call, and the optional prompts fall back to cancelling.
 */
#include "util/CPrompt.h"

namespace
{
// Stands in until a real prompt is installed: shows nothing, answers No,
// cancels every file dialog. Keeps library code usable without a GUI.
class CSilentPrompt : public CPrompt
{
public:
    void message(const QString&, const QString&, QObject*, EIcon) override {}
    bool question(const QString&, const QString&, QObject*, EIcon, bool) override { return false; }
    QString open_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    QString save_file_name(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
};

CSilentPrompt s_silent;
CPrompt* s_pInstalled = nullptr;
} // namespace

CPrompt* CPrompt::instance()
{
    return s_pInstalled ? s_pInstalled : &s_silent;
}

void CPrompt::set_instance(CPrompt* prompt)
{
    // Only the pointer is kept, so the object must stay alive until another, or null, is set; null
    // brings the silent prompt back.
    s_pInstalled = prompt;
}

QStringList CPrompt::open_file_names(QObject* parent, const QString& caption, const QString& dir,
                                     const QString& filter)
{
    // A virtual call, so an implementation that offers only the single-file dialog serves this one
    // too.
    const QString one = open_file_name(parent, caption, dir, filter);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString CPrompt::folder_name(QObject*, const QString&, const QString&)
{
    return QString();
}

bool CPrompt::text(QObject*, const QString&, const QString&, QString&)
{
    return false;
}

bool CPrompt::dialog(QObject*)
{
    return false;
}

int CPrompt::choice(QObject*, const QString&, const QString&, const QStringList&)
{
    return -1;
}
