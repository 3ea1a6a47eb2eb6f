// The firmware images this copy of Zuvivi carries, and their check before anything is
// offered to a pedal. Images are only ever those of the folder given at build time
// (ZUVIVI_FIRMWARE_DIR), each signed with minisign by the release key; the trusted
// comment names the model and the version: "zuvivi-firmware model=<name> version=<n>".
//
// Which key counts is decided in code: the release key built in (the ZUVIVI_RELEASE_KEY
// setting), or the one a test hands over with set_release_key. Tests hand over their own
// images in the same way. Process-wide state; GUI thread.
#pragma once

#include "firmware/ZuviviMinisign.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>

struct SCarriedFirmware
{
    QByteArray image;
    QByteArray signature; // the ".minisig" file's bytes
};

enum EFirmwareVerdict
{
    FIRMWARE_GOOD,
    FIRMWARE_BAD_SIGNATURE, // unreadable, another key, or image or comment changed
    FIRMWARE_OTHER_MODEL,   // signed for another model than the pedal's
    FIRMWARE_WRONG_SIZE     // not the size the pedal's write command takes
};

struct SFirmwareCheck
{
    EFirmwareVerdict verdict = FIRMWARE_BAD_SIGNATURE;
    QString model;        // the signed model's name (good signature only)
    uint16_t version = 0; // the signed version (good signature only)
};

class CZuviviFirmware
{
public:
    // The model's name as trusted comments give it: its product text without the blanks.
    static QString model_name(uint8_t model);

    // The image carried for model; an empty image when there is none.
    static SCarriedFirmware carried(uint8_t model);
    // Replaces the carried images for this process (an empty map: none).
    static void set_carried(const QMap<uint8_t, SCarriedFirmware>& images);
    static void reset_carried();

    // False when this build has no (readable) release key: nothing verifies then.
    static bool release_key(SZuviviKey& key);
    static void set_release_key(const SZuviviKey& key);
    static void reset_release_key();

    // Signature by the release key, then the signed model against model, then the size.
    static SFirmwareCheck check(const SCarriedFirmware& firmware, uint8_t model);

    // "zuvivi-firmware model=<name> version=<n>", words separated by single spaces.
    static bool parse_trusted_comment(const QByteArray& comment, QString& model, uint16_t& version);
};
