<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CAppUpdateCheck</name>
    <message>
        <source>A new version(V%1) is available, would you like to download ?</source>
        <translation>Eine neue Version (V%1) ist verfügbar. Möchten Sie sie herunterladen?</translation>
    </message>
    <message>
        <source>the trusted comment names %1 twice</source>
        <translation>der vertrauenswürdige Kommentar nennt %1 zweimal</translation>
    </message>
    <message>
        <source>the trusted comment names no %1 (product=%2 version=&lt;n.n&gt; file=&lt;name&gt;)</source>
        <translation>der vertrauenswürdige Kommentar nennt kein %1 (product=%2 version=&lt;n.n&gt; file=&lt;name&gt;)</translation>
    </message>
    <message>
        <source>the trusted comment&apos;s version is not a decimal number</source>
        <translation>die Version im vertrauenswürdigen Kommentar ist keine Dezimalzahl</translation>
    </message>
    <message>
        <source>it is a legacy signature (Ed), and only prehashed signatures (ED) are accepted</source>
        <translation>es ist eine Signatur alter Form (Ed), angenommen werden nur Signaturen über den Hash (ED)</translation>
    </message>
    <message>
        <source>it is signed by key %1, which is not a trusted key</source>
        <translation>sie stammt von Schlüssel %1, dem nicht vertraut wird</translation>
    </message>
    <message>
        <source>the file does not match its signature</source>
        <translation>die Datei passt nicht zu ihrer Signatur</translation>
    </message>
    <message>
        <source>it is signed for %1 of product %2, not for %3</source>
        <translation>sie gilt für %1 des Produkts %2, nicht für %3</translation>
    </message>
    <message>
        <source>the version text has no signature</source>
        <translation>der Versionstext hat keine Signatur</translation>
    </message>
    <message>
        <source>the version text names version %1 but is signed for version %2</source>
        <translation>der Versionstext nennt Version %1, ist aber für Version %2 signiert</translation>
    </message>
</context>
<context>
    <name>CAppUpdateOffer</name>
    <message>
        <source>New version...</source>
        <translation>Neue Version …</translation>
    </message>
    <message>
        <source>The new version could not be downloaded: %1</source>
        <translation>Die neue Version konnte nicht heruntergeladen werden: %1</translation>
    </message>
    <message>
        <source>it is signed for version %1, not %2</source>
        <translation>sie ist für Version %1 signiert, nicht für %2</translation>
    </message>
    <message>
        <source>The downloaded %1 is not signed as version %2 of Kestrova (%3), so it is not opened.</source>
        <translation>Die heruntergeladene Datei %1 ist nicht als Version %2 von Kestrova signiert (%3) und wird daher nicht geöffnet.</translation>
    </message>
    <message>
        <source>The new version could not be saved: %1</source>
        <translation>Die neue Version konnte nicht gespeichert werden: %1</translation>
    </message>
</context>
<context>
    <name>CAudioReader</name>
    <message>
        <source>it is not an audio file Kestrova can read (WAV, AIFF, FLAC, Ogg Vorbis or MP3)</source>
        <translation>sie ist keine Audiodatei, die Kestrova lesen kann (WAV, AIFF, FLAC, Ogg Vorbis oder MP3)</translation>
    </message>
    <message>
        <source>its header is damaged (%1)</source>
        <translation>ihr Dateikopf ist beschädigt (%1)</translation>
    </message>
    <message>
        <source>its audio is stored in an encoding Kestrova cannot read (%1)</source>
        <translation>ihr Audio ist in einer Kodierung gespeichert, die Kestrova nicht lesen kann (%1)</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: %2.</source>
        <translation>Die Datei „%1“ kann nicht importiert werden: %2.</translation>
    </message>
    <message>
        <source>it cannot be read from its start again</source>
        <translation>sie kann nicht erneut von Anfang an gelesen werden</translation>
    </message>
    <message>
        <source>it is empty</source>
        <translation>sie ist leer</translation>
    </message>
    <message>
        <source>it has %1 channels; up to %2 can be read</source>
        <translation>sie hat %1 Kanäle; gelesen werden höchstens %2</translation>
    </message>
    <message>
        <source>its sample rate of %1 Hz lies outside %2 Hz to %3 Hz</source>
        <translation>ihre Abtastrate von %1 Hz liegt außerhalb von %2 Hz bis %3 Hz</translation>
    </message>
    <message>
        <source>its header is damaged (the %1 chunk claims %2 bytes, and %3 follow it)</source>
        <translation>ihr Dateikopf ist beschädigt (der Abschnitt %1 gibt %2 Bytes an, und es folgen nur %3)</translation>
    </message>
</context>
<context>
    <name>CFirmwareUpdater</name>
    <message>
        <source>This firmware pack is not signed. Install it only if you trust where it came from. Install anyway?</source>
        <translation>Dieses Firmware-Paket ist nicht signiert. Installieren Sie es nur, wenn Sie seiner Herkunft vertrauen. Trotzdem installieren?</translation>
    </message>
    <message>
        <source>This is an older firmware (%1) than the pedal has (%2). Install it anyway?</source>
        <translation>Diese Firmware (%1) ist älter als die des Pedals (%2). Trotzdem installieren?</translation>
    </message>
    <message>
        <source>The selected firmware version less or equal to the connected device, still update ?</source>
        <translation>Die gewählte Firmware-Version ist nicht neuer als die des angeschlossenen Geräts. Trotzdem aktualisieren?</translation>
    </message>
    <message>
        <source>This firmware pack is not signed, so it is not installed.</source>
        <translation>Dieses Firmware-Paket ist nicht signiert und wird daher nicht installiert.</translation>
    </message>
    <message>
        <source>The firmware pack&apos;s signature is not valid: %1. The pack is not installed.</source>
        <translation>Die Signatur des Firmware-Pakets ist ungültig: %1. Das Paket wird nicht installiert.</translation>
    </message>
    <message>
        <source>The update server has no signature for this firmware pack (%1). Firmware from the update server is installed only when it is signed, so it is not installed.</source>
        <translation>Der Update-Server hat keine Signatur für dieses Firmware-Paket (%1). Firmware vom Update-Server wird nur signiert installiert, daher wird sie nicht installiert.</translation>
    </message>
    <message>
        <source>This firmware is signed for product %1, not for the connected pedal (%2). It is not installed.</source>
        <translation>Diese Firmware ist für Produkt %1 signiert, nicht für das angeschlossene Pedal (%2). Sie wird nicht installiert.</translation>
    </message>
    <message>
        <source>Download firmware failed !</source>
        <translation>Herunterladen der Firmware fehlgeschlagen!</translation>
    </message>
    <message>
        <source>File not match the connected device,please confirm</source>
        <translation>Die Datei passt nicht zum angeschlossenen Gerät, bitte prüfen.</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>Space not enough !</source>
        <translation>Nicht genug Speicherplatz!</translation>
    </message>
    <message>
        <source>Erase sector failed,address=0x%1</source>
        <translation>Löschen des Sektors fehlgeschlagen, Adresse=0x%1</translation>
    </message>
    <message>
        <source>Write data failed !</source>
        <translation>Schreiben der Daten fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Verify data failed</source>
        <translation>Prüfen der Daten fehlgeschlagen</translation>
    </message>
    <message>
        <source>Write data timeout !</source>
        <translation>Zeitüberschreitung beim Schreiben der Daten!</translation>
    </message>
    <message>
        <source>This is an older firmware (%1) than the pedal has (%2), so it is not installed.</source>
        <translation>Diese Firmware (%1) ist älter als die des Pedals (%2) und wird daher nicht installiert.</translation>
    </message>
    <message>
        <source>The pedal does not say which model it is (as after an interrupted update). Which pedal is it? Only firmware for that pedal is installed.</source>
        <translation>Das Pedal meldet nicht, welches Modell es ist (wie nach einem abgebrochenen Update). Welches Pedal ist es? Nur Firmware für dieses Pedal wird installiert.</translation>
    </message>
    <message>
        <source>The pedal says it is product %1, not product %2. The firmware is not installed.</source>
        <translation>Das Pedal meldet Produkt %1, nicht Produkt %2. Die Firmware wird nicht installiert.</translation>
    </message>
</context>
<context>
    <name>CFlashConfig</name>
    <message>
        <source>FLASH layout file too large</source>
        <translation>FLASH-Aufteilungsdatei zu groß</translation>
    </message>
    <message>
        <source>FLASH layout line %1 has a quote or backslash</source>
        <translation>Zeile %1 der FLASH-Aufteilung enthält ein Anführungszeichen oder einen Backslash</translation>
    </message>
    <message>
        <source>%1 %2 is not a plain value</source>
        <translation>%1 %2 ist kein einfacher Wert</translation>
    </message>
    <message>
        <source>All FLASH should be same type!</source>
        <translation>Alle FLASH-Bereiche müssen vom selben Typ sein!</translation>
    </message>
    <message>
        <source>FLASH start address is empty</source>
        <translation>FLASH-Startadresse fehlt</translation>
    </message>
    <message>
        <source>%1 address not follow the last flash</source>
        <translation>%1: Adresse schließt nicht an den vorigen FLASH-Bereich an</translation>
    </message>
    <message>
        <source>FLASH end address is empty</source>
        <translation>FLASH-Endadresse fehlt</translation>
    </message>
    <message>
        <source>%1 sector size is 0</source>
        <translation>%1: Sektorgröße ist 0</translation>
    </message>
    <message>
        <source>%1 end address is below start address</source>
        <translation>%1: Endadresse liegt unter der Startadresse</translation>
    </message>
    <message>
        <source>%1 sectors pass the end of the address space</source>
        <translation>%1: Sektoren reichen über das Ende des Adressraums</translation>
    </message>
    <message>
        <source>%1 has too many sectors</source>
        <translation>%1 hat zu viele Sektoren</translation>
    </message>
</context>
<context>
    <name>CImportDialog</name>
    <message>
        <source>Import %1</source>
        <translation>%1 importieren</translation>
    </message>
    <message>
        <source>The file, with the loop&apos;s start and end:</source>
        <translation>Die Datei mit Anfang und Ende des Loops:</translation>
    </message>
    <message>
        <source>Waveform of the file</source>
        <translation>Wellenform der Datei</translation>
    </message>
    <message>
        <source>Reading the file…</source>
        <translation>Die Datei wird gelesen …</translation>
    </message>
    <message>
        <source>The loop after shaping:</source>
        <translation>Der Loop nach der Bearbeitung:</translation>
    </message>
    <message>
        <source>Waveform of the shaped loop</source>
        <translation>Wellenform des bearbeiteten Loops</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>&amp;Trim silence below</source>
        <translation>&amp;Stille kürzen unter</translation>
    </message>
    <message>
        <source>Trim silence at the start and end</source>
        <translation>Stille am Anfang und Ende kürzen</translation>
    </message>
    <message>
        <source> dBFS</source>
        <translation> dBFS</translation>
    </message>
    <message>
        <source>Silence threshold in dBFS</source>
        <translation>Stilleschwelle in dBFS</translation>
    </message>
    <message>
        <source>Level as it is</source>
        <translation>Pegel unverändert</translation>
    </message>
    <message>
        <source>Normalise the peak to</source>
        <translation>Spitze normalisieren auf</translation>
    </message>
    <message>
        <source>Match the loudness to</source>
        <translation>Lautheit angleichen an</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Pegel</translation>
    </message>
    <message>
        <source>Target level</source>
        <translation>Zielpegel</translation>
    </message>
    <message>
        <source>Fade in, ms</source>
        <translation>Einblenden, ms</translation>
    </message>
    <message>
        <source>Fade &amp;in</source>
        <translation>&amp;Einblenden</translation>
    </message>
    <message>
        <source>Fade out, ms</source>
        <translation>Ausblenden, ms</translation>
    </message>
    <message>
        <source>Fade &amp;out</source>
        <translation>A&amp;usblenden</translation>
    </message>
    <message>
        <source>Crossfade at the loop&apos;s seam, ms</source>
        <translation>Überblendung an der Naht des Loops, ms</translation>
    </message>
    <message>
        <source>Crossfade the &amp;seam</source>
        <translation>&amp;Naht überblenden</translation>
    </message>
    <message>
        <source>Both</source>
        <translation>Beide</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Sum of left and right</source>
        <translation>Summe aus links und rechts</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>&amp;Channels</source>
        <translation>&amp;Kanäle</translation>
    </message>
    <message>
        <source>Fit to t&amp;empo</source>
        <translation>An &amp;Tempo anpassen</translation>
    </message>
    <message>
        <source>Fit the loop to a tempo</source>
        <translation>Den Loop an ein Tempo anpassen</translation>
    </message>
    <message>
        <source> BPM</source>
        <translation> BPM</translation>
    </message>
    <message>
        <source>Tempo in beats per minute</source>
        <translation>Tempo in Schlägen pro Minute</translation>
    </message>
    <message>
        <source> bar(s)</source>
        <translation> Takt(e)</translation>
    </message>
    <message>
        <source>Bars in the loop</source>
        <translation>Takte im Loop</translation>
    </message>
    <message>
        <source> beats a bar</source>
        <translation> Schläge pro Takt</translation>
    </message>
    <message>
        <source>Beats in a bar</source>
        <translation>Schläge pro Takt</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>Play the shaped loop (Space)</source>
        <translation>Den bearbeiteten Loop abspielen (Leertaste)</translation>
    </message>
    <message>
        <source>Play the shaped loop</source>
        <translation>Den bearbeiteten Loop abspielen</translation>
    </message>
    <message>
        <source>&amp;Import</source>
        <translation>&amp;Importieren</translation>
    </message>
    <message>
        <source>Import into the slot</source>
        <translation>In den Platz importieren</translation>
    </message>
    <message>
        <source>Cancel the import</source>
        <translation>Import abbrechen</translation>
    </message>
    <message>
        <source> LUFS</source>
        <translation> LUFS</translation>
    </message>
    <message>
        <source>Not enough memory to show the waveform.</source>
        <translation>Nicht genug Arbeitsspeicher, um die Wellenform anzuzeigen.</translation>
    </message>
    <message>
        <source>No shaping: the file goes in as it is, %1 s.</source>
        <translation>Keine Bearbeitung: Die Datei wird unverändert übernommen, %1 s.</translation>
    </message>
    <message>
        <source>Shaped: %1.</source>
        <translation>Bearbeitet: %1.</translation>
    </message>
    <message>
        <source>This is longer than a slot of this pedal holds (%1 s).</source>
        <translation>Das ist länger, als ein Platz dieses Pedals fasst (%1 s).</translation>
    </message>
    <message>
        <source>A loop of this length is %1 BPM in %2 bar(s) of %3 beats.</source>
        <translation>Ein Loop dieser Länge hat %1 BPM bei %2 Takt(en) zu je %3 Schlägen.</translation>
    </message>
    <message>
        <source>Cut or pad</source>
        <translation>Schneiden oder auffüllen</translation>
    </message>
    <message>
        <source>Stretch, keeping the pitch</source>
        <translation>Dehnen, Tonhöhe bleibt</translation>
    </message>
    <message>
        <source>How the loop is fitted to the tempo</source>
        <translation>Wie die Schleife ans Tempo angepasst wird</translation>
    </message>
    <message>
        <source>Finding the file&apos;s tempo…</source>
        <translation>Das Tempo der Datei wird ermittelt…</translation>
    </message>
    <message>
        <source>&amp;Use this tempo</source>
        <translation>Dieses Tempo &amp;übernehmen</translation>
    </message>
    <message>
        <source>Fit the loop to the file&apos;s tempo</source>
        <translation>Die Schleife an das Tempo der Datei anpassen</translation>
    </message>
    <message>
        <source>Start on the first &amp;beat</source>
        <translation>Auf dem ersten &amp;Schlag beginnen</translation>
    </message>
    <message>
        <source>Start the loop on the file&apos;s first beat</source>
        <translation>Die Schleife auf dem ersten Schlag der Datei beginnen</translation>
    </message>
    <message>
        <source>How the tempo is found and what each fit does</source>
        <translation>Wie das Tempo ermittelt wird und was jede Anpassung tut</translation>
    </message>
    <message>
        <source>No steady beat was found in the file.</source>
        <translation>In der Datei wurde kein gleichmäßiger Schlag gefunden.</translation>
    </message>
    <message>
        <source>first beat at %1 s</source>
        <translation>erster Schlag bei %1 s</translation>
    </message>
    <message>
        <source>%1 BPM, %2 bar(s) of %3 beats</source>
        <translation>%1 BPM, %2 Takt(e) zu %3 Schlägen</translation>
    </message>
    <message>
        <source>Declared by the file: %1; %2.</source>
        <translation>Von der Datei angegeben: %1; %2.</translation>
    </message>
    <message>
        <source>Heard: %1; %2.</source>
        <translation>Gehört: %1; %2.</translation>
    </message>
    <message>
        <source>How the tempo is found: a tempo the file declares (a WAV file&apos;s acid chunk, as loop tools write it, or a loop tempo in its tags) is taken as it is. Otherwise the tempo is heard: the beats&apos; onsets are found and the beat grid that fits them best is chosen, half, double, 2/3 and 3/2 of a tempo being told apart by how well their grids fit and resolved toward 70 to 180 BPM. The suggestion gives the bars the loop holds (from its first beat when the loop starts there).

Fit to tempo makes the loop exactly the bars at the tempo. Cut or pad cuts the end off, or adds silence at the end: the sound keeps its speed. Stretch, keeping the pitch, plays the whole loop faster or slower to fill the bars exactly, its notes at the same pitch; a loop can be stretched to between half and twice its length. Either way the seam crossfade then joins the end to the start.</source>
        <translation>So wird das Tempo ermittelt: Ein Tempo, das die Datei angibt (der acid-Chunk einer WAV-Datei, wie ihn Loop-Programme schreiben, oder ein Loop-Tempo in ihren Tags), wird so übernommen. Sonst wird das Tempo gehört: Die Einsätze der Schläge werden gefunden und das Schlagraster gewählt, das am besten zu ihnen passt; das Halbe, Doppelte, 2/3 und 3/2 eines Tempos werden daran unterschieden, wie gut ihre Raster passen, und in Richtung 70 bis 180 BPM aufgelöst. Der Vorschlag nennt die Takte, die die Schleife enthält (ab ihrem ersten Schlag, wenn die Schleife dort beginnt).

An Tempo anpassen macht die Schleife genau so lang wie die Takte im Tempo. Schneiden oder auffüllen schneidet das Ende ab oder fügt am Ende Stille an: Der Klang behält seine Geschwindigkeit. Dehnen, Tonhöhe bleibt, spielt die ganze Schleife schneller oder langsamer, bis sie die Takte genau füllt, ihre Töne in derselben Tonhöhe; eine Schleife kann auf die Hälfte bis das Doppelte ihrer Länge gedehnt werden. In beiden Fällen verbindet danach die Überblendung an der Naht das Ende mit dem Anfang.</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
</context>
<context>
    <name>CLibraryArchive</name>
    <message>
        <source>Also named “%1” before two libraries were merged.</source>
        <translation>Vor dem Zusammenführen zweier Bibliotheken auch „%1“ genannt.</translation>
    </message>
    <message>
        <source>Notes before two libraries were merged: %1</source>
        <translation>Notizen vor dem Zusammenführen zweier Bibliotheken: %1</translation>
    </message>
    <message>
        <source>The archive %1 cannot be written (%2).</source>
        <translation>Das Archiv %1 kann nicht geschrieben werden (%2).</translation>
    </message>
    <message>
        <source>No archive was written; %1 is as it was.</source>
        <translation>Es wurde kein Archiv geschrieben; %1 ist unverändert.</translation>
    </message>
    <message>
        <source>The archive %1 cannot be opened (%2).</source>
        <translation>Das Archiv %1 kann nicht geöffnet werden (%2).</translation>
    </message>
    <message>
        <source>The songs could not be put into the song cache: %1</source>
        <translation>Die Songs konnten nicht im Song-Zwischenspeicher abgelegt werden: %1</translation>
    </message>
</context>
<context>
    <name>CLoopPlayer</name>
    <message>
        <source>The audio system &quot;%1&quot; is not available here.</source>
        <translation>Das Audiosystem „%1“ ist hier nicht verfügbar.</translation>
    </message>
    <message>
        <source>No audio output was found on %1: is its sound server running? Choose another preview output.</source>
        <translation>Unter %1 wurde keine Audioausgabe gefunden: Läuft sein Soundserver? Wählen Sie eine andere Ausgabe zum Vorhören.</translation>
    </message>
    <message>
        <source>The audio output &quot;%1&quot; was not found on %2: is it plugged in, and its sound server running? Choose another preview output.</source>
        <translation>Die Audioausgabe „%1“ wurde unter %2 nicht gefunden: Ist sie angeschlossen und läuft ihr Soundserver? Wählen Sie eine andere Ausgabe zum Vorhören.</translation>
    </message>
    <message>
        <source>The default audio output cannot be opened: %1</source>
        <translation>Die Standard-Audioausgabe kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>The audio output &quot;%1&quot; cannot be opened: %2</source>
        <translation>Die Audioausgabe „%1“ kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>The audio output cannot be opened: out of memory.</source>
        <translation>Die Audioausgabe kann nicht geöffnet werden: Nicht genug Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>The default audio output did not answer within %1 s: it may be busy, or its sound server hung.</source>
        <translation>Die Standard-Audioausgabe hat nicht innerhalb von %1 s geantwortet: Vielleicht ist sie belegt oder ihr Soundserver hängt.</translation>
    </message>
    <message>
        <source>The audio output &quot;%1&quot; did not answer within %2 s: it may be busy, or its sound server hung.</source>
        <translation>Die Audioausgabe „%1“ hat nicht innerhalb von %2 s geantwortet: Vielleicht ist sie belegt oder ihr Soundserver hängt.</translation>
    </message>
    <message>
        <source>This song cannot be played: it is empty or not a song.</source>
        <translation>Dieser Song kann nicht abgespielt werden: Er ist leer oder kein Song.</translation>
    </message>
    <message>
        <source>This song is too long to play: more than 20 minutes.</source>
        <translation>Dieser Song ist zu lang zum Abspielen: mehr als 20 Minuten.</translation>
    </message>
    <message>
        <source>The song cannot be played: the resampler failed.</source>
        <translation>Der Song kann nicht abgespielt werden: Die Abtastratenwandlung ist fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>CLooperSongData</name>
    <message>
        <source>Song %1 -- (%2  MB)</source>
        <translation>Song %1 -- (%2  MB)</translation>
    </message>
</context>
<context>
    <name>CLooperSongFile</name>
    <message>
        <source>Error:Block chain %1 greater than %2</source>
        <translation>Fehler: Blockkette %1 größer als %2</translation>
    </message>
</context>
<context>
    <name>CMinisign</name>
    <message>
        <source>the public key is empty</source>
        <translation>der öffentliche Schlüssel ist leer</translation>
    </message>
    <message>
        <source>the public key is larger than %1 bytes</source>
        <translation>der öffentliche Schlüssel ist größer als %1 Bytes</translation>
    </message>
    <message>
        <source>the public key file does not start with an untrusted comment</source>
        <translation>die Schlüsseldatei beginnt nicht mit einem nicht vertrauenswürdigen Kommentar</translation>
    </message>
    <message>
        <source>the public key is not one line of base64 holding %1 bytes</source>
        <translation>der öffentliche Schlüssel ist keine Base64-Zeile mit %1 Bytes</translation>
    </message>
    <message>
        <source>the public key is not an Ed25519 key</source>
        <translation>der öffentliche Schlüssel ist kein Ed25519-Schlüssel</translation>
    </message>
    <message>
        <source>the signature file is empty</source>
        <translation>die Signaturdatei ist leer</translation>
    </message>
    <message>
        <source>the signature file is larger than %1 bytes</source>
        <translation>die Signaturdatei ist größer als %1 Bytes</translation>
    </message>
    <message>
        <source>the signature file ends before its %1</source>
        <translation>die Signaturdatei endet vor ihrem Teil „%1“</translation>
    </message>
    <message>
        <source>the signature file has more than four lines</source>
        <translation>die Signaturdatei hat mehr als vier Zeilen</translation>
    </message>
    <message>
        <source>the signature file does not start with an untrusted comment</source>
        <translation>die Signaturdatei beginnt nicht mit einem nicht vertrauenswürdigen Kommentar</translation>
    </message>
    <message>
        <source>the third line of the signature file is not a trusted comment</source>
        <translation>die dritte Zeile der Signaturdatei ist kein vertrauenswürdiger Kommentar</translation>
    </message>
    <message>
        <source>a comment of the signature file is longer than %1 bytes</source>
        <translation>ein Kommentar der Signaturdatei ist länger als %1 Bytes</translation>
    </message>
    <message>
        <source>the signature line is not base64 holding %1 bytes</source>
        <translation>die Signaturzeile ist kein Base64 mit %1 Bytes</translation>
    </message>
    <message>
        <source>the signature uses an unknown algorithm</source>
        <translation>die Signatur verwendet ein unbekanntes Verfahren</translation>
    </message>
    <message>
        <source>the global signature is not base64 holding %1 bytes</source>
        <translation>die globale Signatur ist kein Base64 mit %1 Bytes</translation>
    </message>
    <message>
        <source>signed by key %1, not by key %2</source>
        <translation>mit Schlüssel %1 signiert, nicht mit Schlüssel %2</translation>
    </message>
    <message>
        <source>the signature library (libsodium) could not start</source>
        <translation>die Signaturbibliothek (libsodium) konnte nicht starten</translation>
    </message>
    <message>
        <source>the pack does not match its signature</source>
        <translation>das Paket passt nicht zu seiner Signatur</translation>
    </message>
    <message>
        <source>the trusted comment does not match its signature</source>
        <translation>der vertrauenswürdige Kommentar passt nicht zu seiner Signatur</translation>
    </message>
</context>
<context>
    <name>CMyHttp</name>
    <message>
        <source>The server answered HTTP %1%2 for %3</source>
        <translation>Der Server antwortete mit HTTP %1%2 für %3</translation>
    </message>
    <message>
        <source>No complete HTTP answer from %1</source>
        <translation>Keine vollständige HTTP-Antwort von %1</translation>
    </message>
    <message>
        <source>Reply larger than %1 bytes</source>
        <translation>Antwort größer als %1 Bytes</translation>
    </message>
    <message>
        <source>Download not finished within %1 s</source>
        <translation>Download nicht innerhalb von %1 s abgeschlossen</translation>
    </message>
    <message>
        <source>No data received in time</source>
        <translation>Keine Daten rechtzeitig empfangen</translation>
    </message>
</context>
<context>
    <name>CPackCheck</name>
    <message>
        <source>Data%1 layout cannot be read</source>
        <translation>Aufteilung von Data%1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Data%1 layout has no FLASH group</source>
        <translation>Aufteilung von Data%1 hat keine FLASH-Gruppe</translation>
    </message>
    <message>
        <source>Data%1 flash type %2 is not supported</source>
        <translation>Flash-Typ %2 von Data%1 wird nicht unterstützt</translation>
    </message>
    <message>
        <source>Data%1 image is empty</source>
        <translation>Abbild von Data%1 ist leer</translation>
    </message>
    <message>
        <source>Space not enough !</source>
        <translation>Nicht genug Speicherplatz!</translation>
    </message>
    <message>
        <source>Data%1 and Data%2 overlap in flash</source>
        <translation>Data%1 und Data%2 überlappen sich im Flash</translation>
    </message>
</context>
<context>
    <name>CPackFile</name>
    <message>
        <source>Open file failed</source>
        <translation>Öffnen der Datei fehlgeschlagen</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>Datei zu groß</translation>
    </message>
    <message>
        <source>File header checksum Error</source>
        <translation>Prüfsummenfehler im Dateikopf</translation>
    </message>
    <message>
        <source>Data%1 header checksum Error</source>
        <translation>Prüfsummenfehler im Kopf von Data%1</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Nicht genug Arbeitsspeicher</translation>
    </message>
    <message>
        <source>Data%1 %2 length error</source>
        <translation>Längenfehler in Data%1 (%2)</translation>
    </message>
    <message>
        <source>Data%1 config length error</source>
        <translation>Längenfehler in der Konfiguration von Data%1</translation>
    </message>
    <message>
        <source>Data%1 image length error</source>
        <translation>Längenfehler im Abbild von Data%1</translation>
    </message>
    <message>
        <source>decode bin file failed</source>
        <translation>Entpacken der Binärdatei fehlgeschlagen</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a plain file (a FIFO, a device or a folder)</source>
        <translation>„%1“ ist keine normale Datei (sondern ein FIFO, ein Gerät oder ein Ordner)</translation>
    </message>
</context>
<context>
    <name>CPackSignature</name>
    <message>
        <source>signed by key %1, product %2, version %3</source>
        <translation>signiert mit Schlüssel %1, Produkt %2, Version %3</translation>
    </message>
    <message>
        <source>not signed</source>
        <translation>nicht signiert</translation>
    </message>
    <message>
        <source>the trusted comment names %1 twice</source>
        <translation>der vertrauenswürdige Kommentar nennt %1 doppelt</translation>
    </message>
    <message>
        <source>the trusted comment names no %1 (product=&lt;id&gt; version=&lt;a.b.c&gt;)</source>
        <translation>der vertrauenswürdige Kommentar nennt kein %1 (product=&lt;id&gt; version=&lt;a.b.c&gt;)</translation>
    </message>
    <message>
        <source>the trusted comment&apos;s product is not a decimal number</source>
        <translation>das Produkt im vertrauenswürdigen Kommentar ist keine Dezimalzahl</translation>
    </message>
    <message>
        <source>the trusted comment&apos;s version is not a.b.c (each 0 to 255)</source>
        <translation>die Version im vertrauenswürdigen Kommentar hat nicht die Form a.b.c (je 0 bis 255)</translation>
    </message>
    <message>
        <source>it is signed by key %1, which is not a trusted key</source>
        <translation>es ist mit Schlüssel %1 signiert, der kein vertrauenswürdiger Schlüssel ist</translation>
    </message>
    <message>
        <source>the pack&apos;s header names product %1 but it is signed for product %2</source>
        <translation>der Kopf des Pakets nennt Produkt %1, signiert ist es aber für Produkt %2</translation>
    </message>
    <message>
        <source>the signature </source>
        <translation>die Signatur </translation>
    </message>
    <message>
        <source> is not a regular file</source>
        <translation> ist keine normale Datei</translation>
    </message>
    <message>
        <source>it is a legacy signature (Ed), and only prehashed signatures (ED) are accepted; sign the pack again with a current minisign or kestrova-packtool</source>
        <translation>es ist eine Signatur im alten Format (Ed), und nur vorab gehashte Signaturen (ED) werden angenommen; signieren Sie das Paket erneut mit einem aktuellen minisign oder mit kestrova-packtool</translation>
    </message>
    <message>
        <source>the signature file %1 cannot be read</source>
        <translation>die Signaturdatei %1 kann nicht gelesen werden</translation>
    </message>
</context>
<context>
    <name>CRestoreDialog</name>
    <message>
        <source>Pick the songs to write and the slot each goes into. Slots not picked keep their songs.</source>
        <translation>Wählen Sie die Songs, die geschrieben werden, und den Platz für jeden. Plätze, die nicht gewählt sind, behalten ihre Songs.</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Song</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>From slot</source>
        <translation>Von Platz</translation>
    </message>
    <message>
        <source>Into slot</source>
        <translation>Auf Platz</translation>
    </message>
    <message>
        <source>Write %1</source>
        <translation>%1 schreiben</translation>
    </message>
    <message>
        <source>Slot for %1</source>
        <translation>Platz für %1</translation>
    </message>
    <message>
        <source>No song is picked.</source>
        <translation>Kein Song ist gewählt.</translation>
    </message>
    <message>
        <source>Two songs cannot both go into slot %1.</source>
        <translation>Platz %1 kann nicht zwei Songs aufnehmen.</translation>
    </message>
</context>
<context>
    <name>CServerAddress</name>
    <message>
        <source>%1 Set UpdateServer in Config.ini to an https:// address (http:// is accepted only for localhost).</source>
        <translation>%1 Tragen Sie in Config.ini für UpdateServer eine https://-Adresse ein (http:// gilt nur für localhost).</translation>
    </message>
</context>
<context>
    <name>CSlotNames</name>
    <message>
        <source>Recorded on the pedal</source>
        <translation>Am Pedal aufgenommen</translation>
    </message>
    <message>
        <source>Slot %1 is empty: there is no song to name.</source>
        <translation>Platz %1 ist leer: Es gibt keinen Song zum Benennen.</translation>
    </message>
    <message>
        <source>A song name cannot be empty.</source>
        <translation>Ein Songname darf nicht leer sein.</translation>
    </message>
    <message>
        <source>Songs cannot be named now: </source>
        <translation>Songs können gerade nicht benannt werden: </translation>
    </message>
    <message>
        <source>The song in slot %1 cannot be told apart from others, so it cannot be named.</source>
        <translation>Der Song auf Platz %1 ist von anderen nicht zu unterscheiden und kann daher nicht benannt werden.</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Song %1 -- (Empty)</source>
        <translation>Song %1 -- (leer)</translation>
    </message>
    <message>
        <source>Song %1</source>
        <translation>Song %1</translation>
    </message>
</context>
<context>
    <name>CSlotOperations</name>
    <message>
        <source>The song to write back is no longer in the song cache.</source>
        <translation>Der Song, der zurückgeschrieben werden soll, ist nicht mehr im Song-Zwischenspeicher.</translation>
    </message>
    <message>
        <source>No slot is empty, and without the song library the songs cannot be swapped through the song cache.</source>
        <translation>Kein Platz ist frei, und ohne die Song-Bibliothek können die Songs nicht über den Song-Zwischenspeicher getauscht werden.</translation>
    </message>
    <message>
        <source>Slots %1 and %2 hold the same song after an interrupted move or swap. Keep the song in slot %1? (No keeps it in slot %2.) The other slot is emptied; the song itself is not touched.</source>
        <translation>Nach einem unterbrochenen Verschieben oder Tauschen enthalten die Plätze %1 und %2 denselben Song. Den Song auf Platz %1 behalten? („Nein“ behält ihn auf Platz %2.) Der andere Platz wird geleert; der Song selbst bleibt unberührt.</translation>
    </message>
    <message>
        <source>Interrupted move or swap</source>
        <translation>Unterbrochenes Verschieben oder Tauschen</translation>
    </message>
    <message>
        <source>The song in slot %1 cannot be kept whole in the song cache, so the songs were not swapped.</source>
        <translation>Der Song in Platz %1 kann nicht vollständig im Song-Zwischenspeicher gehalten werden; die Songs wurden nicht getauscht.</translation>
    </message>
    <message>
        <source>The song that was in slot %1 is no longer whole in the song cache; the interrupted swap was left as it is.</source>
        <translation>Der Song aus Platz %1 ist nicht mehr vollständig im Song-Zwischenspeicher; der unterbrochene Tausch wurde so gelassen, wie er ist.</translation>
    </message>
    <message>
        <source>The kept song is no longer whole in the song cache.</source>
        <translation>Der aufbewahrte Song ist nicht mehr vollständig im Song-Zwischenspeicher.</translation>
    </message>
    <message>
        <source>(unnamed, %1)</source>
        <translation>(ohne Namen, %1)</translation>
    </message>
    <message>
        <source>The song “%1”, last in slot %2, is on no slot now: an interrupted swap could not put it back because the pedal has changed since. It is kept in the song library.</source>
        <translation>Der Song „%1“, zuletzt in Platz %2, liegt jetzt in keinem Platz: Ein unterbrochener Tausch konnte ihn nicht zurückschreiben, weil sich das Pedal seitdem geändert hat. Er wird in der Song-Bibliothek aufbewahrt.</translation>
    </message>
</context>
<context>
    <name>CSongCache</name>
    <message>
        <source>The song (%1 MiB) is larger than the song cache&apos;s limit.</source>
        <translation>Der Song (%1 MiB) ist größer als die Grenze des Song-Zwischenspeichers.</translation>
    </message>
    <message>
        <source>The song cache&apos;s folder %1 cannot be created.</source>
        <translation>Der Ordner %1 des Song-Zwischenspeichers kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>The song cannot be kept in the song cache (%1).</source>
        <translation>Der Song kann nicht im Song-Zwischenspeicher abgelegt werden (%1).</translation>
    </message>
    <message>
        <source>The cached song %1 was damaged and has been removed.</source>
        <translation>Der zwischengespeicherte Song %1 war beschädigt und wurde entfernt.</translation>
    </message>
    <message>
        <source>The song %1 does not match its SHA-256; it was not kept.</source>
        <translation>Der Song %1 passt nicht zu seinem SHA-256; er wurde nicht abgelegt.</translation>
    </message>
</context>
<context>
    <name>CSongConvert</name>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>Not enough memory to convert the audio.</source>
        <translation>Nicht genug Arbeitsspeicher, um das Audio umzuwandeln.</translation>
    </message>
    <message>
        <source>The resampler failed: %1</source>
        <translation>Die Abtastratenwandlung ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>The resampler needs more of the loop than kept.</source>
        <translation>Die Abtastratenwandlung braucht mehr vom Loop als vorgehalten.</translation>
    </message>
    <message>
        <source>The resampler made no progress.</source>
        <translation>Die Abtastratenwandlung kommt nicht voran.</translation>
    </message>
    <message>
        <source>The audio could not be read to its end.</source>
        <translation>Das Audio konnte nicht bis zum Ende gelesen werden.</translation>
    </message>
    <message>
        <source>The conversion could not start its threads.</source>
        <translation>Die Umwandlung konnte ihre Threads nicht starten.</translation>
    </message>
    <message>
        <source>The audio cannot be converted to %1 channel(s) at %2 Hz.</source>
        <translation>Das Audio kann nicht in %1 Kanal/Kanäle mit %2 Hz umgewandelt werden.</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: it lasts %2, and a song slot of this pedal holds at most %3.</source>
        <translation>Die Datei „%1“ kann nicht importiert werden: Sie dauert %2, ein Song-Platz dieses Pedals fasst höchstens %3.</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: %2</source>
        <translation>Die Datei „%1“ kann nicht importiert werden: %2</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: it holds no audio.</source>
        <translation>Die Datei „%1“ kann nicht importiert werden: Sie enthält kein Audio.</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be opened.</source>
        <translation>Die Datei „%1“ kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The song is too long for a WAV file.</source>
        <translation>Der Song ist zu lang für eine WAV-Datei.</translation>
    </message>
    <message>
        <source>The WAV file could not be written completely.</source>
        <translation>Die WAV-Datei konnte nicht vollständig geschrieben werden.</translation>
    </message>
    <message>
        <source>The audio format cannot be converted: </source>
        <translation>Das Audioformat kann nicht umgewandelt werden: </translation>
    </message>
    <message>
        <source>a frame of %1 bytes does not match %2 channel(s) of %3 bits.</source>
        <translation>ein Frame von %1 Bytes passt nicht zu %2 Kanal/Kanälen mit %3 Bit.</translation>
    </message>
    <message>
        <source>format %1</source>
        <translation>Format %1</translation>
    </message>
    <message>
        <source>%1-bit %2 with %3 channel(s). Integer PCM of 8 to 32 bits, 32- or 64-bit float, the extensible header of either, and one without its sub-format up to 24 bits can be converted.</source>
        <translation>%1 Bit %2 mit %3 Kanal/Kanälen. Umwandeln lassen sich Ganzzahl-PCM mit 8 bis 32 Bit, Gleitkomma mit 32 oder 64 Bit, beide auch mit erweitertem Kopf, und ein erweiterter Kopf ohne Unterformat bis 24 Bit.</translation>
    </message>
    <message>
        <source>The audio cannot be converted: its sample rate of %1 Hz lies outside %2 Hz to %3 Hz.</source>
        <translation>Das Audio kann nicht umgewandelt werden: Seine Abtastrate von %1 Hz liegt außerhalb von %2 Hz bis %3 Hz.</translation>
    </message>
    <message>
        <source>The converted audio would be too large.</source>
        <translation>Das umgewandelte Audio wäre zu groß.</translation>
    </message>
</context>
<context>
    <name>CSongLibrary</name>
    <message>
        <source>Kestrova carries on without song names.</source>
        <translation>Kestrova arbeitet ohne Songnamen weiter.</translation>
    </message>
    <message>
        <source>The folder of the song library %1 cannot be created. %2</source>
        <translation>Der Ordner der Song-Bibliothek %1 kann nicht angelegt werden. %2</translation>
    </message>
    <message>
        <source>The song library %1 is not a file. %2</source>
        <translation>Die Song-Bibliothek %1 ist keine Datei. %2</translation>
    </message>
    <message>
        <source>The song library %1 cannot be written. %2</source>
        <translation>In die Song-Bibliothek %1 kann nicht geschrieben werden. %2</translation>
    </message>
    <message>
        <source>Qt&apos;s SQLite driver is missing, so the song library cannot be opened. %1</source>
        <translation>Der SQLite-Treiber von Qt fehlt, daher kann die Song-Bibliothek nicht geöffnet werden. %1</translation>
    </message>
    <message>
        <source>The song library %1 cannot be opened (%2). %3</source>
        <translation>Die Song-Bibliothek %1 kann nicht geöffnet werden (%2). %3</translation>
    </message>
    <message>
        <source>set up</source>
        <translation>eingerichtet werden</translation>
    </message>
    <message>
        <source>%1 is not a Kestrova song library. %2 The file is left as it is.</source>
        <translation>%1 ist keine Song-Bibliothek von Kestrova. %2 Die Datei bleibt unverändert.</translation>
    </message>
    <message>
        <source>The song library %1 was written by a newer Kestrova (library version %2; this Kestrova reads up to %3). %4 The file is left as it is.</source>
        <translation>Die Song-Bibliothek %1 stammt von einem neueren Kestrova (Bibliotheksversion %2; dieses Kestrova liest bis %3). %4 Die Datei bleibt unverändert.</translation>
    </message>
    <message>
        <source>The song library %1 is in use by another program. %2</source>
        <translation>Die Song-Bibliothek %1 wird von einem anderen Programm benutzt. %2</translation>
    </message>
    <message>
        <source>The song library %1 failed to %2 (%3). %4</source>
        <translation>In der Song-Bibliothek %1 konnte nicht %2 (%3). %4</translation>
    </message>
    <message>
        <source>Not a song&apos;s SHA-256: %1</source>
        <translation>Kein SHA-256 eines Songs: %1</translation>
    </message>
    <message>
        <source>A pedal needs a key of 1 to %1 characters.</source>
        <translation>Ein Pedal braucht einen Schlüssel aus 1 bis %1 Zeichen.</translation>
    </message>
    <message>
        <source>record a pedal</source>
        <translation>ein Pedal eingetragen werden</translation>
    </message>
    <message>
        <source>read a pedal</source>
        <translation>ein Pedal gelesen werden</translation>
    </message>
    <message>
        <source>The song&apos;s length or channels are out of range.</source>
        <translation>Länge oder Kanäle des Songs liegen außerhalb des zulässigen Bereichs.</translation>
    </message>
    <message>
        <source>A song name has at most %1 characters.</source>
        <translation>Ein Songname hat höchstens %1 Zeichen.</translation>
    </message>
    <message>
        <source>A tempo is from %1 to %2 BPM.</source>
        <translation>Ein Tempo liegt zwischen %1 und %2 BPM.</translation>
    </message>
    <message>
        <source>A song has at most %1 bars.</source>
        <translation>Ein Song hat höchstens %1 Takte.</translation>
    </message>
    <message>
        <source>The song&apos;s notes or source file name are too long.</source>
        <translation>Notizen oder Quelldateiname des Songs sind zu lang.</translation>
    </message>
    <message>
        <source>record a song</source>
        <translation>ein Song eingetragen werden</translation>
    </message>
    <message>
        <source>The slot or its fingerprint is out of range.</source>
        <translation>Der Platz oder sein Fingerabdruck liegt außerhalb des zulässigen Bereichs.</translation>
    </message>
    <message>
        <source>record a slot</source>
        <translation>ein Platz eingetragen werden</translation>
    </message>
    <message>
        <source>forget a slot</source>
        <translation>ein Platz vergessen werden</translation>
    </message>
    <message>
        <source>read a slot</source>
        <translation>ein Platz gelesen werden</translation>
    </message>
    <message>
        <source>read a song</source>
        <translation>ein Song gelesen werden</translation>
    </message>
    <message>
        <source>rename a song</source>
        <translation>ein Song umbenannt werden</translation>
    </message>
    <message>
        <source>The library holds no such song.</source>
        <translation>Die Bibliothek enthält diesen Song nicht.</translation>
    </message>
    <message>
        <source>set a tempo</source>
        <translation>ein Tempo gesetzt werden</translation>
    </message>
    <message>
        <source>Notes have at most %1 characters.</source>
        <translation>Notizen haben höchstens %1 Zeichen.</translation>
    </message>
    <message>
        <source>set notes</source>
        <translation>Notizen gesetzt werden</translation>
    </message>
    <message>
        <source>search the songs</source>
        <translation>nach Songs gesucht werden</translation>
    </message>
    <message>
        <source>identify a pedal</source>
        <translation>ein Pedal erkannt werden</translation>
    </message>
    <message>
        <source>list the pedals</source>
        <translation>die Pedale aufgelistet werden</translation>
    </message>
    <message>
        <source>A pedal name has at most %1 characters.</source>
        <translation>Ein Pedalname hat höchstens %1 Zeichen.</translation>
    </message>
    <message>
        <source>name a pedal</source>
        <translation>ein Pedal benannt werden</translation>
    </message>
    <message>
        <source>The slot operation to record is out of range.</source>
        <translation>Der einzutragende Platz-Vorgang liegt außerhalb des zulässigen Bereichs.</translation>
    </message>
    <message>
        <source>record a slot operation</source>
        <translation>ein Platz-Vorgang eingetragen werden</translation>
    </message>
    <message>
        <source>finish a slot operation</source>
        <translation>ein Platz-Vorgang abgeschlossen werden</translation>
    </message>
    <message>
        <source>read the slot operations</source>
        <translation>die Platz-Vorgänge gelesen werden</translation>
    </message>
    <message>
        <source>The song library %1 cannot be moved aside.</source>
        <translation>Die Song-Bibliothek %1 kann nicht beiseitegelegt werden.</translation>
    </message>
    <message>
        <source>The copy %1 cannot be put in place of the song library.</source>
        <translation>Die Kopie %1 kann nicht an die Stelle der Song-Bibliothek gesetzt werden.</translation>
    </message>
    <message>
        <source>Move the file away to start a new library.</source>
        <translation>Verschieben Sie die Datei, um eine neue Bibliothek zu beginnen.</translation>
    </message>
    <message>
        <source>Kestrova can go back to the copy of the library saved on %1.</source>
        <translation>Kestrova kann zur am %1 gespeicherten Kopie der Bibliothek zurückkehren.</translation>
    </message>
    <message>
        <source>The song library %1 is damaged (%2). %3 %4</source>
        <translation>Die Song-Bibliothek %1 ist beschädigt (%2). %3 %4</translation>
    </message>
    <message>
        <source>The song library %1 is damaged (its version is unreadable). %2 %3</source>
        <translation>Die Song-Bibliothek %1 ist beschädigt (ihre Version ist nicht lesbar). %2 %3</translation>
    </message>
    <message>
        <source>The song to keep is out of range.</source>
        <translation>Der aufzubewahrende Song liegt außerhalb des gültigen Bereichs.</translation>
    </message>
    <message>
        <source>keep a song</source>
        <translation>einen Song aufbewahren</translation>
    </message>
    <message>
        <source>let a song go</source>
        <translation>einen Song freigeben</translation>
    </message>
    <message>
        <source>read the kept songs</source>
        <translation>die aufbewahrten Songs lesen</translation>
    </message>
    <message>
        <source>merge songs</source>
        <translation>Songs zusammengeführt werden</translation>
    </message>
</context>
<context>
    <name>CSongShaper</name>
    <message>
        <source>%1 must lie between %2 and %3</source>
        <translation>%1 muss zwischen %2 und %3 liegen</translation>
    </message>
    <message>
        <source>The trim threshold</source>
        <translation>Die Schwelle zum Beschneiden</translation>
    </message>
    <message>
        <source>The peak level</source>
        <translation>Der Spitzenpegel</translation>
    </message>
    <message>
        <source>The loudness</source>
        <translation>Die Lautheit</translation>
    </message>
    <message>
        <source>Unknown gain mode %1.</source>
        <translation>Unbekannte Pegelart %1.</translation>
    </message>
    <message>
        <source>A fade</source>
        <translation>Eine Blende</translation>
    </message>
    <message>
        <source>The seam crossfade</source>
        <translation>Die Überblendung an der Schleifennaht</translation>
    </message>
    <message>
        <source>Unknown channel choice %1.</source>
        <translation>Unbekannte Kanalwahl %1.</translation>
    </message>
    <message>
        <source>The tempo</source>
        <translation>Das Tempo</translation>
    </message>
    <message>
        <source>The number of bars</source>
        <translation>Die Zahl der Takte</translation>
    </message>
    <message>
        <source>The beats per bar</source>
        <translation>Die Schläge pro Takt</translation>
    </message>
    <message>
        <source>Not enough memory to shape the audio.</source>
        <translation>Nicht genug Arbeitsspeicher, um das Audio zu bearbeiten.</translation>
    </message>
    <message>
        <source>The audio lies below the trim threshold of %1 dBFS throughout: nothing is left of it.</source>
        <translation>Das Audio liegt durchgehend unter der Schwelle von %1 dBFS: Es bleibt nichts davon übrig.</translation>
    </message>
    <message>
        <source>trimmed %1 s at the start and %2 s at the end</source>
        <translation>%1 s am Anfang und %2 s am Ende abgeschnitten</translation>
    </message>
    <message>
        <source>gain %1%2 dB</source>
        <translation>Pegel %1%2 dB</translation>
    </message>
    <message>
        <source> (held so the peak stays at %1 dBFS: %2 LUFS instead of %3)</source>
        <translation> (begrenzt, damit die Spitze bei %1 dBFS bleibt: %2 LUFS statt %3)</translation>
    </message>
    <message>
        <source>, %1 BPM in %2 bar(s)</source>
        <translation>, %1 BPM in %2 Takt(en)</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>Unknown fit mode %1.</source>
        <translation>Unbekannte Art der Anpassung %1.</translation>
    </message>
    <message>
        <source>The loop&apos;s start</source>
        <translation>Der Beginn der Schleife</translation>
    </message>
    <message>
        <source>The loop&apos;s start at %1 s lies beyond the end of the audio (%2 s).</source>
        <translation>Der Beginn der Schleife bei %1 s liegt hinter dem Ende des Audios (%2 s).</translation>
    </message>
    <message>
        <source>%1 bars at %2 BPM would stretch the loop to %3× its length; a stretch lies between %4× and %5×. Choose another number of bars, or fit by cutting.</source>
        <translation>%1 Takte bei %2 BPM würden die Schleife auf das %3-Fache ihrer Länge dehnen; eine Dehnung liegt zwischen dem %4- und dem %5-Fachen. Wählen Sie eine andere Zahl von Takten, oder passen Sie durch Schneiden an.</translation>
    </message>
    <message>
        <source>started %1 s into the file</source>
        <translation>beginnt %1 s nach dem Anfang der Datei</translation>
    </message>
    <message>
        <source>, stretched to %1×</source>
        <translation>, auf das %1-Fache gedehnt</translation>
    </message>
</context>
<context>
    <name>CTempoDetector</name>
    <message>
        <source>The file &apos;%1&apos; holds no audio: it has no tempo.</source>
        <translation>Die Datei &apos;%1&apos; enthält kein Audio: Sie hat kein Tempo.</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be opened.</source>
        <translation>Die Datei &apos;%1&apos; kann nicht geöffnet werden.</translation>
    </message>
</context>
<context>
    <name>CTimeLeft</name>
    <message>
        <source>about %1 h %2 min left</source>
        <translation>noch etwa %1 h %2 min</translation>
    </message>
    <message>
        <source>time left unknown</source>
        <translation>Restzeit unbekannt</translation>
    </message>
    <message>
        <source>%1 s left</source>
        <translation>noch %1 s</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>noch etwa %1 min</translation>
    </message>
    <message>
        <source>about %1 h left</source>
        <translation>noch etwa %1 h</translation>
    </message>
</context>
<context>
    <name>CTimeStretch</name>
    <message>
        <source>A stretch to %1× of the length is beyond the limits: a loop can become from %2× to %3× as long.</source>
        <translation>Eine Dehnung auf das %1-Fache der Länge liegt außerhalb der Grenzen: Eine Schleife kann das %2- bis %3-Fache so lang werden.</translation>
    </message>
    <message>
        <source>Not enough memory to stretch the audio.</source>
        <translation>Nicht genug Speicher, um das Audio zu dehnen.</translation>
    </message>
</context>
<context>
    <name>CWave</name>
    <message>
        <source>Wave file &apos;%1&apos; ends inside its header</source>
        <translation>WAV-Datei „%1“ endet mitten im Dateikopf</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; data segment is too large to load</source>
        <translation>Der Datenteil der WAV-Datei „%1“ ist zu groß zum Laden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; RIFF not found</source>
        <translation>WAV-Datei „%1“: RIFF nicht gefunden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; WAVEfmt not found</source>
        <translation>WAV-Datei „%1“: WAVEfmt nicht gefunden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; format chunk runs past the end of the file</source>
        <translation>WAV-Datei „%1“: Der Format-Chunk reicht über das Dateiende hinaus</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; data segment not found</source>
        <translation>WAV-Datei „%1“: Datenteil nicht gefunden</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; has a frame size (block align) of 0</source>
        <translation>WAV-Datei „%1“ hat eine Framegröße (Block Align) von 0</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be read to its end.</source>
        <translation>Die Datei „%1“ kann nicht bis zum Ende gelesen werden.</translation>
    </message>
</context>
<context>
    <name>CWaveResample</name>
    <message>
        <source>The linear converter makes 24-bit mono only.</source>
        <translation>Der lineare Wandler erzeugt nur 24 Bit Mono.</translation>
    </message>
    <message>
        <source>The audio cannot be converted from %1 Hz to %2 Hz.</source>
        <translation>Das Audio kann nicht von %1 Hz in %2 Hz umgewandelt werden.</translation>
    </message>
    <message>
        <source>The audio format cannot be converted: a frame of %1 bytes.</source>
        <translation>Das Audioformat kann nicht umgewandelt werden: ein Frame von %1 Bytes.</translation>
    </message>
    <message>
        <source>The converted audio would be too large.</source>
        <translation>Das umgewandelte Audio wäre zu groß.</translation>
    </message>
    <message>
        <source>Not enough memory to convert the audio.</source>
        <translation>Nicht genug Arbeitsspeicher, um das Audio umzuwandeln.</translation>
    </message>
</context>
<context>
    <name>ExportFormat</name>
    <message>
        <source>The %1 file could not be written: %2</source>
        <translation>Die %1-Datei konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>the converted samples could not be read back</source>
        <translation>die umgewandelten Samples ließen sich nicht zurücklesen</translation>
    </message>
    <message>
        <source>the disk may be full</source>
        <translation>vielleicht ist der Datenträger voll</translation>
    </message>
    <message>
        <source>No temporary file can be written in %1.</source>
        <translation>In %1 kann keine temporäre Datei geschrieben werden.</translation>
    </message>
</context>
<context>
    <name>KestrovaQT</name>
    <message>
        <source>Message</source>
        <translation>Meldung</translation>
    </message>
    <message>
        <source>Please replug the USB cable to enter update mode!</source>
        <translation>Bitte stecken Sie das USB-Kabel neu ein, um in den Update-Modus zu wechseln!</translation>
    </message>
    <message>
        <source>You should enter update mode first! For how to enter update mode, please refer to the manual</source>
        <translation>Bitte wechseln Sie zuerst in den Update-Modus! Wie das geht, steht in der Bedienungsanleitung.</translation>
    </message>
    <message>
        <source>%1 - (No device connected !)</source>
        <translation>%1 - (Kein Gerät angeschlossen!)</translation>
    </message>
    <message>
        <source>%1 - (Please enter update mode !)</source>
        <translation>%1 - (Bitte in den Update-Modus wechseln!)</translation>
    </message>
    <message>
        <source>%1 - (Unknown device connected !)</source>
        <translation>%1 - (Unbekanntes Gerät angeschlossen!)</translation>
    </message>
    <message>
        <source>%1 - (Connected - %2, Ver=V%3)</source>
        <translation>%1 - (Verbunden - %2, Version V%3)</translation>
    </message>
    <message>
        <source>Unknown Device</source>
        <translation>Unbekanntes Gerät</translation>
    </message>
    <message>
        <source>Pedal: %1 (%2)</source>
        <translation>Pedal: %1 (%2)</translation>
    </message>
    <message>
        <source>MIDI ports: input %1, output %2</source>
        <translation>MIDI-Ports: Eingang %1, Ausgang %2</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Stop the download; the pedal is not changed (Esc)</source>
        <translation>Download abbrechen; das Pedal bleibt unverändert (Esc)</translation>
    </message>
    <message>
        <source>Open firmware file</source>
        <translation>Firmware-Datei öffnen</translation>
    </message>
    <message>
        <source>DAT Files(*.dat)</source>
        <translation>DAT-Dateien (*.dat)</translation>
    </message>
    <message>
        <source>No update file selected !</source>
        <translation>Keine Update-Datei ausgewählt!</translation>
    </message>
    <message>
        <source>Cancelled: the pedal was not changed.</source>
        <translation>Abgebrochen: Das Pedal wurde nicht verändert.</translation>
    </message>
    <message>
        <source>Open web firmware info failed !</source>
        <translation>Abrufen der Firmware-Liste aus dem Netz fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>The language of the window; it changes at the next start</source>
        <translation>Die Sprache des Fensters; sie wechselt beim nächsten Start</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Systemsprache</translation>
    </message>
    <message>
        <source>The new language is used when Kestrova starts again.</source>
        <translation>Die neue Sprache gilt ab dem nächsten Start von Kestrova.</translation>
    </message>
    <message>
        <source>Open wav file</source>
        <translation>WAV-Datei öffnen</translation>
    </message>
    <message>
        <source>Audio Files(*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;All Files(*)</source>
        <translation>Audiodateien (*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Open file &apos;%1&apos; failed, it may be occupied by other process</source>
        <translation>Die Datei „%1“ lässt sich nicht öffnen; vielleicht benutzt sie ein anderes Programm</translation>
    </message>
    <message>
        <source>Load song info failed !</source>
        <translation>Laden der Song-Informationen fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Song %1 -- (Empty)</source>
        <translation>Song %1 -- (leer)</translation>
    </message>
    <message>
        <source>Not enough memory to read the song.</source>
        <translation>Nicht genug Arbeitsspeicher, um den Song zu lesen.</translation>
    </message>
    <message>
        <source>Cancelled: no file was written.</source>
        <translation>Abgebrochen: Es wurde keine Datei geschrieben.</translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed, the disk may be full</source>
        <translation>Schreiben der Datei „%1“ fehlgeschlagen; vielleicht ist der Datenträger voll</translation>
    </message>
    <message>
        <source>Overwrite warning</source>
        <translation>Überschreiben bestätigen</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already exist, continue to overwrite the song?</source>
        <translation>„%1“ ist schon belegt. Den Song trotzdem überschreiben?</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; holds no audio, nothing was imported</source>
        <translation>Die WAV-Datei „%1“ enthält kein Audio; es wurde nichts importiert</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Continue to delete song &apos;%1&apos; ?</source>
        <translation>Song „%1“ wirklich löschen?</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Name of the song in slot %1:</source>
        <translation>Name des Songs auf Platz %1:</translation>
    </message>
    <message>
        <source>Stop the transfer before the next flash page (Esc)</source>
        <translation>Übertragung vor der nächsten Flash-Seite abbrechen (Esc)</translation>
    </message>
    <message>
        <source>Cancelled. Load song info failed !</source>
        <translation>Abgebrochen. Laden der Song-Informationen fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Cancelled: slot %1 keeps its old song.</source>
        <translation>Abgebrochen: Platz %1 behält seinen alten Song.</translation>
    </message>
    <message>
        <source>Cancelled: slot %1 is empty.</source>
        <translation>Abgebrochen: Platz %1 ist leer.</translation>
    </message>
    <message>
        <source>Cancelled: slot %1 holds a song.</source>
        <translation>Abgebrochen: Platz %1 enthält einen Song.</translation>
    </message>
    <message>
        <source>Export all songs…</source>
        <translation>Alle Songs exportieren …</translation>
    </message>
    <message>
        <source>Import into slots…</source>
        <translation>In Plätze importieren …</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Umbenennen …</translation>
    </message>
    <message>
        <source>Export all songs</source>
        <translation>Alle Songs exportieren</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already holds a back-up, continue to replace it?</source>
        <translation>„%1“ enthält schon eine Sicherung. Ersetzen?</translation>
    </message>
    <message>
        <source>Successful !</source>
        <translation>Erfolgreich!</translation>
    </message>
    <message>
        <source>Cancelled: the back-up in the folder is as it was.</source>
        <translation>Abgebrochen: Die Sicherung im Ordner ist unverändert.</translation>
    </message>
    <message>
        <source>Cancelled: no back-up was made; the files written were removed.</source>
        <translation>Abgebrochen: Es wurde keine Sicherung erstellt; die geschriebenen Dateien wurden entfernt.</translation>
    </message>
    <message>
        <source>Import into slots</source>
        <translation>In Plätze importieren</translation>
    </message>
    <message>
        <source>Audio Files(*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;Song back-up(manifest.json);;All Files(*)</source>
        <translation>Audiodateien (*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;Song-Sicherung (manifest.json);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Only %1 of the %2 files fit from slot %3 on; the others are not imported.</source>
        <translation>Ab Platz %3 passen nur %1 der %2 Dateien; die übrigen werden nicht importiert.</translation>
    </message>
    <message>
        <source> Imported before the stop: slot(s) %1.</source>
        <translation> Vor dem Abbruch importiert: Platz/Plätze %1.</translation>
    </message>
    <message>
        <source>Restore %1 song(s) from &apos;%2&apos; over the songs in slot(s) %3?</source>
        <translation>%1 Song(s) aus „%2“ über die Songs auf Platz/Plätzen %3 wiederherstellen?</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source> Restored before the stop: slot(s) %1.</source>
        <translation> Vor dem Abbruch wiederhergestellt: Platz/Plätze %1.</translation>
    </message>
    <message>
        <source>%1 Shortcut: %2.</source>
        <translation>%1 Tastenkürzel: %2.</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>Songs on the pedal, or its firmware update.</source>
        <translation>Die Songs auf dem Pedal oder sein Firmware-Update.</translation>
    </message>
    <message>
        <source>Song Edit</source>
        <translation>Songs bearbeiten</translation>
    </message>
    <message>
        <source>The pedal&apos;s song slots and what can be done with them.</source>
        <translation>Die Song-Plätze des Pedals und was sich mit ihnen tun lässt.</translation>
    </message>
    <message>
        <source>Song List</source>
        <translation>Songliste</translation>
    </message>
    <message>
        <source>Song list</source>
        <translation>Songliste</translation>
    </message>
    <message>
        <source>One line per slot of the pedal. F2 renames the selected song; the menu key opens the list&apos;s menu.</source>
        <translation>Eine Zeile pro Platz des Pedals. F2 benennt den gewählten Song um; die Menütaste öffnet das Menü der Liste.</translation>
    </message>
    <message>
        <source>Pedal</source>
        <translation>Pedal</translation>
    </message>
    <message>
        <source>The pedal the window works on.</source>
        <translation>Das Pedal, mit dem das Fenster arbeitet.</translation>
    </message>
    <message>
        <source>Edit Song</source>
        <translation>Song bearbeiten</translation>
    </message>
    <message>
        <source>Commands for the selected slot.</source>
        <translation>Befehle für den gewählten Platz.</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Export the selected song as a WAV file.</source>
        <translation>Den gewählten Song als WAV-Datei exportieren.</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>Import an audio file into the selected slot.</source>
        <translation>Eine Audiodatei in den gewählten Platz importieren.</translation>
    </message>
    <message>
        <source>Delete the selected song from the pedal.</source>
        <translation>Den gewählten Song vom Pedal löschen.</translation>
    </message>
    <message>
        <source>Stop the transfer before the next flash page. Shortcut: Esc.</source>
        <translation>Die Übertragung vor der nächsten Flash-Seite abbrechen. Tastenkürzel: Esc.</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>Update the pedal&apos;s firmware from a file or from the server&apos;s list.</source>
        <translation>Die Firmware des Pedals aus einer Datei oder aus der Liste des Servers aktualisieren.</translation>
    </message>
    <message>
        <source>Firmware File</source>
        <translation>Firmware-Datei</translation>
    </message>
    <message>
        <source>Where the new firmware comes from.</source>
        <translation>Woher die neue Firmware kommt.</translation>
    </message>
    <message>
        <source>Firmware list</source>
        <translation>Web-Liste</translation>
    </message>
    <message>
        <source>Firmware versions offered by the update server.</source>
        <translation>Die Firmware-Versionen, die der Update-Server anbietet.</translation>
    </message>
    <message>
        <source>Select local file for updating</source>
        <translation>Lokale Datei nutzen</translation>
    </message>
    <message>
        <source>Update from a firmware file on this computer instead of the list.</source>
        <translation>Aus einer Firmware-Datei auf diesem Computer aktualisieren statt aus der Liste.</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Firmware file path</source>
        <translation>Pfad der Firmware-Datei</translation>
    </message>
    <message>
        <source>The firmware pack file to install.</source>
        <translation>Die Firmware-Paketdatei, die installiert wird.</translation>
    </message>
    <message>
        <source>Choose a firmware pack file.</source>
        <translation>Eine Firmware-Paketdatei auswählen.</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Install the chosen firmware on the pedal.</source>
        <translation>Die gewählte Firmware auf dem Pedal installieren.</translation>
    </message>
    <message>
        <source>Cancel download</source>
        <translation>Download abbrechen</translation>
    </message>
    <message>
        <source>Stop the firmware download; the pedal is not changed. Shortcut: Esc.</source>
        <translation>Den Firmware-Download abbrechen; das Pedal bleibt unverändert. Tastenkürzel: Esc.</translation>
    </message>
    <message>
        <source>Back up all songs first</source>
        <translation>Zuerst alle Songs sichern</translation>
    </message>
    <message>
        <source>Before the firmware is erased, every song is backed up into a folder you choose.</source>
        <translation>Bevor die Firmware gelöscht wird, werden alle Songs in einen Ordner Ihrer Wahl gesichert.</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>How much of the current operation is done.</source>
        <translation>Wie viel vom laufenden Vorgang erledigt ist.</translation>
    </message>
    <message>
        <source>Time left</source>
        <translation>Restzeit</translation>
    </message>
    <message>
        <source>About how long the transfer still needs.</source>
        <translation>Wie lange die Übertragung noch etwa dauert.</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorhören</translation>
    </message>
    <message>
        <source>Restore songs from a back-up…</source>
        <translation>Songs aus einer Sicherung wiederherstellen …</translation>
    </message>
    <message>
        <source>Songs from the library…</source>
        <translation>Songs aus der Bibliothek …</translation>
    </message>
    <message>
        <source>Restore songs from a back-up</source>
        <translation>Songs aus einer Sicherung wiederherstellen</translation>
    </message>
    <message>
        <source>The back-up holds no songs.</source>
        <translation>Die Sicherung enthält keine Songs.</translation>
    </message>
    <message>
        <source>The song library keeps no songs for this pedal yet: songs are kept once they were exported, backed up or imported.</source>
        <translation>Die Song-Bibliothek hat noch keine Songs für dieses Pedal: Songs werden aufbewahrt, sobald sie exportiert, gesichert oder importiert wurden.</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Songs from the library</source>
        <translation>Songs aus der Bibliothek</translation>
    </message>
    <message>
        <source>The song &apos;%1&apos; is no longer in the song cache: nothing was written.</source>
        <translation>Der Song „%1“ ist nicht mehr im Song-Zwischenspeicher: Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>the song library</source>
        <translation>der Song-Bibliothek</translation>
    </message>
    <message>
        <source>Every song is backed up into a folder of your choice before the firmware is erased; the update begins only once the back-up is complete</source>
        <translation>Bevor die Firmware gelöscht wird, werden alle Songs in einen Ordner Ihrer Wahl gesichert; das Update beginnt erst, wenn die Sicherung vollständig ist</translation>
    </message>
    <message>
        <source>Back up all songs before the update</source>
        <translation>Alle Songs vor dem Update sichern</translation>
    </message>
    <message>
        <source>The firmware was not updated; the pedal is unchanged.</source>
        <translation>Die Firmware wurde nicht aktualisiert; das Pedal ist unverändert.</translation>
    </message>
    <message>
        <source>Back-up cancelled: the back-up in the folder is as it was.</source>
        <translation>Sicherung abgebrochen: Die Sicherung im Ordner ist unverändert.</translation>
    </message>
    <message>
        <source>Back-up cancelled: the files written were removed.</source>
        <translation>Sicherung abgebrochen: Die geschriebenen Dateien wurden entfernt.</translation>
    </message>
    <message>
        <source>The back-up failed: %1</source>
        <translation>Die Sicherung ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Default output</source>
        <translation>Standardausgabe</translation>
    </message>
    <message>
        <source>%1: default output</source>
        <translation>%1: Standardausgabe</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Preview output (Space plays the selected song)</source>
        <translation>Ausgabe zum Vorhören (Leertaste)</translation>
    </message>
    <message>
        <source>Where Space on the song list plays the selected song</source>
        <translation>Wo die Leertaste in der Songliste den gewählten Song abspielt</translation>
    </message>
    <message>
        <source>Preview output</source>
        <translation>Ausgabe zum Vorhören</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds no audio to play.</source>
        <translation>„%1“ enthält kein Audio zum Abspielen.</translation>
    </message>
    <message>
        <source>The preview stopped: the audio output went away.</source>
        <translation>Das Vorhören wurde beendet: Die Audioausgabe ist nicht mehr da.</translation>
    </message>
    <message>
        <source>Copy to</source>
        <translation>Kopieren nach</translation>
    </message>
    <message>
        <source>Move to</source>
        <translation>Verschieben nach</translation>
    </message>
    <message>
        <source>Swap with</source>
        <translation>Tauschen mit</translation>
    </message>
    <message>
        <source>The interrupted move or swap could not be settled; the slots are shown as they are.</source>
        <translation>Das unterbrochene Verschieben oder Tauschen konnte nicht geklärt werden; die Plätze werden so gezeigt, wie sie sind.</translation>
    </message>
    <message>
        <source>No slot is empty: free one to write the song back.</source>
        <translation>Kein Platz ist leer: Geben Sie einen frei, um den Song zurückzuschreiben.</translation>
    </message>
    <message>
        <source>Kept song</source>
        <translation>Aufbewahrter Song</translation>
    </message>
    <message>
        <source>Write it to slot %1, which is empty?</source>
        <translation>In den leeren Platz %1 schreiben?</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>no named songs</source>
        <translation>keinen benannten Songs</translation>
    </message>
    <message>
        <source>Which pedal is this?</source>
        <translation>Welches Pedal ist das?</translation>
    </message>
    <message>
        <source>Kestrova cannot tell from its songs which of your pedals this is. Is it the pedal%1 last seen on %2, with %3?

No keeps its songs&apos; names apart, as a new pedal.</source>
        <translation>Kestrova kann an den Songs nicht erkennen, welches Ihrer Pedale das ist. Ist es das Pedal%1, zuletzt gesehen am %2, mit %3?

Nein hält die Namen seiner Songs getrennt, als neues Pedal.</translation>
    </message>
    <message>
        <source>Song library</source>
        <translation>Song-Bibliothek</translation>
    </message>
    <message>
        <source>Go back to that copy now?</source>
        <translation>Jetzt zu dieser Kopie zurückkehren?</translation>
    </message>
    <message>
        <source>Unchanged songs taken from the song cache: %1, each proven by the pedal&apos;s own sums over every block of its slot.</source>
        <translation>Unveränderte Songs aus dem Song-Zwischenspeicher: %1, jeder bestätigt durch die eigenen Prüfsummen des Pedals über jeden Block seines Platzes.</translation>
    </message>
    <message>
        <source>Export the song</source>
        <translation>Song exportieren</translation>
    </message>
    <message>
        <source>WAV files (*.wav);;FLAC files (*.flac);;AIFF files (*.aif *.aiff)</source>
        <translation>WAV-Dateien (*.wav);;FLAC-Dateien (*.flac);;AIFF-Dateien (*.aif *.aiff)</translation>
    </message>
</context>
<context>
    <name>KestrovaQTClass</name>
    <message>
        <source>KestrovaQT</source>
        <translation>Kestrova</translation>
    </message>
    <message>
        <source>Song List</source>
        <translation>Songliste</translation>
    </message>
    <message>
        <source>Edit Song</source>
        <translation>Song bearbeiten</translation>
    </message>
    <message>
        <source>Export the selected song as a wav file</source>
        <translation>Den gewählten Song als WAV-Datei exportieren</translation>
    </message>
    <message>
        <source> Export      </source>
        <translation> Exportieren </translation>
    </message>
    <message>
        <source>Import a wav file to the selected song</source>
        <translation>Eine WAV-Datei in den gewählten Song importieren</translation>
    </message>
    <message>
        <source> Import      </source>
        <translation> Importieren </translation>
    </message>
    <message>
        <source>Delte the selected song</source>
        <translation>Den gewählten Song löschen</translation>
    </message>
    <message>
        <source> Delete      </source>
        <translation> Löschen     </translation>
    </message>
    <message>
        <source>Song Edit</source>
        <translation>Songs bearbeiten</translation>
    </message>
    <message>
        <source>Firmware File</source>
        <translation>Firmware-Datei</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Open a firmware file</source>
        <translation>Eine Firmware-Datei öffnen</translation>
    </message>
    <message>
        <source>Select local file for updating</source>
        <translation>Lokale Datei nutzen</translation>
    </message>
    <message>
        <source>Firmware list</source>
        <translation>Web-Liste</translation>
    </message>
    <message>
        <source>  Update     </source>
        <translation>  Update     </translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>Firmware-Update</translation>
    </message>
</context>
<context>
    <name>LibraryArchive</name>
    <message>
        <source>The archive is damaged or cut short (%1); nothing was changed.</source>
        <translation>Das Archiv ist beschädigt oder unvollständig (%1); es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The archive could not be written completely; the disk may be full.</source>
        <translation>Das Archiv konnte nicht vollständig geschrieben werden; vielleicht ist der Datenträger voll.</translation>
    </message>
    <message>
        <source>The cached song %1 could not be read whole.</source>
        <translation>Der zwischengespeicherte Song %1 ließ sich nicht vollständig lesen.</translation>
    </message>
    <message>
        <source>The cached song %1 is damaged.</source>
        <translation>Der zwischengespeicherte Song %1 ist beschädigt.</translation>
    </message>
    <message>
        <source>This is not a Kestrova library archive.</source>
        <translation>Dies ist kein Bibliotheksarchiv von Kestrova.</translation>
    </message>
    <message>
        <source>The archive was written by a newer Kestrova (archive format %1, library version %2; this Kestrova reads up to format %3, library version %4). Nothing was changed.</source>
        <translation>Das Archiv stammt von einem neueren Kestrova (Archivformat %1, Bibliotheksversion %2; dieses Kestrova liest bis Format %3, Bibliotheksversion %4). Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>its header</source>
        <translation>sein Kopf</translation>
    </message>
    <message>
        <source>it ends before its last record</source>
        <translation>es endet vor seinem letzten Eintrag</translation>
    </message>
    <message>
        <source>its last record</source>
        <translation>sein letzter Eintrag</translation>
    </message>
    <message>
        <source>its check sum does not match</source>
        <translation>seine Prüfsumme stimmt nicht</translation>
    </message>
    <message>
        <source>bytes follow its last record</source>
        <translation>nach seinem letzten Eintrag folgen weitere Bytes</translation>
    </message>
    <message>
        <source>a record of an unknown kind</source>
        <translation>ein Eintrag unbekannter Art</translation>
    </message>
    <message>
        <source>a record of a length out of bounds</source>
        <translation>ein Eintrag mit unzulässiger Länge</translation>
    </message>
    <message>
        <source>more songs than a library holds</source>
        <translation>mehr Songs, als eine Bibliothek fasst</translation>
    </message>
    <message>
        <source>a song&apos;s record</source>
        <translation>der Eintrag eines Songs</translation>
    </message>
    <message>
        <source>a song given twice</source>
        <translation>ein doppelt enthaltener Song</translation>
    </message>
    <message>
        <source>a record of a song not listed before it</source>
        <translation>ein Eintrag zu einem Song, der vorher nicht aufgeführt ist</translation>
    </message>
    <message>
        <source>a song&apos;s outline</source>
        <translation>die Wellenform eines Songs</translation>
    </message>
    <message>
        <source>a song&apos;s audio does not match its SHA-256</source>
        <translation>das Audio eines Songs passt nicht zu seinem SHA-256</translation>
    </message>
</context>
<context>
    <name>LooperResult</name>
    <message>
        <source>Failed !</source>
        <translation>Fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Successful !</source>
        <translation>Erfolgreich!</translation>
    </message>
    <message>
        <source>Device not open !</source>
        <translation>Gerät nicht geöffnet!</translation>
    </message>
    <message>
        <source>Device not support !</source>
        <translation>Gerät wird nicht unterstützt!</translation>
    </message>
    <message>
        <source>Read data failed!</source>
        <translation>Lesen der Daten fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Write data failed!</source>
        <translation>Schreiben der Daten fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Checksum error!</source>
        <translation>Prüfsummenfehler!</translation>
    </message>
    <message>
        <source>Space not enough!</source>
        <translation>Nicht genug Speicherplatz!</translation>
    </message>
    <message>
        <source>File too large!</source>
        <translation>Datei zu groß!</translation>
    </message>
    <message>
        <source>FLASH erase failed!</source>
        <translation>Löschen des FLASH fehlgeschlagen!</translation>
    </message>
    <message>
        <source>File info erase failed!</source>
        <translation>Löschen der Dateiinformationen fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Write wav flag failed!</source>
        <translation>Schreiben der WAV-Markierung fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Nothing was written: the song list could not be read completely from the pedal, so a new song could overwrite one that was not read. Replug the pedal to read the song list again.</source>
        <translation>Es wurde nichts geschrieben: Die Songliste konnte nicht vollständig vom Pedal gelesen werden, daher könnte ein neuer Song einen nicht gelesenen überschreiben. Stecken Sie das Pedal neu ein, um die Songliste erneut zu lesen.</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>The target slot holds a song; nothing was changed.</source>
        <translation>Der Zielplatz enthält einen Song; es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The source slot holds no song.</source>
        <translation>Der Quellplatz enthält keinen Song.</translation>
    </message>
    <message>
        <source>A swap needs one empty slot on the pedal; there is none.</source>
        <translation>Ein Tausch braucht einen freien Platz auf dem Pedal; es gibt keinen.</translation>
    </message>
    <message>
        <source>The slots changed on the pedal since the operation began; nothing was changed. Check which slot keeps the song.</source>
        <translation>Die Plätze auf dem Pedal haben sich seit Beginn des Vorgangs geändert; es wurde nichts geändert. Prüfen Sie, welcher Platz den Song behält.</translation>
    </message>
    <message>
        <source>Two slots hold the same song after an interrupted move or swap; settle which slot keeps it first.</source>
        <translation>Nach einem unterbrochenen Verschieben oder Tauschen enthalten zwei Plätze denselben Song; legen Sie zuerst fest, welcher Platz ihn behält.</translation>
    </message>
</context>
<context>
    <name>PedalReplies</name>
    <message>
        <source>Data length error</source>
        <translation>Fehler in der Datenlänge</translation>
    </message>
    <message>
        <source>Cmd type error</source>
        <translation>Fehler im Befehlstyp</translation>
    </message>
    <message>
        <source>Data length error,need %1 bytes,got %2 bytes</source>
        <translation>Fehler in der Datenlänge: %1 Bytes erwartet, %2 Bytes erhalten</translation>
    </message>
</context>
<context>
    <name>SongBackup</name>
    <message>
        <source>not a WAV file</source>
        <translation>keine WAV-Datei</translation>
    </message>
    <message>
        <source>a chunk runs past the end of the file</source>
        <translation>ein Chunk reicht über das Dateiende hinaus</translation>
    </message>
    <message>
        <source>not in the pedal&apos;s own format</source>
        <translation>nicht im Format des Pedals</translation>
    </message>
    <message>
        <source>no audio data</source>
        <translation>keine Audiodaten</translation>
    </message>
    <message>
        <source>no format record</source>
        <translation>ohne Formatangabe</translation>
    </message>
    <message>
        <source>the manifest is not valid JSON</source>
        <translation>das Manifest ist kein gültiges JSON</translation>
    </message>
    <message>
        <source>the manifest is not a song back-up of this program</source>
        <translation>das Manifest ist keine Song-Sicherung dieses Programms</translation>
    </message>
    <message>
        <source>the manifest gives no model_id</source>
        <translation>das Manifest nennt keine model_id</translation>
    </message>
    <message>
        <source>the manifest&apos;s model_id is not a number</source>
        <translation>die model_id des Manifests ist keine Zahl</translation>
    </message>
    <message>
        <source>the manifest&apos;s model_id is not a whole number from 0 to 4294967295</source>
        <translation>die model_id des Manifests ist keine ganze Zahl von 0 bis 4294967295</translation>
    </message>
    <message>
        <source>the manifest names no pedal model with songs</source>
        <translation>das Manifest nennt kein Pedalmodell mit Songs</translation>
    </message>
    <message>
        <source>the manifest lists more songs than the pedal has taken</source>
        <translation>das Manifest führt mehr Songs auf, als das Pedal fasst</translation>
    </message>
    <message>
        <source>the manifest names slot %1 wrongly</source>
        <translation>das Manifest nennt Platz %1 falsch</translation>
    </message>
    <message>
        <source>the manifest gives slot %1 a length no song can have</source>
        <translation>das Manifest gibt Platz %1 eine Länge, die kein Song haben kann</translation>
    </message>
    <message>
        <source>the manifest gives slot %1 a bad file name</source>
        <translation>das Manifest gibt Platz %1 einen ungültigen Dateinamen</translation>
    </message>
    <message>
        <source>the manifest gives slot %1 no SHA-256</source>
        <translation>das Manifest gibt Platz %1 keinen SHA-256</translation>
    </message>
    <message>
        <source>Load song info failed !</source>
        <translation>Laden der Song-Informationen fehlgeschlagen!</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds &apos;%2&apos;, which is not part of a back-up; the back-up there was left as it was. Choose another folder.</source>
        <translation>„%1“ enthält „%2“, das nicht zu einer Sicherung gehört; die Sicherung dort bleibt unverändert. Wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Cannot create a folder beside &apos;%1&apos;</source>
        <translation>Neben „%1“ kann kein Ordner angelegt werden</translation>
    </message>
    <message>
        <source>Cannot create the folder &apos;%1&apos;</source>
        <translation>Der Ordner „%1“ kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed, the disk may be full</source>
        <translation>Schreiben der Datei „%1“ fehlgeschlagen; vielleicht ist der Datenträger voll</translation>
    </message>
    <message>
        <source>The new back-up could not take the place of the one in &apos;%1&apos;, which was left as it was</source>
        <translation>Die neue Sicherung konnte die in „%1“ nicht ersetzen; diese bleibt unverändert</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds no song back-up (no %2)</source>
        <translation>„%1“ enthält keine Song-Sicherung (kein %2)</translation>
    </message>
    <message>
        <source>The back-up&apos;s manifest is too large to be one</source>
        <translation>Das Manifest der Sicherung ist zu groß, um eines zu sein</translation>
    </message>
    <message>
        <source>The back-up cannot be used: &apos;%1&apos; %2</source>
        <translation>Die Sicherung ist nicht verwendbar: „%1“ %2</translation>
    </message>
    <message>
        <source>The back-up cannot be used: </source>
        <translation>Die Sicherung ist nicht verwendbar: </translation>
    </message>
    <message>
        <source>The back-up was made from a %1; the connected pedal is a %2. Nothing was written.</source>
        <translation>Die Sicherung stammt von einem %1; angeschlossen ist ein %2. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>pedal of an unknown model</source>
        <translation>Pedal unbekannten Modells</translation>
    </message>
    <message>
        <source>The back-up cannot be used: its sample format is not the pedal&apos;s</source>
        <translation>Die Sicherung ist nicht verwendbar: Ihr Sample-Format ist nicht das des Pedals</translation>
    </message>
    <message>
        <source>The back-up cannot be used: &apos;%1&apos; is %2</source>
        <translation>Die Sicherung ist nicht verwendbar: „%1“ ist %2</translation>
    </message>
    <message>
        <source>The back-up cannot be used: &apos;%1&apos; does not match its SHA-256 in the manifest</source>
        <translation>Die Sicherung ist nicht verwendbar: „%1“ passt nicht zu seinem SHA-256 im Manifest</translation>
    </message>
    <message>
        <source>Slot %1 does not hold the backed-up song after the restore</source>
        <translation>Platz %1 enthält nach der Wiederherstellung nicht den gesicherten Song</translation>
    </message>
    <message>
        <source>The back-up holds no song of slot %1.</source>
        <translation>Die Sicherung enthält keinen Song von Platz %1.</translation>
    </message>
    <message>
        <source>Slot %1 is out of range: the pedal has slots 1 to %2.</source>
        <translation>Platz %1 gibt es nicht: Das Pedal hat die Plätze 1 bis %2.</translation>
    </message>
    <message>
        <source>Two songs cannot both go into slot %1.</source>
        <translation>Platz %1 kann nicht zwei Songs aufnehmen.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not empty and holds no Kestrova back-up; it was left as it was. Choose an empty folder or a new one.</source>
        <translation>„%1“ ist nicht leer und enthält keine Kestrova-Sicherung; der Ordner blieb unverändert. Wählen Sie einen leeren oder einen neuen Ordner.</translation>
    </message>
</context>
<context>
    <name>TUVO</name>
    <message>
        <source>Message</source>
        <translation>Meldung</translation>
    </message>
    <message>
        <source>The name &apos;%1&apos; cannot be used: a name beginning with &apos;:&apos; is not a file on disk.</source>
        <translation>Der Name „%1“ ist nicht verwendbar: Ein Name, der mit „:“ beginnt, ist keine Datei auf dem Datenträger.</translation>
    </message>
    <message>
        <source>Open file &apos;%1&apos; failed, it may be occupied by other process</source>
        <translation>Die Datei „%1“ lässt sich nicht öffnen; vielleicht benutzt sie ein anderes Programm</translation>
    </message>
</context>
</TS>
