// The firmware check at start through the virtual pedal: images and signatures are made
// here with a key pair of the test's own (the minisign file written by this test's own
// writer), handed over in code. Whether anything was written is read from the pedal's
// record of commands.
#include "device/LooperModels.h"
#include "dialog/CPictureButton.h"
#include "dialog/CScriptedZuviviPrompt.h"
#include "dialog/CSdkManager_MFCDlg.h"
#include "firmware/CZuviviFirmware.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <QtTest>

#include <sodium.h>

namespace
{
// A throwaway signing identity: an 8-byte key id and a signing key pair, made fresh by the
// constructor. Assigning a new STestKey() therefore replaces the id and both key halves together.
// The pairs built with the test object predate sodium_init(), so initTestCase() replaces them
// before anything is signed.
struct STestKey
{
    QByteArray id = QByteArray(8, '\0');
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    STestKey()
    {
        randombytes_buf(id.data(), size_t(id.size()));
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }

    QByteArray sign(const QByteArray& message) const
    {
        // The signature length is fixed at crypto_sign_BYTES, so the length output of
        // crypto_sign_detached() is passed as nullptr.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             size_t(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }

    // The ".pub" file's key line.
    QByteArray public_line() const { return (QByteArray("Ed") + id + publicKey).toBase64(); }

    // A ".minisig" file: prehashed ("ED") unless legacy, which signs the bytes themselves.
    QByteArray minisig(const QByteArray& file, const QByteArray& comment, bool legacy = false) const
    {
        // The prehash is an unkeyed generichash at its largest size, 64 bytes. It is computed for
        // a legacy signature too, but then left unused.
        QByteArray hash(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), size_t(hash.size()),
                           reinterpret_cast<const unsigned char*>(file.constData()),
                           size_t(file.size()), nullptr, 0);
        const QByteArray signature = sign(legacy ? file : hash);
        // Two signatures are made. The first covers the image or its hash; the second covers the
        // raw first signature followed by the comment text, without the "trusted comment: " label.
        // Changing the image breaks the first, and changing the comment breaks the second alone.
        return "untrusted comment: signature from a test key\n" +
               (QByteArray(legacy ? "Ed" : "ED") + id + signature).toBase64() +
               "\ntrusted comment: " + comment + "\n" + sign(signature + comment).toBase64() + "\n";
    }
};

// Builds a repeatable fake image: the same version and size give the same bytes, so a test can
// compare what the pedal received with what was handed over. The version is part of the seed, so
// images of two versions differ in more than their version bytes.
QByteArray image(uint16_t version, int size = int(LOOPER_FIRMWARE_IMAGE_SIZE))
{
    QByteArray bytes(size, '\0');
    uint32_t x = 0x1234567u + version;
    for (char& c : bytes)
    {
        // A linear congruential step in 32-bit unsigned arithmetic, where wrapping is well
        // defined. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    // Where the virtual pedal reads the version it reports after a write.
    if (size > 21)
    {
        // Low byte first: version 9 is stored as 09 00, and 300 would be 2C 01. The size test
        // above keeps both indexes inside the array.
        bytes[20] = char(version & 0xFF);
        bytes[21] = char(version >> 8);
    }
    return bytes;
}

// The trusted comment that ties a signature to a pedal, for example "zuvivi-firmware
// model=KORVAN_DOUBLE version=9".
QByteArray comment(const char* model, int version)
{
    return QByteArray("zuvivi-firmware model=") + model + " version=" + QByteArray::number(version);
}

int count(const CVirtualMassStoragePedal& pedal, EVendorCommand command)
{
    int n = 0;
    for (const SVirtualCommand& c : pedal.commands())
        n += command_of(c.cdb) == command;
    return n;
}

const QString
    UPDATE_QUESTION("The looper pedal does not match the software. Do you want to update?");
const QString BAD_SIGNATURE("The firmware this copy of Zuvivi carries for this pedal is not "
                            "signed by the release key. Nothing was written.");
} // namespace

// QTest needs the metatype to carry this struct through addColumn() and QFETCH(). The macro must
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(SCarriedFirmware)

class tst_ZuviviFirmware : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaultBuildCarriesNone();
    void checkAtStart_data();
    void checkAtStart();

private:
    // Its public half is installed as the release key for the whole run; m_other is never
    // installed.
    STestKey m_release;
    STestKey m_other;
};

// QTest runs this before it asks for the data rows, so checkAtStart_data() already signs with the
// final m_release.
void tst_ZuviviFirmware::initTestCase()
{
    // sodium_init() returns 0 the first time, 1 if the library was already set up and a negative
    // value on failure, hence the comparison with 0.
    QVERIFY(sodium_init() >= 0);
    m_release = STestKey();
    m_other = STestKey();
    SZuviviKey key;
    QVERIFY(ZuviviMinisign::parse_public_key(m_release.public_line(), key));
    CZuviviFirmware::set_release_key(key);
}

// The release key and the carried images are static state of CZuviviFirmware, so they are put back
// after the last test.
void tst_ZuviviFirmware::cleanupTestCase()
{
    CZuviviFirmware::reset_release_key();
    CZuviviFirmware::reset_carried();
}

// Images only ever come from the folder given at build time; without one none is carried.
void tst_ZuviviFirmware::defaultBuildCarriesNone()
{
    if (QByteArray(ZUVIVI_FIRMWARE_DIR).isEmpty())
    {
        CZuviviFirmware::reset_carried();
        // Firmware 9 on model 0 needs no prompt, as the first row of checkAtStart_data() expects,
        // so no answer is queued.
        CVirtualMassStoragePedal pedal(0, 9);
        CScriptedZuviviPrompt prompt;
        CSdkManager_MFCDlg dialog(pedal, prompt); // registers the resources
        for (uint8_t model = 0; model < LOOPER_MODEL_COUNT; ++model)
        {
            QVERIFY(CZuviviFirmware::carried(model).image.isEmpty());
            QVERIFY(CZuviviFirmware::carried(model).signature.isEmpty());
        }
    }
    else
    {
        QSKIP("this build carries the images of ZUVIVI_FIRMWARE_DIR");
    }
}

// "carried" decides whether the model gets an entry at all, which keeps "nothing carried" apart
// from "carried without a signature". "texts" is the full list of prompts expected, and "enabled"
// applies to both the export and the import button.
void tst_ZuviviFirmware::checkAtStart_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("carried");
    QTest::addColumn<SCarriedFirmware>("firmware");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("enabled");

    const QByteArray good = image(9);
    const QByteArray goodSig = m_release.minisig(good, comment("KORVAN_DOUBLE", 9));
    const SCarriedFirmware none;
    const QString noneCarried("This pedal has firmware %1; this copy of Zuvivi carries none to "
                              "update it with.");

    QTest::newRow("matches the table, none carried")
        << 0 << 9 << false << none << true << QStringList() << false << true;
    QTest::newRow("older, none carried")
        << 1 << 7 << false << none << true << QStringList{noneCarried.arg(7)} << false << false;
    QTest::newRow("newer, none carried")
        << 2 << 300 << false << none << true << QStringList{noneCarried.arg(300)} << false << false;
    QTest::newRow("good image, Yes") << 1 << 7 << true << SCarriedFirmware{good, goodSig} << true
                                     << QStringList{UPDATE_QUESTION} << true << true;
    // Declining leaves the old firmware in place and the transfer buttons disabled.
    QTest::newRow("good image, No") << 1 << 7 << true << SCarriedFirmware{good, goodSig} << false
                                    << QStringList{UPDATE_QUESTION} << false << false;

    QByteArray changed = good;
    // Flips one bit well away from the version bytes at 20 and 21. Size and version still fit, so
    // the signature is what gives the change away.
    changed[5000] = char(changed[5000] ^ 1);
    QTest::newRow("image changed after signing")
        << 1 << 7 << true << SCarriedFirmware{changed, goodSig} << true
        << QStringList{BAD_SIGNATURE} << false << false;
    QTest::newRow("signed by another key")
        << 1 << 7 << true
        << SCarriedFirmware{good, m_other.minisig(good, comment("KORVAN_DOUBLE", 9))} << true
        << QStringList{BAD_SIGNATURE} << false << false;
    QByteArray otherVersion = goodSig;
    // The base64 lines cannot contain "version=9", so this edits the comment alone. The image
    // signature still matches; the one over the comment does not.
    otherVersion.replace("version=9", "version=8");
    QTest::newRow("trusted comment changed after signing")
        << 1 << 7 << true << SCarriedFirmware{good, otherVersion} << true
        << QStringList{BAD_SIGNATURE} << false << false;
    // The right key signed the right bytes here, yet the legacy form is expected to be refused
    // with the same text as a bad signature.
    QTest::newRow("legacy signature")
        << 1 << 7 << true
        << SCarriedFirmware{good, m_release.minisig(good, comment("KORVAN_DOUBLE", 9), true)}
        << true << QStringList{BAD_SIGNATURE} << false << false;
    QTest::newRow("no signature") << 1 << 7 << true << SCarriedFirmware{good, QByteArray()} << true
                                  << QStringList{BAD_SIGNATURE} << false << false;
    // Validly signed by the release key, so the refusal must come from the model named in the
    // trusted comment.
    QTest::newRow("other model")
        << 1 << 7 << true << SCarriedFirmware{good, m_release.minisig(good, comment("KORVAN", 9))}
        << true
        << QStringList{"The firmware this copy of Zuvivi carries is signed for KORVAN, not for "
                       "this pedal (KORVAN_DOUBLE). Nothing was written."}
        << false << false;
    // One byte short (24575) and twice the size (49152), each correctly signed for this pedal, so
    // the size is the reason for refusal.
    for (int size : {int(LOOPER_FIRMWARE_IMAGE_SIZE) - 1, int(LOOPER_FIRMWARE_IMAGE_SIZE) * 2})
    {
        const QByteArray sized = image(9, size);
        QTest::addRow("wrong size %d", size)
            << 1 << 7 << true
            << SCarriedFirmware{sized, m_release.minisig(sized, comment("KORVAN_DOUBLE", 9))}
            << true
            << QStringList{QString("The firmware this copy of Zuvivi carries has %1 bytes; this "
                                   "pedal takes 24576. Nothing was written.")
                               .arg(size)}
            << false << false;
    }
    // Firmware 7 on model 1 is refused when nothing is carried. With an image of version 7
    // carried, the same pedal is accepted without a question.
    const QByteArray seven = image(7);
    QTest::newRow("pedal runs the carried version")
        << 1 << 7 << true
        << SCarriedFirmware{seven, m_release.minisig(seven, comment("KORVAN_DOUBLE", 7))} << true
        << QStringList() << false << true;
}

void tst_ZuviviFirmware::checkAtStart()
{
    QFETCH(int, model);
    QFETCH(int, version);
    QFETCH(bool, carried);
    QFETCH(SCarriedFirmware, firmware);
    QFETCH(bool, answer);
    QFETCH(QStringList, texts);
    QFETCH(bool, written);
    QFETCH(bool, enabled);
    QMap<uint8_t, SCarriedFirmware> images;
    if (carried)
        images.insert(uint8_t(model), firmware);
    // Must come before the dialog is built, because the check runs inside its constructor. An
    // empty map replaces whatever the previous row had set.
    CZuviviFirmware::set_carried(images);

    CVirtualMassStoragePedal pedal{uint8_t(model), uint16_t(version)};
    CScriptedZuviviPrompt prompt;
    // Queued for each row, even where no question is expected. Where it is Yes, a question asked
    // by mistake would lead to a write and fail the counts below.
    prompt.answers.enqueue(answer);
    CSdkManager_MFCDlg dialog(pedal, prompt);

    QCOMPARE(prompt.texts(), texts);
    QCOMPARE(dialog.export_button()->isEnabled(), enabled);
    QCOMPARE(dialog.import_button()->isEnabled(), enabled);
    if (written)
    {
        QCOMPARE(count(pedal, CMD_WRITE_FIRMWARE_IMAGE), 1);
        const std::vector<uint8_t> sent = pedal.firmware_image();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sent.data()), int(sent.size())),
                 firmware.image);
        // The pedal reports the version found in the image it was sent, so 9 also shows that bytes
        // 20 and 21 arrived.
        QCOMPARE(int(pedal.firmware_version()), 9);
    }
    else
    {
        QCOMPARE(count(pedal, CMD_WRITE_FIRMWARE_IMAGE), 0);
        QCOMPARE(int(pedal.firmware_version()), version);
    }
    // Only the pedal is ever opened, and only after it was identified.
    for (const SVirtualOpen& open : pedal.opens())
        QCOMPARE(open.path, std::string(CVirtualMassStoragePedal::PEDAL_PATH));
}

// The dialog is a widget, so the test needs the full application object that QTEST_MAIN creates.
QTEST_MAIN(tst_ZuviviFirmware)
#include "tst_ZuviviFirmware.moc"
