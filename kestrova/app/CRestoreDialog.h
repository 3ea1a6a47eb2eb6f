// Picks songs of a back-up (or of the song library) into slots of the
// connected pedal: one row per song with its name, length and slot, a box
// that picks it and the slot it is to go into (its own slot to begin with).
// OK is offered only while at least one song is picked and no two picked
// songs aim at the same slot; the line under the list says why otherwise.
//
// Ownership: a plain dialog; the caller runs it and reads picks().
// Thread: GUI thread. Failure: none; a refusal shows in the dialog.
#pragma once

#include "song/CSongBackup.h"

#include <QDialog>
#include <QString>
#include <QVector>

class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QTableWidget;

struct SRestoreRow
{
    QString name;
    quint32 bytes = 0;
    unsigned int slot = 0;   // the song's slot in the back-up (from 1), 0 when none
    unsigned int target = 0; // the slot offered first (from 1)
};

class CRestoreDialog : public QDialog
{
    Q_OBJECT

public:
    // slotCount: the pedal's slots; bytesPerSecond: for the lengths.
    CRestoreDialog(const QString& title, const QVector<SRestoreRow>& rows, unsigned int slotCount,
                   double bytesPerSecond, QWidget* parent = nullptr);

    // Song rows in the order given; from counts rows, not slots.
    int row_count() const;
    const SRestoreRow& row(int index) const { return m_vecRows[index]; }
    bool is_picked(int row) const;
    void set_picked(int row, bool picked);
    unsigned int target(int row) const;
    void set_target(int row, unsigned int slot);
    // Picked rows: from is the row's index (from 1 when the row's slot is 0,
    // else the row's slot), to the chosen slot.
    QVector<SongBackup::SPick> picks() const;
    // Picked row indexes, in order.
    QVector<int> picked_rows() const;
    bool can_accept() const;
    // The line under the list: why OK is not offered, empty when it is.
    QString problem() const;

    // "m:ss".
    static QString length_text(quint32 bytes, double bytesPerSecond);

private:
    void OnChanged();
    QSpinBox* spin(int row) const;

    QVector<SRestoreRow> m_vecRows;
    QTableWidget* m_pTable = nullptr;
    QLabel* m_pProblem = nullptr;
    QDialogButtonBox* m_pButtons = nullptr;
};
