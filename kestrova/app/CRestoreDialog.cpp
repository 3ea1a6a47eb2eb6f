/*
 * Shows a table of songs, each with a check box and a spin box for its destination slot, and turns
 * the user's choices into a list of source and target slots. The cell widgets themselves hold the
 * choices; the query methods read them back by row number, which is also the index into m_vecRows,
 * so table and vector must keep the same order. Each change of a widget runs OnChanged, which asks
 * problem() for the first objection, shows it and enables the Write button only when there is
 * none.
 */
#include "app/CRestoreDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{
// The header labels in the constructor follow this order, and COL_COUNT has to stay last because
// it gives the table its column count.
enum EColumn
{
    COL_PICK,
    COL_NAME,
    COL_LENGTH,
    COL_SLOT,
    COL_TARGET,
    COL_COUNT
};
} // namespace

CRestoreDialog::CRestoreDialog(const QString& title, const QVector<SRestoreRow>& rows,
                               unsigned int slotCount, double bytesPerSecond, QWidget* parent)
    : QDialog(parent), m_vecRows(rows)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Pick the songs to write and the slot each goes into. Slots not picked keep their "
           "songs."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_pTable = new QTableWidget(rows.size(), COL_COUNT, this);
    m_pTable->setObjectName(QStringLiteral("m_tableRestore"));
    m_pTable->setHorizontalHeaderLabels(
        {tr("Write"), tr("Song"), tr("Length"), tr("From slot"), tr("Into slot")});
    m_pTable->verticalHeader()->hide();
    m_pTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < rows.size(); ++r)
    {
        const SRestoreRow& row = rows[r];
        auto* pick = new QCheckBox(m_pTable);
        // Checked before the connection is made: OnChanged uses m_pProblem and m_pButtons, which
        // are created only after this loop.
        pick->setChecked(true);
        pick->setAccessibleName(tr("Write %1").arg(row.name));
        connect(pick, &QCheckBox::toggled, this, &CRestoreDialog::OnChanged);
        m_pTable->setCellWidget(r, COL_PICK, pick);
        m_pTable->setItem(r, COL_NAME, new QTableWidgetItem(row.name));
        m_pTable->setItem(r, COL_LENGTH,
                          new QTableWidgetItem(length_text(row.bytes, bytesPerSecond)));
        m_pTable->setItem(
            r, COL_SLOT,
            new QTableWidgetItem(row.slot ? QString::number(row.slot) : QStringLiteral("-")));
        auto* target = new QSpinBox(m_pTable);
        // The range is set before the value, since a spin box clamps to the range it has at that
        // moment (up to 99 by default). qMax keeps the range valid when slotCount is 0.
        target->setRange(1, int(qMax(1u, slotCount)));
        // With 10 slots, a target of 0 becomes 1 and a target of 14 becomes 10. Clamping can give
        // two rows the same slot, which problem() then reports.
        target->setValue(int(qBound(1u, row.target, qMax(1u, slotCount))));
        target->setAccessibleName(tr("Slot for %1").arg(row.name));
        connect(target, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &CRestoreDialog::OnChanged);
        m_pTable->setCellWidget(r, COL_TARGET, target);
    }
    m_pTable->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    m_pTable->resizeColumnsToContents();
    layout->addWidget(m_pTable);

    m_pProblem = new QLabel(this);
    m_pProblem->setObjectName(QStringLiteral("m_labelRestoreProblem"));
    layout->addWidget(m_pProblem);
    m_pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pButtons->button(QDialogButtonBox::Ok)->setText(tr("Write"));
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_pButtons);
    resize(560, 380);
    // No signal has reached OnChanged so far, so this call sets the first message and button
    // state, for example with no rows at all.
    OnChanged();
}

QString CRestoreDialog::length_text(quint32 bytes, double bytesPerSecond)
{
    // Rounded to the nearest second: 754 bytes at 10 per second are 75.4 s, shown as "1:15". A
    // rate of zero or less gives "0:00" instead of a division by it.
    const qint64 seconds = bytesPerSecond > 0 ? qRound64(bytes / bytesPerSecond) : 0;
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

int CRestoreDialog::row_count() const
{
    return m_vecRows.size();
}

bool CRestoreDialog::is_picked(int row) const
{
    // A row out of range counts as not picked.
    auto* box = row >= 0 && row < row_count()
                    ? qobject_cast<QCheckBox*>(m_pTable->cellWidget(row, COL_PICK))
                    : nullptr;
    return box != nullptr && box->isChecked();
}

// A real change emits toggled and so refreshes the message and the button; a row out of range is
// ignored.
void CRestoreDialog::set_picked(int row, bool picked)
{
    if (auto* box = row >= 0 && row < row_count()
                        ? qobject_cast<QCheckBox*>(m_pTable->cellWidget(row, COL_PICK))
                        : nullptr)
        box->setChecked(picked);
}

QSpinBox* CRestoreDialog::spin(int row) const
{
    return row >= 0 && row < row_count()
               ? qobject_cast<QSpinBox*>(m_pTable->cellWidget(row, COL_TARGET))
               : nullptr;
}

unsigned int CRestoreDialog::target(int row) const
{
    QSpinBox* box = spin(row);
    // 0 can only mean that there is no such row, as the spin box starts at 1.
    return box ? unsigned(box->value()) : 0;
}

void CRestoreDialog::set_target(int row, unsigned int slot)
{
    // The spin box clamps the slot to its own range, so target() may return another number than
    // the one passed here.
    if (QSpinBox* box = spin(row))
        box->setValue(int(slot));
}

QVector<int> CRestoreDialog::picked_rows() const
{
    QVector<int> rows;
    for (int r = 0; r < row_count(); ++r)
        if (is_picked(r))
            rows.append(r);
    return rows;
}

QVector<SongBackup::SPick> CRestoreDialog::picks() const
{
    QVector<SongBackup::SPick> out;
    // A row whose slot is 0 is identified by its position counted from 1: the third row gives 3.
    for (int r : picked_rows())
        out.append({m_vecRows[r].slot ? m_vecRows[r].slot : unsigned(r + 1), target(r)});
    return out;
}

QString CRestoreDialog::problem() const
{
    const QVector<int> rows = picked_rows();
    if (rows.isEmpty())
        return tr("No song is picked.");
    // Only picked rows are compared. With targets 2, 5, 2 the third row finds 2 already seen;
    // unpicking either of the two rows clears the conflict.
    QVector<unsigned int> seen;
    for (int r : rows)
    {
        if (seen.contains(target(r)))
            return tr("Two songs cannot both go into slot %1.").arg(target(r));
        seen.append(target(r));
    }
    return QString();
}

bool CRestoreDialog::can_accept() const
{
    return problem().isEmpty();
}

void CRestoreDialog::OnChanged()
{
    const QString why = problem();
    m_pProblem->setText(why);
    m_pButtons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
}
