// Every prompt the Zuvivi tool shows (notices, Yes/No questions, file dialogs) goes through
// this interface: the tool uses CWidgetZuviviPrompt, tests CScriptedZuviviPrompt.
// Thread: GUI thread only. Not owned by the dialog; outlives it.
#pragma once

#include <QString>

class QWidget;

class CZuviviPrompt
{
public:
    virtual ~CZuviviPrompt() = default;

    // A modal notice with one OK button; owner may be null (no owner window).
    virtual void message(QWidget* owner, const QString& title, const QString& text) = 0;
    // A modal Yes/No question; true for Yes.
    virtual bool question(QWidget* owner, const QString& title, const QString& text) = 0;
    // filter is in the "Description|pattern||" form; an empty result means cancelled.
    // The save dialog never asks before overwriting: the caller asks with question.
    virtual QString save_file(QWidget* owner, const QString& proposedName,
                              const QString& defaultSuffix, const QString& filter) = 0;
    virtual QString open_file(QWidget* owner, const QString& filter) = 0;
};
