<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>BatchEstimate</name>
    <message>
        <source>%1 min</source>
        <extracomment>A duration in minutes, e.g. &quot;35 min&quot;.</extracomment>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 h</source>
        <extracomment>A duration in whole hours, e.g. &quot;3 h&quot;.</extracomment>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <extracomment>A duration in hours and minutes, e.g. &quot;2 h 35 min&quot;.</extracomment>
        <translation>%1 h %2 min</translation>
    </message>
    <message numerus="yes">
        <source>less than a minute left for %n images</source>
        <extracomment>The time a batch has left when it is under a minute.</extracomment>
        <translation>
            <numerusform>moins d’une minute restante pour %n image</numerusform>
            <numerusform>moins d’une minute restante pour %n images</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>about %1 left for %n images</source>
        <extracomment>The time a batch has left, e.g. &quot;about 2 h 35 min left for 300 images&quot;.</extracomment>
        <translation>
            <numerusform>environ %1 restantes pour %n image</numerusform>
            <numerusform>environ %1 restantes pour %n images</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ClipboardShareService</name>
    <message>
        <source>Upscaled image copied to the clipboard</source>
        <translation>Image agrandie copiée dans le presse-papiers</translation>
    </message>
</context>
<context>
    <name>DesktopPreviewPanel</name>
    <message>
        <source>Drop in an image to upscale</source>
        <translation>Déposez une image à agrandir</translation>
    </message>
    <message>
        <source>Add one image or a batch, choose a model, then upscale locally on this PC.</source>
        <translation>Ajoutez une image ou un lot, choisissez un modèle, puis agrandissez localement sur ce PC.</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>Choisir une image</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Avant</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Après</translation>
    </message>
    <message>
        <source>Drop images to add</source>
        <translation>Déposez des images pour les ajouter</translation>
    </message>
</context>
<context>
    <name>DesktopUpscalerLayout</name>
    <message>
        <source>Scroll the settings</source>
        <translation>Faire défiler les réglages</translation>
    </message>
</context>
<context>
    <name>DesktopWindowControls</name>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message>
        <source>Private, on-device AI upscaling</source>
        <translation>Agrandissement par IA, privé et sur votre appareil</translation>
    </message>
    <message>
        <source>No images added</source>
        <translation>Aucune image ajoutée</translation>
    </message>
    <message>
        <source>%1/%2 complete</source>
        <extracomment>The narrow top bar&apos;s count: completed / all images.</extracomment>
        <translation>%1/%2 terminées</translation>
    </message>
    <message>
        <source>No images</source>
        <translation>Aucune image</translation>
    </message>
    <message numerus="yes">
        <source>%n of %1 complete</source>
        <translation>
            <numerusform>%n sur %1 terminée</numerusform>
            <numerusform>%n sur %1 terminées</numerusform>
        </translation>
    </message>
    <message>
        <source>%1x</source>
        <extracomment>An enlargement factor, e.g. &quot;4x&quot;.</extracomment>
        <translation>%1x</translation>
    </message>
    <message>
        <source>%1x selected</source>
        <translation>%1x choisi</translation>
    </message>
    <message>
        <source>Upscaled image could not be loaded</source>
        <translation>Impossible de charger l&apos;image agrandie</translation>
    </message>
    <message>
        <source>Preview image could not be loaded</source>
        <translation>Impossible de charger l&apos;aperçu</translation>
    </message>
    <message>
        <source>Before / After</source>
        <translation>Avant / Après</translation>
    </message>
    <message>
        <source>Original preview</source>
        <translation>Aperçu de l&apos;original</translation>
    </message>
    <message>
        <source>Pinch to zoom, drag image to inspect, drag or tap the line to compare</source>
        <translation>Pincez pour zoomer, faites glisser l&apos;image pour l&apos;examiner, faites glisser ou touchez la ligne pour comparer</translation>
    </message>
    <message>
        <source>Upscale this image to compare before and after</source>
        <translation>Agrandissez cette image pour comparer avant et après</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Arrêtée</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Upscale</source>
        <translation>Agrandir</translation>
    </message>
    <message>
        <source>Choose Anime or Photo, then add images</source>
        <translation>Choisissez Anime ou Photo, puis ajoutez des images</translation>
    </message>
    <message>
        <source>Upscaling %1 of %2</source>
        <translation>Agrandissement %1 sur %2</translation>
    </message>
    <message>
        <source>No image</source>
        <translation>Aucune image</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>Choisir une image</translation>
    </message>
    <message>
        <source>Downloads / Upscaled Images</source>
        <translation>Téléchargements / Upscaled Images</translation>
    </message>
    <message>
        <source>Engine failed: %1</source>
        <translation>Échec du moteur : %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
    <message>
        <source>Upscaled image</source>
        <translation>Image agrandie</translation>
    </message>
    <message>
        <source>Use this folder</source>
        <translation>Utiliser ce dossier</translation>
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
        <translation>%1 est endommagé</translation>
    </message>
    <message>
        <source>%1 is not a PNG, JPEG or WebP image</source>
        <translation>%1 n&apos;est pas une image PNG, JPEG ou WebP</translation>
    </message>
    <message>
        <source>%1 cannot be read (%2)</source>
        <translation>%1 ne peut pas être lu (%2)</translation>
    </message>
    <message>
        <source>%1 has a name that is not valid UTF-8; rename it</source>
        <translation>le nom de %1 n&apos;est pas en UTF-8 valide ; renommez-le</translation>
    </message>
    <message>
        <source>; </source>
        <extracomment>Separates the files named in the notice of files that could not be added.</extracomment>
        <translation> ; </translation>
    </message>
    <message numerus="yes">
        <source>%1; and %n more</source>
        <translation>
            <numerusform>%1 ; et %n autre</numerusform>
            <numerusform>%1 ; et %n autres</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files could not be added: %1</source>
        <translation>
            <numerusform>%n fichier n&apos;a pas pu être ajouté : %1</numerusform>
            <numerusform>%n fichiers n&apos;ont pas pu être ajoutés : %1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1, %2, upscaled to %3</source>
        <translation>%1, %2, agrandie en %3</translation>
    </message>
    <message>
        <source>%1, %2, failed: %3</source>
        <translation>%1, %2, échec : %3</translation>
    </message>
    <message>
        <source>%1, %2, stopped</source>
        <translation>%1, %2, arrêtée</translation>
    </message>
    <message>
        <source>%1, %2, to be upscaled to %3</source>
        <translation>%1, %2, à agrandir en %3</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>Retirer %1</translation>
    </message>
    <message>
        <source>%1, zoom %2x</source>
        <extracomment>The compare viewer&apos;s picture: what it shows and its zoom, e.g. &quot;Before / After, zoom 2x&quot;.</extracomment>
        <translation>%1, zoom %2x</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <extracomment>Separates keys that do the same, e.g. &quot;Space or Return&quot;.</extracomment>
        <translation>%1 ou %2</translation>
    </message>
    <message>
        <source>Add an image</source>
        <translation>Ajouter une image</translation>
    </message>
    <message>
        <source>Add several images</source>
        <translation>Ajouter plusieurs images</translation>
    </message>
    <message>
        <source>Start upscaling</source>
        <translation>Lancer l&apos;agrandissement</translation>
    </message>
    <message>
        <source>Stop upscaling</source>
        <translation>Arrêter l&apos;agrandissement</translation>
    </message>
    <message>
        <source>Select the previous or next image</source>
        <translation>Choisir l&apos;image précédente ou suivante</translation>
    </message>
    <message>
        <source>Remove the selected image</source>
        <translation>Retirer l&apos;image choisie</translation>
    </message>
    <message>
        <source>Compare the selected image</source>
        <translation>Comparer l&apos;image choisie</translation>
    </message>
    <message>
        <source>Zoom in or out in the compare viewer</source>
        <translation>Zoomer ou dézoomer dans la comparaison</translation>
    </message>
    <message>
        <source>Show the whole picture in the compare viewer</source>
        <translation>Afficher toute l&apos;image dans la comparaison</translation>
    </message>
    <message>
        <source>Close the compare viewer or this list</source>
        <translation>Fermer la comparaison ou cette liste</translation>
    </message>
    <message>
        <source>Show these shortcuts</source>
        <translation>Afficher ces raccourcis</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>Échec pour %1 : %2</translation>
    </message>
    <message>
        <source>%1 upscaled</source>
        <translation>%1 agrandie</translation>
    </message>
    <message numerus="yes">
        <source>Upscaling stopped: %n of %1 images done</source>
        <translation>
            <numerusform>Agrandissement arrêté : %n image sur %1 terminée</numerusform>
            <numerusform>Agrandissement arrêté : %n images sur %1 terminées</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Upscaling finished: %n of %1 images done</source>
        <translation>
            <numerusform>Agrandissement terminé : %n image sur %1 terminée</numerusform>
            <numerusform>Agrandissement terminé : %n images sur %1 terminées</numerusform>
        </translation>
    </message>
    <message>
        <source>The output folder %1 is no longer available; results are saved to %2</source>
        <extracomment>%1 is the remembered folder&apos;s path, %2 the default folder (&quot;Downloads / Upscaled Images&quot;).</extracomment>
        <translation>Le dossier de sortie %1 n&apos;est plus disponible ; les résultats sont enregistrés dans %2</translation>
    </message>
    <message>
        <source>%1 was moved or deleted</source>
        <translation>%1 a été déplacé ou supprimé</translation>
    </message>
    <message>
        <source>Unavailable while upscaling</source>
        <translation>Indisponible pendant l&apos;agrandissement</translation>
    </message>
    <message>
        <source>the folder %1 holds no PNG, JPEG or WebP image</source>
        <translation>le dossier %1 ne contient aucune image PNG, JPEG ou WebP</translation>
    </message>
</context>
<context>
    <name>EmptyQueue</name>
    <message>
        <source>Added images will appear here</source>
        <translation>Les images ajoutées apparaîtront ici</translation>
    </message>
</context>
<context>
    <name>FileErrors</name>
    <message>
        <source>Cannot open file</source>
        <translation>Impossible d&apos;ouvrir le fichier</translation>
    </message>
    <message>
        <source>Cannot read file</source>
        <translation>Impossible de lire le fichier</translation>
    </message>
    <message>
        <source>Cannot write file</source>
        <translation>Impossible d&apos;écrire le fichier</translation>
    </message>
    <message>
        <source>Cannot create file</source>
        <translation>Impossible de créer le fichier</translation>
    </message>
    <message>
        <source>Cannot replace file</source>
        <translation>Impossible de remplacer le fichier</translation>
    </message>
    <message>
        <source>Cannot create directory</source>
        <translation>Impossible de créer le dossier</translation>
    </message>
    <message>
        <source>Cannot open directory</source>
        <translation>Impossible d&apos;ouvrir le dossier</translation>
    </message>
    <message>
        <source>Invalid image data</source>
        <translation>Données d&apos;image non valides</translation>
    </message>
    <message>
        <source>%1, path = &apos;%2&apos; (%3)</source>
        <extracomment>A file operation that failed, the file&apos;s path and the system&apos;s reason.</extracomment>
        <translation>%1, chemin = &apos;%2&apos; (%3)</translation>
    </message>
    <message>
        <source>the file name is not valid UTF-8; rename the file</source>
        <translation>le nom du fichier n&apos;est pas en UTF-8 valide ; renommez le fichier</translation>
    </message>
</context>
<context>
    <name>FolderDrop</name>
    <message numerus="yes">
        <source>“%1” holds %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before a dropped folder with very many images is added; %1 is its name.</extracomment>
        <translation>
            <numerusform>« %1 » contient %Ln image. Tout ajouter à la file d’attente ?</numerusform>
            <numerusform>« %1 » contient %Ln images. Les ajouter toutes à la file d’attente ?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The dropped folders hold %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before dropped folders with very many images are added.</extracomment>
        <translation>
            <numerusform>Les dossiers déposés contiennent %Ln image. Tout ajouter à la file d’attente ?</numerusform>
            <numerusform>Les dossiers déposés contiennent %Ln images. Les ajouter toutes à la file d’attente ?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FullCompareViewer</name>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Avant</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Après</translation>
    </message>
</context>
<context>
    <name>ImageImportPanel</name>
    <message>
        <source>Add image</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Batch add</source>
        <translation>Ajouter un lot</translation>
    </message>
</context>
<context>
    <name>ImageIntake</name>
    <message>
        <source>Could not decode %1: %2</source>
        <translation>Impossible de lire %1 : %2</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>ce n&apos;est pas une image PNG, JPEG ou WebP</translation>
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
        <translation>Modèle</translation>
    </message>
    <message>
        <source>Image Scale</source>
        <translation>Agrandissement</translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation>Dossier de sortie</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Dossier de sortie</translation>
    </message>
    <message>
        <source>Upscaled files are saved automatically in this folder.</source>
        <translation>Les fichiers agrandis sont enregistrés automatiquement dans ce dossier.</translation>
    </message>
</context>
<context>
    <name>ModelDropdown</name>
    <message>
        <source>Model</source>
        <translation>Modèle</translation>
    </message>
</context>
<context>
    <name>ModelType</name>
    <message>
        <source>Digital Art</source>
        <translation>Art numérique</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>For digital art &amp; illustration</source>
        <translation>Pour l&apos;art numérique et l&apos;illustration</translation>
    </message>
    <message>
        <source>For most images</source>
        <translation>Pour la plupart des images</translation>
    </message>
</context>
<context>
    <name>NarrowUpscalerLayout</name>
    <message>
        <source>Scroll the page</source>
        <translation>Faire défiler la page</translation>
    </message>
</context>
<context>
    <name>NativeBridge</name>
    <message>
        <source>Windows NCNN upscale failed: </source>
        <translation>Échec de l&apos;agrandissement Windows NCNN : </translation>
    </message>
    <message>
        <source>Engine upscale failed: </source>
        <translation>Échec de l&apos;agrandissement : </translation>
    </message>
    <message>
        <source>the engine crashed (exception 0x%1)</source>
        <translation>le moteur a planté (exception 0x%1)</translation>
    </message>
    <message>
        <source>the engine crashed (signal %1, %2)</source>
        <translation>le moteur a planté (signal %1, %2)</translation>
    </message>
    <message>
        <source>the engine was ended by signal %1 (%2)</source>
        <translation>le moteur a été arrêté par le signal %1 (%2)</translation>
    </message>
    <message>
        <source>the engine exited with code %1</source>
        <translation>le moteur s&apos;est terminé avec le code %1</translation>
    </message>
    <message>
        <source>the engine exited with code %1: %2</source>
        <translation>le moteur s&apos;est terminé avec le code %1 : %2</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>ce n&apos;est pas une image PNG, JPEG ou WebP</translation>
    </message>
    <message>
        <source>Could not read image orientation before upscaling.</source>
        <translation>Impossible de lire l&apos;orientation de l&apos;image avant l&apos;agrandissement.</translation>
    </message>
    <message>
        <source>Could not resize Windows output.</source>
        <translation>Impossible de mettre le résultat à la taille choisie.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>Impossible de lire %1 : %2</translation>
    </message>
    <message>
        <source>no image was written to %1</source>
        <translation>aucune image n&apos;a été écrite dans %1</translation>
    </message>
    <message>
        <source>%1 x %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 megapixels</source>
        <translation>la limite du moteur de %1 mégapixels</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 pixels on a side</source>
        <translation>la limite du moteur de %1 pixels par côté</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 Go</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 Mo</translation>
    </message>
    <message>
        <source>%1 at %2x</source>
        <translation>%1 en %2x</translation>
    </message>
    <message>
        <source>%1 needs an engine pass over %2, which is larger than %3</source>
        <translation>%1 demande un passage du moteur sur %2, ce qui dépasse %3</translation>
    </message>
    <message>
        <source>%1 needs %2 free in the engine folder; %3 is free</source>
        <translation>%1 demande %2 libres dans le dossier du moteur ; %3 sont libres</translation>
    </message>
    <message>
        <source>%1 at %2x has nothing to upscale</source>
        <translation>%1 en %2x n&apos;a rien à agrandir</translation>
    </message>
    <message>
        <source>%1 is larger than %2</source>
        <translation>%1 dépasse %2</translation>
    </message>
</context>
<context>
    <name>QueueStrip</name>
    <message>
        <source>Scroll the queue</source>
        <translation>Faire défiler la file</translation>
    </message>
</context>
<context>
    <name>ResultActionDock</name>
    <message>
        <source>Share upscaled image</source>
        <translation>Partager l&apos;image agrandie</translation>
    </message>
</context>
<context>
    <name>ScaleSlider</name>
    <message>
        <source>drag to scale</source>
        <translation>glisser pour changer</translation>
    </message>
    <message>
        <source>Image scale</source>
        <translation>Agrandissement</translation>
    </message>
</context>
<context>
    <name>StatusRibbon</name>
    <message>
        <source>offline</source>
        <translation>hors ligne</translation>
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
        <translation>Moteur hors ligne</translation>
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
        <translation>Raccourcis clavier</translation>
    </message>
    <message>
        <source>Images to upscale</source>
        <translation>Images à agrandir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Add all</source>
        <translation>Tout ajouter</translation>
    </message>
</context>
<context>
    <name>WindowControls</name>
    <message>
        <source>Restore</source>
        <translation>Restaurer</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Agrandir la fenêtre</translation>
    </message>
</context>
</TS>
