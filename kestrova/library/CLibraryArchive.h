// Moves a song library to another computer: export_to writes every song of
// the library (name, tempo, notes, outline) and the bytes the song cache
// holds into one archive (LibraryArchive); import_from merges one into this
// library and cache.
//
// Merging: a song only in the archive arrives as it was. A song known on
// both keeps the name and notes of the side that used it last (this one on
// a tie); the other side's name and notes, when they differ, are added to
// its notes, so nothing is lost. Tempo, bars and source file come from the
// newer side when it has them, else from the other; the first-seen date is
// the earlier, the last-used the later. An outline is added where the song
// has none. Importing the same archive again changes nothing more.
//
// The whole archive is checked first (its end record's sum and every song's
// SHA-256); a damaged, cut or newer archive is refused before anything is
// changed. The songs' bytes then go into the cache piece by piece, never
// held whole, and last the rows are written in one transaction.
//
// Ownership: borrows the library and the cache. Thread: the library's.
// Failure: false with the reason in error().
#pragma once

#include <QString>

class CSongCache;
class CSongLibrary;

struct SArchiveReport
{
    int songs = 0;      // songs in the archive (export: written)
    int added = 0;      // new to this library
    int merged = 0;     // known on both
    int noted = 0;      // of those, the other side's name or notes kept as a note
    int song_files = 0; // song bytes written into the archive or the cache
};

class CLibraryArchive
{
public:
    CLibraryArchive(CSongLibrary& library, CSongCache& cache);

    // path is replaced only when the archive was written whole.
    bool export_to(const QString& path, SArchiveReport& report);
    bool import_from(const QString& path, SArchiveReport& report);
    const QString& error() const { return m_strError; }

private:
    bool fail(const QString& text);

    CSongLibrary& m_library;
    CSongCache& m_cache;
    QString m_strError;
};
