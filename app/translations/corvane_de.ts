<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>BatchEstimate</name>
    <message>
        <source>%1 min</source>
        <extracomment>A duration in minutes, e.g. &quot;35 min&quot;.</extracomment>
        <translation>%1 Min.</translation>
    </message>
    <message>
        <source>%1 h</source>
        <extracomment>A duration in whole hours, e.g. &quot;3 h&quot;.</extracomment>
        <translation>%1 Std.</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <extracomment>A duration in hours and minutes, e.g. &quot;2 h 35 min&quot;.</extracomment>
        <translation>%1 Std. %2 Min.</translation>
    </message>
    <message numerus="yes">
        <source>less than a minute left for %n images</source>
        <extracomment>The time a batch has left when it is under a minute.</extracomment>
        <translation>
            <numerusform>noch weniger als eine Minute für %n Bild</numerusform>
            <numerusform>noch weniger als eine Minute für %n Bilder</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>about %1 left for %n images</source>
        <extracomment>The time a batch has left, e.g. &quot;about 2 h 35 min left for 300 images&quot;.</extracomment>
        <translation>
            <numerusform>noch etwa %1 für %n Bild</numerusform>
            <numerusform>noch etwa %1 für %n Bilder</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ClipboardShareService</name>
    <message>
        <source>Upscaled image copied to the clipboard</source>
        <translation>Hochskaliertes Bild in die Zwischenablage kopiert</translation>
    </message>
</context>
<context>
    <name>DesktopPreviewPanel</name>
    <message>
        <source>Drop in an image to upscale</source>
        <translation>Bild zum Hochskalieren hier ablegen</translation>
    </message>
    <message>
        <source>Add one image or a batch, choose a model, then upscale locally on this PC.</source>
        <translation>Ein Bild oder mehrere hinzufügen, ein Modell wählen und dann lokal auf diesem PC hochskalieren.</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>Bild auswählen</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Vorher</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Nachher</translation>
    </message>
    <message>
        <source>Drop images to add</source>
        <translation>Bilder zum Hinzufügen ablegen</translation>
    </message>
</context>
<context>
    <name>DesktopUpscalerLayout</name>
    <message>
        <source>Scroll the settings</source>
        <translation>Einstellungen blättern</translation>
    </message>
</context>
<context>
    <name>DesktopWindowControls</name>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message>
        <source>Private, on-device AI upscaling</source>
        <translation>Private KI-Hochskalierung auf dem eigenen Gerät</translation>
    </message>
    <message>
        <source>No images added</source>
        <translation>Keine Bilder hinzugefügt</translation>
    </message>
    <message>
        <source>%1/%2 complete</source>
        <extracomment>The narrow top bar&apos;s count: completed / all images.</extracomment>
        <translation>%1/%2 fertig</translation>
    </message>
    <message>
        <source>No images</source>
        <translation>Keine Bilder</translation>
    </message>
    <message numerus="yes">
        <source>%n of %1 complete</source>
        <translation>
            <numerusform>%n von %1 fertig</numerusform>
            <numerusform>%n von %1 fertig</numerusform>
        </translation>
    </message>
    <message>
        <source>%1x</source>
        <extracomment>An enlargement factor, e.g. &quot;4x&quot;.</extracomment>
        <translation>%1x</translation>
    </message>
    <message>
        <source>%1x selected</source>
        <translation>%1x gewählt</translation>
    </message>
    <message>
        <source>Upscaled image could not be loaded</source>
        <translation>Das hochskalierte Bild konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Preview image could not be loaded</source>
        <translation>Das Vorschaubild konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Before / After</source>
        <translation>Vorher / Nachher</translation>
    </message>
    <message>
        <source>Original preview</source>
        <translation>Vorschau des Originals</translation>
    </message>
    <message>
        <source>Pinch to zoom, drag image to inspect, drag or tap the line to compare</source>
        <translation>Zum Zoomen aufziehen, zum Ansehen das Bild ziehen, zum Vergleichen die Linie ziehen oder antippen</translation>
    </message>
    <message>
        <source>Upscale this image to compare before and after</source>
        <translation>Dieses Bild hochskalieren, um Vorher und Nachher zu vergleichen</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Upscale</source>
        <translation>Hochskalieren</translation>
    </message>
    <message>
        <source>Choose Anime or Photo, then add images</source>
        <translation>Anime oder Foto wählen, dann Bilder hinzufügen</translation>
    </message>
    <message>
        <source>Upscaling %1 of %2</source>
        <translation>Skaliere %1 von %2</translation>
    </message>
    <message>
        <source>No image</source>
        <translation>Kein Bild</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>Bild auswählen</translation>
    </message>
    <message>
        <source>Downloads / Upscaled Images</source>
        <translation>Downloads / Upscaled Images</translation>
    </message>
    <message>
        <source>Engine failed: %1</source>
        <translation>Engine-Fehler: %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Upscaled image</source>
        <translation>Hochskaliertes Bild</translation>
    </message>
    <message>
        <source>Use this folder</source>
        <translation>Diesen Ordner verwenden</translation>
    </message>
    <message>
        <source>~%1s</source>
        <extracomment>An estimated time in seconds, e.g. &quot;~16s&quot;.</extracomment>
        <translation>~%1 s</translation>
    </message>
    <message>
        <source>~%1m</source>
        <translation>~%1 min</translation>
    </message>
    <message>
        <source>%1x%2 -&gt; %3x%4</source>
        <extracomment>A size before and after upscaling, e.g. &quot;1920x1080 -&gt; 7680x4320&quot;.</extracomment>
        <translation>%1×%2 → %3×%4</translation>
    </message>
    <message>
        <source>%1 is damaged</source>
        <translation>%1 ist beschädigt</translation>
    </message>
    <message>
        <source>%1 is not a PNG, JPEG or WebP image</source>
        <translation>%1 ist kein PNG-, JPEG- oder WebP-Bild</translation>
    </message>
    <message>
        <source>%1 cannot be read (%2)</source>
        <translation>%1 kann nicht gelesen werden (%2)</translation>
    </message>
    <message>
        <source>%1 has a name that is not valid UTF-8; rename it</source>
        <translation>Der Name von %1 ist kein gültiges UTF-8; bitte umbenennen</translation>
    </message>
    <message>
        <source>; </source>
        <extracomment>Separates the files named in the notice of files that could not be added.</extracomment>
        <translation>; </translation>
    </message>
    <message numerus="yes">
        <source>%1; and %n more</source>
        <translation>
            <numerusform>%1 und %n weitere</numerusform>
            <numerusform>%1 und %n weitere</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files could not be added: %1</source>
        <translation>
            <numerusform>%n Datei konnte nicht hinzugefügt werden: %1</numerusform>
            <numerusform>%n Dateien konnten nicht hinzugefügt werden: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1, %2, upscaled to %3</source>
        <translation>%1, %2, hochskaliert auf %3</translation>
    </message>
    <message>
        <source>%1, %2, failed: %3</source>
        <translation>%1, %2, fehlgeschlagen: %3</translation>
    </message>
    <message>
        <source>%1, %2, stopped</source>
        <translation>%1, %2, angehalten</translation>
    </message>
    <message>
        <source>%1, %2, to be upscaled to %3</source>
        <translation>%1, %2, wird auf %3 hochskaliert</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>%1 entfernen</translation>
    </message>
    <message>
        <source>%1, zoom %2x</source>
        <extracomment>The compare viewer&apos;s picture: what it shows and its zoom, e.g. &quot;Before / After, zoom 2x&quot;.</extracomment>
        <translation>%1, Zoom %2x</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <extracomment>Separates keys that do the same, e.g. &quot;Space or Return&quot;.</extracomment>
        <translation>%1 oder %2</translation>
    </message>
    <message>
        <source>Add an image</source>
        <translation>Ein Bild hinzufügen</translation>
    </message>
    <message>
        <source>Add several images</source>
        <translation>Mehrere Bilder hinzufügen</translation>
    </message>
    <message>
        <source>Start upscaling</source>
        <translation>Hochskalieren starten</translation>
    </message>
    <message>
        <source>Stop upscaling</source>
        <translation>Hochskalieren anhalten</translation>
    </message>
    <message>
        <source>Select the previous or next image</source>
        <translation>Vorheriges oder nächstes Bild wählen</translation>
    </message>
    <message>
        <source>Remove the selected image</source>
        <translation>Das gewählte Bild entfernen</translation>
    </message>
    <message>
        <source>Compare the selected image</source>
        <translation>Das gewählte Bild vergleichen</translation>
    </message>
    <message>
        <source>Zoom in or out in the compare viewer</source>
        <translation>Im Vergleich vergrößern oder verkleinern</translation>
    </message>
    <message>
        <source>Show the whole picture in the compare viewer</source>
        <translation>Im Vergleich das ganze Bild zeigen</translation>
    </message>
    <message>
        <source>Close the compare viewer or this list</source>
        <translation>Den Vergleich oder diese Liste schließen</translation>
    </message>
    <message>
        <source>Show these shortcuts</source>
        <translation>Diese Tastenkürzel zeigen</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>%1 upscaled</source>
        <translation>%1 hochskaliert</translation>
    </message>
    <message numerus="yes">
        <source>Upscaling stopped: %n of %1 images done</source>
        <translation>
            <numerusform>Hochskalieren angehalten: %n von %1 Bildern fertig</numerusform>
            <numerusform>Hochskalieren angehalten: %n von %1 Bildern fertig</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Upscaling finished: %n of %1 images done</source>
        <translation>
            <numerusform>Hochskalieren beendet: %n von %1 Bildern fertig</numerusform>
            <numerusform>Hochskalieren beendet: %n von %1 Bildern fertig</numerusform>
        </translation>
    </message>
    <message>
        <source>The output folder %1 is no longer available; results are saved to %2</source>
        <extracomment>%1 is the remembered folder&apos;s path, %2 the default folder (&quot;Downloads / Upscaled Images&quot;).</extracomment>
        <translation>Der Ausgabeordner %1 ist nicht mehr verfügbar; Ergebnisse werden in %2 gespeichert</translation>
    </message>
    <message>
        <source>%1 was moved or deleted</source>
        <translation>%1 wurde verschoben oder gelöscht</translation>
    </message>
    <message>
        <source>Unavailable while upscaling</source>
        <translation>Während des Skalierens nicht verfügbar</translation>
    </message>
    <message>
        <source>the folder %1 holds no PNG, JPEG or WebP image</source>
        <translation>der Ordner %1 enthält kein PNG-, JPEG- oder WebP-Bild</translation>
    </message>
</context>
<context>
    <name>EmptyQueue</name>
    <message>
        <source>Added images will appear here</source>
        <translation>Hinzugefügte Bilder erscheinen hier</translation>
    </message>
</context>
<context>
    <name>FileErrors</name>
    <message>
        <source>Cannot open file</source>
        <translation>Datei kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Cannot read file</source>
        <translation>Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Cannot write file</source>
        <translation>Datei kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Cannot create file</source>
        <translation>Datei kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Cannot replace file</source>
        <translation>Datei kann nicht ersetzt werden</translation>
    </message>
    <message>
        <source>Cannot create directory</source>
        <translation>Ordner kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Cannot open directory</source>
        <translation>Ordner kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Invalid image data</source>
        <translation>Ungültige Bilddaten</translation>
    </message>
    <message>
        <source>%1, path = &apos;%2&apos; (%3)</source>
        <extracomment>A file operation that failed, the file&apos;s path and the system&apos;s reason.</extracomment>
        <translation>%1, Pfad = &apos;%2&apos; (%3)</translation>
    </message>
    <message>
        <source>the file name is not valid UTF-8; rename the file</source>
        <translation>der Dateiname ist kein gültiges UTF-8; bitte die Datei umbenennen</translation>
    </message>
</context>
<context>
    <name>FolderDrop</name>
    <message numerus="yes">
        <source>“%1” holds %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before a dropped folder with very many images is added; %1 is its name.</extracomment>
        <translation>
            <numerusform>„%1“ enthält %Ln Bild. Alle zur Warteschlange hinzufügen?</numerusform>
            <numerusform>„%1“ enthält %Ln Bilder. Alle zur Warteschlange hinzufügen?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The dropped folders hold %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before dropped folders with very many images are added.</extracomment>
        <translation>
            <numerusform>Die abgelegten Ordner enthalten %Ln Bild. Alle zur Warteschlange hinzufügen?</numerusform>
            <numerusform>Die abgelegten Ordner enthalten %Ln Bilder. Alle zur Warteschlange hinzufügen?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FullCompareViewer</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Vorher</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Nachher</translation>
    </message>
</context>
<context>
    <name>ImageImportPanel</name>
    <message>
        <source>Add image</source>
        <translation>Bild hinzufügen</translation>
    </message>
    <message>
        <source>Batch add</source>
        <translation>Mehrere hinzufügen</translation>
    </message>
</context>
<context>
    <name>ImageIntake</name>
    <message>
        <source>Could not decode %1: %2</source>
        <translation>%1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>kein PNG-, JPEG- oder WebP-Bild</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Corvane Image Upscaler</source>
        <translation>Corvane Image Upscaler</translation>
    </message>
</context>
<context>
    <name>ModelDeck</name>
    <message>
        <source>Model Selection</source>
        <translation>Modell</translation>
    </message>
    <message>
        <source>Image Scale</source>
        <translation>Vergrößerung</translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Upscaled files are saved automatically in this folder.</source>
        <translation>Hochskalierte Dateien werden automatisch in diesem Ordner gespeichert.</translation>
    </message>
</context>
<context>
    <name>ModelDropdown</name>
    <message>
        <source>Model</source>
        <translation>Modell</translation>
    </message>
</context>
<context>
    <name>ModelType</name>
    <message>
        <source>Digital Art</source>
        <translation>Digitale Kunst</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>For digital art &amp; illustration</source>
        <translation>Für digitale Kunst &amp; Illustration</translation>
    </message>
    <message>
        <source>For most images</source>
        <translation>Für die meisten Bilder</translation>
    </message>
</context>
<context>
    <name>NarrowUpscalerLayout</name>
    <message>
        <source>Scroll the page</source>
        <translation>Seite blättern</translation>
    </message>
</context>
<context>
    <name>NativeBridge</name>
    <message>
        <source>Windows NCNN upscale failed: </source>
        <translation>Windows-NCNN-Hochskalierung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Engine upscale failed: </source>
        <translation>Hochskalierung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>the engine crashed (exception 0x%1)</source>
        <translation>die Engine ist abgestürzt (Ausnahme 0x%1)</translation>
    </message>
    <message>
        <source>the engine crashed (signal %1, %2)</source>
        <translation>die Engine ist abgestürzt (Signal %1, %2)</translation>
    </message>
    <message>
        <source>the engine was ended by signal %1 (%2)</source>
        <translation>die Engine wurde durch Signal %1 beendet (%2)</translation>
    </message>
    <message>
        <source>the engine exited with code %1</source>
        <translation>die Engine wurde mit Code %1 beendet</translation>
    </message>
    <message>
        <source>the engine exited with code %1: %2</source>
        <translation>die Engine wurde mit Code %1 beendet: %2</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>kein PNG-, JPEG- oder WebP-Bild</translation>
    </message>
    <message>
        <source>Could not read image orientation before upscaling.</source>
        <translation>Die Ausrichtung des Bildes konnte vor dem Hochskalieren nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Could not resize Windows output.</source>
        <translation>Die Ausgabe konnte nicht auf die gewählte Größe gebracht werden.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>no image was written to %1</source>
        <translation>in %1 wurde kein Bild geschrieben</translation>
    </message>
    <message>
        <source>%1 x %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 megapixels</source>
        <translation>die Grenze der Engine von %1 Megapixeln</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 pixels on a side</source>
        <translation>die Grenze der Engine von %1 Pixeln je Seite</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 at %2x</source>
        <translation>%1 bei %2x</translation>
    </message>
    <message>
        <source>%1 needs an engine pass over %2, which is larger than %3</source>
        <translation>%1 braucht einen Engine-Durchgang über %2, mehr als %3</translation>
    </message>
    <message>
        <source>%1 needs %2 free in the engine folder; %3 is free</source>
        <translation>%1 braucht %2 freien Platz im Engine-Ordner; frei sind %3</translation>
    </message>
    <message>
        <source>%1 at %2x has nothing to upscale</source>
        <translation>%1 bei %2x hat nichts zum Hochskalieren</translation>
    </message>
    <message>
        <source>%1 is larger than %2</source>
        <translation>%1 ist größer als %2</translation>
    </message>
</context>
<context>
    <name>QueueStrip</name>
    <message>
        <source>Scroll the queue</source>
        <translation>Warteschlange blättern</translation>
    </message>
</context>
<context>
    <name>ResultActionDock</name>
    <message>
        <source>Share upscaled image</source>
        <translation>Hochskaliertes Bild teilen</translation>
    </message>
</context>
<context>
    <name>ScaleSlider</name>
    <message>
        <source>drag to scale</source>
        <translation>zum Skalieren ziehen</translation>
    </message>
    <message>
        <source>Image scale</source>
        <translation>Vergrößerung</translation>
    </message>
</context>
<context>
    <name>StatusRibbon</name>
    <message>
        <source>offline</source>
        <translation>offline</translation>
    </message>
</context>
<context>
    <name>TopBar</name>
    <message>
        <source>Corvane Image Upscaler</source>
        <translation>Corvane Image Upscaler</translation>
    </message>
    <message>
        <source>Offline engine</source>
        <translation>Offline-Engine</translation>
    </message>
</context>
<context>
    <name>UpscaleJob</name>
    <message>
        <source>%1x%2</source>
        <extracomment>An image&apos;s size in pixels, width x height.</extracomment>
        <translation>%1×%2</translation>
    </message>
</context>
<context>
    <name>UpscalerApp</name>
    <message>
        <source>Corvane Image Upscaler</source>
        <translation>Corvane Image Upscaler</translation>
    </message>
</context>
<context>
    <name>UpscalerHomeScreen</name>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Images to upscale</source>
        <translation>Bilder zum Hochskalieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Add all</source>
        <translation>Alle hinzufügen</translation>
    </message>
</context>
<context>
    <name>WindowControls</name>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximieren</translation>
    </message>
</context>
</TS>
