// A 1 MiB system-flash update through the virtual pedal's full-speed
// USB-MIDI link model: the measured time beside the least time the link
// needs for the update's work (each sector erased, the image written in the
// largest chunks, its flash sums in the largest ranges), for an
// unsigned pack and for the same pack with a signature that the update
// verifies; the same signed update downloaded from nginx over https on
// loopback against it from the local file; and the signature check alone,
// per MiB.
#include "device/CUSBConnect.h"
#include "firmware/CFirmwareUpdater.h"
#include "firmware/CMinisign.h"
#include "firmware/CMyHttp.h"
#include "firmware/CPackFile.h"
#include "firmware/CPackSignature.h"
#include "firmware/tests/NginxFixture.h"
#include "tools/packtool/CPackBuilder.h"
#include "util/CScriptedPrompt.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>
#include <cstring>

namespace
{
// A minisign signature ("ED", prehashed) by a key made for this run.
struct SBenchKey
{
    SMinisignPublicKey pub;
    unsigned char secret[crypto_sign_SECRETKEYBYTES];

    SBenchKey()
    {
        CMinisign::sodium_ready();
        crypto_sign_keypair(pub.key.data(), secret);
        randombytes_buf(pub.key_id.data(), pub.key_id.size());
    }

    QByteArray sign(const QByteArray& message, const QByteArray& comment) const
    {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof(hash),
                           reinterpret_cast<const unsigned char*>(message.constData()),
                           size_t(message.size()), nullptr, 0);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, hash, sizeof(hash), secret);
        QByteArray both(reinterpret_cast<const char*>(sig), sizeof(sig));
        both += comment;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(both.data()),
                             size_t(both.size()), secret);
        QByteArray blob("ED");
        blob.append(reinterpret_cast<const char*>(pub.key_id.data()), int(pub.key_id.size()));
        blob.append(reinterpret_cast<const char*>(sig), sizeof(sig));
        return "untrusted comment: bench\n" + blob.toBase64() + "\ntrusted comment: " + comment +
               "\n" + QByteArray(reinterpret_cast<const char*>(global), sizeof(global)).toBase64() +
               "\n";
    }
};

// The signature check alone, over a pack-sized buffer.
double verify_ms_per_mib(const SBenchKey& key)
{
    const int kMiB = 16;
    QByteArray message(kMiB << 20, '\x5a');
    const QByteArray file = key.sign(message, "product=10002 version=1.0.0");
    QElapsedTimer timer;
    timer.start();
    const int kRounds = 8;
    for (int i = 0; i < kRounds; ++i)
    {
        if (CPackSignature::check(message, 10002, file, {key.pub}).state !=
            SPackSignature::SIG_GOOD)
            return -1;
    }
    return timer.nsecsElapsed() / 1e6 / (kRounds * kMiB);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CScriptedPrompt prompt;
    CPrompt::set_instance(&prompt);

    const unsigned kStart = 0x100000;
    const unsigned kSize = 1u << 20;
    QByteArray image(int(kSize), '\0');
    unsigned x = 7;
    for (int i = 0; i < image.size(); ++i)
    {
        x = x * 1103515245u + 12345u;
        image[i] = char(x >> 16);
    }
    CPackBuilder builder("10002");
    builder.add_block(QString::asprintf("[FLASH 1]\nTYPE=0\nStart Address=0x%X\nEnd Address=0x%X\n"
                                        "Sector Size=0x10000\n",
                                        kStart, kStart + kSize)
                          .toLatin1(),
                      image);
    const QString packPath = dir.filePath("bench.dat");
    QString error;
    if (!builder.write(packPath, error))
        return 1;

    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10002);
    config.add_system_sectors(kStart, kStart + kSize, 0x10000);
    CVirtualMidiSystem sys;
    CMidiBackend::set_instance(&sys);
    CVirtualPedal pedal(config);
    sys.plug(&pedal);
    int result = 1;
    {
        CUSBConnect connect;
        if (!connect.open(0))
        {
            std::fprintf(stderr, "no pedal\n");
            return 1;
        }
        const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
        pedal.set_link_model(&link);

        // Unsigned and signed runs alternate, and the quickest of each
        // counts, so a busy moment of the machine does not land on one kind.
        const SBenchKey key;
        const QString signedPath = dir.filePath("signed.dat");
        QFile::copy(packPath, signedPath);
        QFile sigFile(signedPath + CPackSignature::kSuffix);
        if (!sigFile.open(QIODevice::WriteOnly) ||
            !sigFile.write(key.sign(builder.build(), "product=10002 version=9.9.9")))
            return 1;
        sigFile.close();

        const unsigned sums =
            (kSize + CUSBConnect::MAX_SUM_LENGTH - 1) / CUSBConnect::MAX_SUM_LENGTH;
        const double floorMs = link.command_ms(CVirtualPedal::CMD_ERASE, kSize / 0x10000) +
                               link.payload_ms(CVirtualPedal::CMD_WRITE, kSize) +
                               link.command_ms(CVirtualPedal::CMD_CHECKSUM, sums);
        // The signed pack on a real web server, as the update server serves it.
        QTemporaryDir served;
        fixtures::CNginxServer nginx;
        if (!QFile::copy(signedPath, served.filePath("signed.dat")) ||
            !QFile::copy(signedPath + CPackSignature::kSuffix,
                         served.filePath("signed.dat") + CPackSignature::kSuffix) ||
            !nginx.start(served.path()))
        {
            std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.log()));
            return 1;
        }
        CMyHttp::get_instance()->set_extra_ca_certificates(nginx.authority());
        const QString url = nginx.base() + "/signed.dat";

        // Unsigned, signed and web runs take turns.
        double best[3] = {0, 0, 0};
        bool ok = true;
        for (int round = 0; round < 3 * 2 && ok; ++round)
        {
            const int kind = round % 3;
            const bool withSignature = kind != 0;
            CPackFile pack;
            QObject receiver;
            CFirmwareUpdater updater(&connect, &pack, &receiver);
            updater.set_trusted_keys({key.pub});
            updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
            pedal.reset_counters();
            QElapsedTimer timer;
            timer.start();
            ok = (kind == 2
                      ? updater.update_from_web(url, false)
                      : updater.update_from_pack(withSignature ? signedPath : packPath, false)) &&
                 updater.signature().state ==
                     (withSignature ? SPackSignature::SIG_GOOD : SPackSignature::SIG_NONE);
            const double measured = timer.nsecsElapsed() / 1e6 / floorMs;
            double& slot = best[kind];
            if (slot == 0 || measured < slot)
                slot = measured;
        }
        const double floor = floorMs;
        if (ok && floor > 0)
        {
            std::printf("firmware_update_ms = %.0f ms\n", best[0] * floor);
            std::printf("firmware_update_floor_ms = %.0f ms\n", floor);
            std::printf("firmware_update_link_ratio = %.3f\n", best[0]);
            std::printf("firmware_update_signed_link_ratio = %.3f\n", best[1]);
            std::printf("firmware_update_signed_to_unsigned = %.4f\n", best[1] / best[0]);
            std::printf("update_from_server_link_ratio = %.4f\n", best[2] / best[1]);
            std::printf("signature_verify_ms_per_MiB = %.2f ms\n", verify_ms_per_mib(key));
            result = 0;
        }
        else
            std::fprintf(stderr, "update failed: %s\n", qPrintable(prompt.texts().join(" | ")));
        pedal.set_link_model(nullptr);
    }
    sys.unplug(&pedal);
    CMidiBackend::set_instance(nullptr);
    CPrompt::set_instance(nullptr);
    return result;
}
