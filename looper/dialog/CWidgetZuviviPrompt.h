// The Qt Widgets prompts: QMessageBox and QFileDialog. Thread: GUI thread.
#pragma once

#include "dialog/CZuviviPrompt.h"

#include <QStringList>

class CWidgetZuviviPrompt : public CZuviviPrompt
{
public:
    void message(QWidget* owner, const QString& title, const QString& text) override;
    bool question(QWidget* owner, const QString& title, const QString& text) override;
    QString save_file(QWidget* owner, const QString& proposedName, const QString& defaultSuffix,
                      const QString& filter) override;
    QString open_file(QWidget* owner, const QString& filter) override;

    // "WAVE Files (*.wav))|*.wav||" gives "WAVE Files (*.wav)) (*.wav)": the description is
    // shown as it is written, the part in the last brackets is the pattern.
    static QStringList name_filters(const QString& filter);
};
