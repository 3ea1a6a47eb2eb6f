// The language choice on the Firmware Update tab: saved in the settings,
// taken at the next start (the texts are set once, when the window is built).
#include "app/KestrovaLanguage.h"
#include "app/KestrovaQT.h"
#include "util/CPrompt.h"

#include <QComboBox>
#include <QLabel>

void KestrovaQT::init_language_ctrls()
{
    QWidget* page = ui.m_tabFirmwareUpdate;
    m_labelLanguage = new QLabel(tr("Language"), page);
    m_labelLanguage->setObjectName(QStringLiteral("m_labelLanguage"));
    m_labelLanguage->setGeometry(40, 440, 100, 26);
    m_comLanguage = new QComboBox(page);
    m_comLanguage->setObjectName(QStringLiteral("m_comLanguage"));
    m_comLanguage->setGeometry(140, 440, 271, 26);
    m_comLanguage->setToolTip(tr("The language of the window; it changes at the next start"));
    m_labelLanguage->setBuddy(m_comLanguage);

    // Each entry carries its language code as item data, so saving and lookup go by code and do
    // not depend on the shown text or the row order.
    m_comLanguage->addItem(tr("System language"), QString());
    for (const QString& code : KestrovaLanguage::codes())
        m_comLanguage->addItem(KestrovaLanguage::native_name(code), code);
    // findData gives -1 for a saved code that no entry carries; the box would then show no
    // selection.
    m_comLanguage->setCurrentIndex(m_comLanguage->findData(KestrovaLanguage::setting()));
    // activated comes from the user's choice only, so setting the index above does not reach
    // OnLanguageChosen.
    connect(m_comLanguage, QOverload<int>::of(&QComboBox::activated), this,
            &KestrovaQT::OnLanguageChosen);
}

void KestrovaQT::OnLanguageChosen(int index)
{
    const QString code = m_comLanguage->itemData(index).toString();
    // Picking the entry already in force also emits activated; it needs neither a write nor the
    // restart message.
    if (code == KestrovaLanguage::setting())
        return;
    KestrovaLanguage::set_setting(code);
    CPrompt::instance()->message(tr("Language"),
                                 tr("The new language is used when Kestrova starts again."), this);
}
