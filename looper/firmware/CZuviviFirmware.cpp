/*
 * Supplies the firmware image and the release key, and judges an image against a pedal model.
 * Images and key come from the build unless a caller has handed over replacements, which take
 * precedence until they are reset. The check reads model and version from the signed comment and
 * compares them only once the signatures have verified.
 */
#include "firmware/CZuviviFirmware.h"

#include "device/LooperModels.h"

#include <QFile>

#include <optional>

#ifndef ZUVIVI_RELEASE_KEY
#define ZUVIVI_RELEASE_KEY ""
#endif

namespace
{
std::optional<QMap<uint8_t, SCarriedFirmware>>& handed_images()
{
    // The optional tells "nothing handed over" from an empty map: with an empty map, carried finds
    // no image for any model and does not fall back to the resources.
    static std::optional<QMap<uint8_t, SCarriedFirmware>> images;
    return images;
}

std::optional<SZuviviKey>& handed_key()
{
    static std::optional<SZuviviKey> key;
    return key;
}

// Resources are bounded by the build; a file read here is still held to a sane size.
QByteArray read_resource(const QString& path, qint64 limit)
{
    QFile file(path);
    // A missing file and one over the limit look the same to the caller: empty bytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return QByteArray();
    return file.readAll();
}
} // namespace

QString CZuviviFirmware::model_name(uint8_t model)
{
    return QString::fromLatin1(looper_model(model).product).trimmed();
}

SCarriedFirmware CZuviviFirmware::carried(uint8_t model)
{
    if (handed_images())
        return handed_images()->value(model);
    // The build names each image after the model index its trusted comment gives.
    const QString base = QString(":/zuvivi/firmware/%1.bin").arg(model);
    SCarriedFirmware firmware;
    firmware.image = read_resource(base, 16 * 1024 * 1024);
    firmware.signature = read_resource(base + ".minisig", ZuviviMinisign::MAX_SIGNATURE_FILE);
    return firmware;
}

void CZuviviFirmware::set_carried(const QMap<uint8_t, SCarriedFirmware>& images)
{
    handed_images() = images;
}

void CZuviviFirmware::reset_carried()
{
    handed_images().reset();
}

bool CZuviviFirmware::release_key(SZuviviKey& key)
{
    if (handed_key())
    {
        key = *handed_key();
        return true;
    }
    return ZuviviMinisign::parse_public_key(QByteArray(ZUVIVI_RELEASE_KEY), key);
}

void CZuviviFirmware::set_release_key(const SZuviviKey& key)
{
    handed_key() = key;
}

void CZuviviFirmware::reset_release_key()
{
    handed_key().reset();
}

SFirmwareCheck CZuviviFirmware::check(const SCarriedFirmware& firmware, uint8_t model)
{
    // Starts out as FIRMWARE_BAD_SIGNATURE, so every early return below reports that verdict.
    SFirmwareCheck result;
    SZuviviKey key;
    SZuviviSignature signature;
    // The order matters: the comment is parsed last, so model and version are filled only from
    // text whose signature has verified.
    if (!release_key(key) || !ZuviviMinisign::parse_signature(firmware.signature, signature) ||
        !ZuviviMinisign::verify(firmware.image, signature, key) ||
        !parse_trusted_comment(signature.trustedComment, result.model, result.version))
        return result;
    // Model before size: an image for another pedal is reported as such even if its size differs
    // too.
    if (result.model != model_name(model))
        result.verdict = FIRMWARE_OTHER_MODEL;
    else if (firmware.image.size() != int(LOOPER_FIRMWARE_IMAGE_SIZE))
        result.verdict = FIRMWARE_WRONG_SIZE;
    else
        result.verdict = FIRMWARE_GOOD;
    return result;
}

bool CZuviviFirmware::parse_trusted_comment(const QByteArray& comment, QString& model,
                                            uint16_t& version)
{
    // Two spaces in a row give an empty extra word, so the count is no longer three and the
    // comment is refused.
    const QList<QByteArray> words = comment.split(' ');
    if (words.size() != 3 || words[0] != "zuvivi-firmware" || !words[1].startsWith("model=") ||
        !words[2].startsWith("version="))
        return false;
    const QByteArray name = words[1].mid(6);
    const QByteArray number = words[2].mid(8);
    // At most five digits keeps the value within 99999, so toUInt cannot overflow; 65536 passes
    // here and is refused by the range check below.
    if (name.isEmpty() || number.isEmpty() || number.size() > 5)
        return false;
    for (char c : number)
        if (c < '0' || c > '9')
            return false;
    const uint32_t value = number.toUInt();
    if (value > 0xFFFF)
        return false;
    // The outputs are written only after every check, so a refused comment leaves them as they
    // were.
    model = QString::fromLatin1(name);
    version = static_cast<uint16_t>(value);
    return true;
}
