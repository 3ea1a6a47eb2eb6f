/*
 * Exports a library into a single archive and merges such an archive back in. Export walks the
 * library's entries once and streams row, outline and cached bytes through one writer into a
 * QSaveFile, so the target path changes at commit. Import parses the archive into lists first,
 * then feeds song bytes from the still open file into the cache, and last hands rows and outlines
 * to the library in a single call. Both directions reset the caller's report, refuse an
 * unavailable library and leave the reason for a failure in m_strError through fail().
 */
#include "library/CLibraryArchive.h"

#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "library/LibraryArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace
{
// What the song's other side knew that the merged song does not say.
QString other_side_note(const SSongRecord& other, const SSongRecord& merged)
{
    QStringList parts;
    if (!other.name.isEmpty() && other.name != merged.name)
    {
        const QString part =
            QCoreApplication::translate(
                "CLibraryArchive", "Also named \u201c%1\u201d before two libraries were merged.")
                .arg(other.name);
        // The whole sentence is looked for in the merged notes, so a name remark that an earlier
        // import left there is not added twice.
        if (!merged.notes.contains(part))
            parts << part;
    }
    if (!other.notes.isEmpty() && !merged.notes.contains(other.notes))
        parts << QCoreApplication::translate("CLibraryArchive",
                                             "Notes before two libraries were merged: %1")
                     .arg(other.notes);
    return parts.join(QLatin1Char('\n'));
}

// here: this library's row; there: the archive's. noted: the other side's
// name or notes went into the notes.
SSongRecord merged_song(const SSongRecord& here, const SSongRecord& there, bool& noted)
{
    // Strictly later: with equal dates this library's row counts as the newer one.
    const bool thereNewer = there.last_used > here.last_used;
    const SSongRecord& newer = thereNewer ? there : here;
    const SSongRecord& older = thereNewer ? here : there;
    SSongRecord m = here; // bytes, frames and channels are the song's own
    m.name = !newer.name.isEmpty() ? newer.name : older.name;
    m.notes = newer.notes;
    m.tempo_bpm = newer.tempo_bpm > 0 ? newer.tempo_bpm : older.tempo_bpm;
    // Bars follow the tempo test, not a test of their own, so the two come from one side. A newer
    // row with tempo 0 and 8 bars against an older one with 120 and 16 gives 120 and 16.
    m.bars = newer.tempo_bpm > 0 ? newer.bars : older.bars;
    m.source_file = !newer.source_file.isEmpty() ? newer.source_file : older.source_file;
    m.first_seen = qMin(here.first_seen, there.first_seen);
    m.last_used = qMax(here.last_used, there.last_used);
    // Needs m.name and m.notes already chosen, because the note holds just what those two do not
    // say.
    const QString note = other_side_note(older, m);
    noted = !note.isEmpty();
    if (noted)
    {
        const QString gap = m.notes.isEmpty() ? QString() : QStringLiteral("\n\n");
        // Notes have a bound; the newer side's text is kept whole first.
        const int room = SongLibrary::kMaxNotesLength - int(m.notes.size() + gap.size());
        if (room > 1)
            m.notes += gap + (note.size() <= room ? note : note.left(room - 1) + QChar(0x2026));
    }
    return m;
}
} // namespace

CLibraryArchive::CLibraryArchive(CSongLibrary& library, CSongCache& cache)
    : m_library(library), m_cache(cache)
{
}

bool CLibraryArchive::fail(const QString& text)
{
    m_strError = text;
    return false;
}

bool CLibraryArchive::export_to(const QString& path, SArchiveReport& report)
{
    report = SArchiveReport();
    if (!m_library.is_available())
        return fail(m_library.error());
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(
            QCoreApplication::translate("CLibraryArchive", "The archive %1 cannot be written (%2).")
                .arg(shown, out.errorString()));
    LibraryArchive::CWriter writer(out, quint16(CSongLibrary::kSchemaVersion));
    // The first failed write turns ok false and the later writes are skipped, so writer.error() is
    // asked once, after the loop.
    bool ok = writer.header();
    const QVector<SSongEntry> entries = m_library.search(QString());
    for (const SSongEntry& entry : entries)
    {
        const QByteArray& sha = entry.song.sha256;
        ok = ok && writer.song(entry.song);
        SPeakSummary peaks;
        // The outline is optional: a song without one is exported all the same and ok stays true.
        if (ok && m_library.find_peaks(sha, peaks))
            ok = writer.peaks(sha, peaks);
        QFile song;
        // A song the cache cannot open goes out as a row without bytes, which is why song_files
        // may be lower than songs.
        if (ok && m_cache.open(sha, song))
        {
            ok = writer.data(sha, song, song.size());
            ++report.song_files;
        }
        if (!ok)
            break;
        ++report.songs;
    }
    ok = ok && writer.end();
    if (!ok)
    {
        // Drops the temporary file, so whatever stood at path before is kept.
        out.cancelWriting();
        return fail(writer.error() + QLatin1Char(' ') +
                    QCoreApplication::translate("CLibraryArchive",
                                                "No archive was written; %1 is as it was.")
                        .arg(shown));
    }
    // The rename over path happens here, so a failure can still turn up after every write has
    // succeeded.
    if (!out.commit())
        return fail(
            QCoreApplication::translate("CLibraryArchive", "The archive %1 cannot be written (%2).")
                .arg(shown, out.errorString()));
    return true;
}

bool CLibraryArchive::import_from(const QString& path, SArchiveReport& report)
{
    report = SArchiveReport();
    if (!m_library.is_available())
        return fail(m_library.error());
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(
            QCoreApplication::translate("CLibraryArchive", "The archive %1 cannot be opened (%2).")
                .arg(QDir::toNativeSeparators(path), in.errorString()));
    LibraryArchive::SContents contents;
    QString error;
    if (!LibraryArchive::read(in, quint16(CSongLibrary::kSchemaVersion), contents, error))
        return fail(error);

    // The bytes first: a row whose song the cache lacks is still a name,
    // but a song without its row would be nameless.
    for (const LibraryArchive::SDataEntry& data : contents.data)
    {
        if (m_cache.contains(data.sha256))
            continue;
        // The archive was read up to its end, so each song is found again by its offset. A failure
        // here leaves the songs already stored in the cache but no row changed; the next import
        // skips those songs.
        if (!in.seek(data.offset) || !m_cache.put_from(in, data.bytes, data.sha256))
            return fail(QCoreApplication::translate(
                            "CLibraryArchive", "The songs could not be put into the song cache: %1")
                            .arg(m_cache.error()));
        ++report.song_files;
    }
    QVector<SSongRecord> rows;
    for (const SSongRecord& there : contents.songs)
    {
        SSongRecord here;
        // The hash decides whether a song is known, so equal names with different bytes stay two
        // songs.
        if (m_library.find_song(there.sha256, here))
        {
            bool noted = false;
            rows.append(merged_song(here, there, noted));
            ++report.merged;
            report.noted += noted ? 1 : 0;
        }
        else
        {
            rows.append(there);
            ++report.added;
        }
    }
    QVector<QPair<QByteArray, SPeakSummary>> peaks;
    for (const LibraryArchive::SPeakEntry& p : contents.peaks)
        peaks.append({p.sha256, p.summary});
    if (!m_library.put_songs(rows, peaks))
        return fail(m_library.error());
    // Set after the rows are stored, so a failed import reports 0 songs here.
    report.songs = contents.songs.size();
    return true;
}
