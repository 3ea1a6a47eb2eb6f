// The static tree an update server serves, written from a folder of packs
// and checked as Kestrova would read it:
//
//   quendo_update/Firmware/path.xml               the firmware list
//   quendo_update/Firmware/<model>/<name>.dat      each pack, under its product
//   quendo_update/Firmware/<model>/<name>.dat.minisig
//   Kestrova/ExeInfo.txt (+ .minisig)              the application version text
//   Kestrova/Kestrova.exe|zip (+ .minisig)         installers, when given
//
// Every file that matters is signed, so any static web server, CDN or
// mirror can serve the tree without being trusted.
//
// Stateless; one thread. Failure: false, with the reason in error (publish)
// or a line per fault in the report (check).
#pragma once

#include "firmware/CMinisign.h"

#include <QString>
#include <QStringList>

#include <vector>

class CPackSigner;

class CReleaseTree
{
public:
    // Writes the tree for the packs (*.dat) and installers (Kestrova.exe,
    // Kestrova.zip) in packs_dir into out_dir, which must be new or empty.
    // A pack's version is the "V<a.b.c>" in its name; app_version is the
    // application version the text announces. report: one line per file.
    static bool publish(const QString& packs_dir, const QString& out_dir,
                        const QString& app_version, const CPackSigner& signer, QStringList& report,
                        QString& error);

    // Checks a tree: every listed pack present, sound to read, signed by one
    // of keys, for the model it is listed under; the version text and any
    // installer signed for the same version. True when nothing is wrong.
    static bool check(const QString& out_dir, const std::vector<SMinisignPublicKey>& keys,
                      QStringList& report);

    static constexpr const char* kAppFolder = "Kestrova";
};
