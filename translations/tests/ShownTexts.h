// Every text a window shows or speaks: window titles, labels, buttons, group
// boxes, tabs, combo and list items, placeholders, tool tips, actions and
// their menus, accessible names and descriptions. Hidden widgets count too:
// they show their texts at other moments. Header-only, shared by the
// Kestrova and the Zuvivi tests.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>

struct SShownText
{
    QString where; // object name and property, for the failure message
    QString text;
};

inline void add_action_texts(QList<SShownText>& out, const QString& where, QAction* action)
{
    if (action->isSeparator())
        return;
    out.append({where + QStringLiteral(" action"), action->text()});
    // Qt makes the tool tip from the text, without "&" and a trailing "...".
    QString stripped = QString(action->text()).remove(QLatin1Char('&')).trimmed();
    while (stripped.endsWith(QLatin1Char('.')) || stripped.endsWith(QChar(0x2026)))
        stripped.chop(1);
    if (action->toolTip() != stripped)
        out.append({where + QStringLiteral(" action tool tip"), action->toolTip()});
    if (QMenu* menu = action->menu())
        for (QAction* sub : menu->actions())
            add_action_texts(out, where, sub);
}

// The parts Qt builds inside its own controls (a tab bar's scroll buttons,
// a combo box's popup) carry Qt's words, translated by Qt's own catalogue.
inline bool inside_qt_control(QWidget* w, QWidget* top)
{
    for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (p->inherits("QTabBar") || p->inherits("QComboBox") || p->inherits("QAbstractSpinBox") ||
            p->inherits("QLineEdit"))
            return true;
    return false;
}

inline QList<SShownText> shown_texts(QWidget* top)
{
    QList<SShownText> out;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets)
    {
        if (inside_qt_control(w, top))
            continue;
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        if (w->isWindow())
            out.append({name + QStringLiteral(" title"), w->windowTitle()});
        out.append({name + QStringLiteral(" tool tip"), w->toolTip()});
        out.append({name + QStringLiteral(" accessible name"), w->accessibleName()});
        out.append({name + QStringLiteral(" accessible description"), w->accessibleDescription()});
        if (auto* label = qobject_cast<QLabel*>(w))
            out.append({name + QStringLiteral(" text"), label->text()});
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            out.append({name + QStringLiteral(" text"), button->text()});
        if (auto* box = qobject_cast<QGroupBox*>(w))
            out.append({name + QStringLiteral(" title"), box->title()});
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            out.append({name + QStringLiteral(" placeholder"), edit->placeholderText()});
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                out.append({name + QStringLiteral(" item"), combo->itemText(i)});
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                out.append({name + QStringLiteral(" row"), list->item(i)->text()});
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
            {
                out.append({name + QStringLiteral(" tab"), tabs->tabText(i)});
                out.append({name + QStringLiteral(" tab tool tip"), tabs->tabToolTip(i)});
            }
        for (QAction* action : w->actions())
            add_action_texts(out, name, action);
    }
    return out;
}
