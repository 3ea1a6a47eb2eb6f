<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CSdkManager_MFCDlg</name>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
</context>
<context>
    <name>ZuviviTexts</name>
    <message>
        <source>WAVE Files (*.wav))|*.wav||</source>
        <translation>WAVE-Dateien (*.wav))|*.wav||</translation>
    </message>
    <message>
        <source>Device Open Error</source>
        <translation>Fehler beim Öffnen des Geräts</translation>
    </message>
    <message>
        <source>The looper pedal does not match the software. Do you want to update?</source>
        <translation>Das Looper-Pedal passt nicht zur Software. Möchten Sie es aktualisieren?</translation>
    </message>
    <message>
        <source>Warning: It will delete the existing content of looper. Do you want to continue?</source>
        <translation>Achtung: Der bisherige Inhalt des Loopers wird gelöscht. Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Export file not found</source>
        <translation>Exportdatei nicht gefunden</translation>
    </message>
    <message>
        <source>File Creation Error</source>
        <translation>Fehler beim Anlegen der Datei</translation>
    </message>
    <message>
        <source>Receive Complete</source>
        <translation>Empfang abgeschlossen</translation>
    </message>
    <message>
        <source>Can&apos;t open the file</source>
        <translation>Die Datei kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>The file format is wrong</source>
        <translation>Das Dateiformat ist falsch</translation>
    </message>
    <message>
        <source>Send Complete</source>
        <translation>Senden abgeschlossen</translation>
    </message>
    <message>
        <source>The looper pedal did not report its firmware version</source>
        <translation>Das Looper-Pedal hat seine Firmware-Version nicht gemeldet</translation>
    </message>
    <message>
        <source>Firmware Update Failed</source>
        <translation>Firmware-Update fehlgeschlagen</translation>
    </message>
    <message>
        <source>Receive Failed: the looper pedal stopped answering. No file was written.</source>
        <translation>Empfang fehlgeschlagen: Das Looper-Pedal antwortet nicht mehr. Es wurde keine Datei geschrieben.</translation>
    </message>
    <message>
        <source>Send Failed: the looper pedal stopped answering. The song on the looper may be incomplete.</source>
        <translation>Senden fehlgeschlagen: Das Looper-Pedal antwortet nicht mehr. Der Song auf dem Looper ist womöglich unvollständig.</translation>
    </message>
    <message>
        <source>The file holds no audio data</source>
        <translation>Die Datei enthält keine Audiodaten</translation>
    </message>
    <message>
        <source>File Write Error</source>
        <translation>Fehler beim Schreiben der Datei</translation>
    </message>
    <message>
        <source>File Read Error</source>
        <translation>Fehler beim Lesen der Datei</translation>
    </message>
    <message>
        <source>The song is too long for a WAV file</source>
        <translation>Der Song ist zu lang für eine WAV-Datei</translation>
    </message>
    <message>
        <source>The file is too long for the looper pedal</source>
        <translation>Die Datei ist zu lang für das Looper-Pedal</translation>
    </message>
    <message>
        <source>Export the song to a WAV file</source>
        <translation>Den Song als WAV-Datei exportieren</translation>
    </message>
    <message>
        <source>Import a WAV file into the pedal</source>
        <translation>Eine WAV-Datei ins Pedal importieren</translation>
    </message>
    <message>
        <source>No pedal connected</source>
        <translation>Kein Pedal angeschlossen</translation>
    </message>
    <message>
        <source>This pedal has firmware %1; this copy of Zuvivi carries none to update it with.</source>
        <translation>Dieses Pedal hat die Firmware %1; diese Zuvivi-Ausgabe enthält keine, um es zu aktualisieren.</translation>
    </message>
    <message>
        <source>The firmware this copy of Zuvivi carries for this pedal is not signed by the release key. Nothing was written.</source>
        <translation>Die Firmware, die diese Zuvivi-Ausgabe für dieses Pedal enthält, ist nicht mit dem Release-Schlüssel signiert. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>The firmware this copy of Zuvivi carries is signed for %1, not for this pedal (%2). Nothing was written.</source>
        <translation>Die Firmware, die diese Zuvivi-Ausgabe enthält, ist für %1 signiert, nicht für dieses Pedal (%2). Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>The firmware this copy of Zuvivi carries has %1 bytes; this pedal takes %2. Nothing was written.</source>
        <translation>Die Firmware, die diese Zuvivi-Ausgabe enthält, hat %1 Byte; dieses Pedal nimmt %2. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>%1 already exists. Do you want to replace it?</source>
        <translation>%1 ist bereits vorhanden. Möchten Sie die Datei ersetzen?</translation>
    </message>
</context>
</TS>
