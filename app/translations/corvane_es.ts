<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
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
            <numerusform>menos de un minuto para %n imagen</numerusform>
            <numerusform>menos de un minuto para %n imágenes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>about %1 left for %n images</source>
        <extracomment>The time a batch has left, e.g. &quot;about 2 h 35 min left for 300 images&quot;.</extracomment>
        <translation>
            <numerusform>quedan unos %1 para %n imagen</numerusform>
            <numerusform>quedan unos %1 para %n imágenes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ClipboardShareService</name>
    <message>
        <source>Upscaled image copied to the clipboard</source>
        <translation>Imagen ampliada copiada al portapapeles</translation>
    </message>
</context>
<context>
    <name>DesktopPreviewPanel</name>
    <message>
        <source>Drop in an image to upscale</source>
        <translation>Suelta aquí una imagen para ampliarla</translation>
    </message>
    <message>
        <source>Add one image or a batch, choose a model, then upscale locally on this PC.</source>
        <translation>Añade una imagen o un lote, elige un modelo y amplía en local en este PC.</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>Elegir imagen</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Antes</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Después</translation>
    </message>
    <message>
        <source>Drop images to add</source>
        <translation>Suelta imágenes para añadirlas</translation>
    </message>
</context>
<context>
    <name>DesktopUpscalerLayout</name>
    <message>
        <source>Scroll the settings</source>
        <translation>Desplazar los ajustes</translation>
    </message>
</context>
<context>
    <name>DesktopWindowControls</name>
    <message>
        <source>Minimize</source>
        <translation>Minimizar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message>
        <source>Private, on-device AI upscaling</source>
        <translation>Ampliación con IA, privada y en tu equipo</translation>
    </message>
    <message>
        <source>No images added</source>
        <translation>No hay imágenes</translation>
    </message>
    <message>
        <source>%1/%2 complete</source>
        <extracomment>The narrow top bar&apos;s count: completed / all images.</extracomment>
        <translation>%1/%2 listas</translation>
    </message>
    <message>
        <source>No images</source>
        <translation>Sin imágenes</translation>
    </message>
    <message numerus="yes">
        <source>%n of %1 complete</source>
        <translation>
            <numerusform>%n de %1 lista</numerusform>
            <numerusform>%n de %1 listas</numerusform>
        </translation>
    </message>
    <message>
        <source>%1x</source>
        <extracomment>An enlargement factor, e.g. &quot;4x&quot;.</extracomment>
        <translation>%1x</translation>
    </message>
    <message>
        <source>%1x selected</source>
        <translation>%1x elegido</translation>
    </message>
    <message>
        <source>Upscaled image could not be loaded</source>
        <translation>No se pudo cargar la imagen ampliada</translation>
    </message>
    <message>
        <source>Preview image could not be loaded</source>
        <translation>No se pudo cargar la vista previa</translation>
    </message>
    <message>
        <source>Before / After</source>
        <translation>Antes / Después</translation>
    </message>
    <message>
        <source>Original preview</source>
        <translation>Vista previa del original</translation>
    </message>
    <message>
        <source>Pinch to zoom, drag image to inspect, drag or tap the line to compare</source>
        <translation>Pellizca para hacer zoom, arrastra la imagen para examinarla, arrastra o toca la línea para comparar</translation>
    </message>
    <message>
        <source>Upscale this image to compare before and after</source>
        <translation>Amplía esta imagen para comparar el antes y el después</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Detenida</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Upscale</source>
        <translation>Ampliar</translation>
    </message>
    <message>
        <source>Choose Anime or Photo, then add images</source>
        <translation>Elige Anime o Foto y añade imágenes</translation>
    </message>
    <message>
        <source>Upscaling %1 of %2</source>
        <translation>Ampliando %1 de %2</translation>
    </message>
    <message>
        <source>No image</source>
        <translation>Sin imagen</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>Elegir imagen</translation>
    </message>
    <message>
        <source>Downloads / Upscaled Images</source>
        <translation>Descargas / Upscaled Images</translation>
    </message>
    <message>
        <source>Engine failed: %1</source>
        <translation>Fallo del motor: %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
    <message>
        <source>Upscaled image</source>
        <translation>Imagen ampliada</translation>
    </message>
    <message>
        <source>Use this folder</source>
        <translation>Usar esta carpeta</translation>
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
        <translation>%1 está dañada</translation>
    </message>
    <message>
        <source>%1 is not a PNG, JPEG or WebP image</source>
        <translation>%1 no es una imagen PNG, JPEG ni WebP</translation>
    </message>
    <message>
        <source>%1 cannot be read (%2)</source>
        <translation>%1 no se puede leer (%2)</translation>
    </message>
    <message>
        <source>%1 has a name that is not valid UTF-8; rename it</source>
        <translation>el nombre de %1 no es UTF-8 válido; cámbialo</translation>
    </message>
    <message>
        <source>; </source>
        <extracomment>Separates the files named in the notice of files that could not be added.</extracomment>
        <translation>; </translation>
    </message>
    <message numerus="yes">
        <source>%1; and %n more</source>
        <translation>
            <numerusform>%1; y %n más</numerusform>
            <numerusform>%1; y %n más</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files could not be added: %1</source>
        <translation>
            <numerusform>No se pudo añadir %n archivo: %1</numerusform>
            <numerusform>No se pudieron añadir %n archivos: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1, %2, upscaled to %3</source>
        <translation>%1, %2, ampliada a %3</translation>
    </message>
    <message>
        <source>%1, %2, failed: %3</source>
        <translation>%1, %2, falló: %3</translation>
    </message>
    <message>
        <source>%1, %2, stopped</source>
        <translation>%1, %2, detenida</translation>
    </message>
    <message>
        <source>%1, %2, to be upscaled to %3</source>
        <translation>%1, %2, se ampliará a %3</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>Quitar %1</translation>
    </message>
    <message>
        <source>%1, zoom %2x</source>
        <extracomment>The compare viewer&apos;s picture: what it shows and its zoom, e.g. &quot;Before / After, zoom 2x&quot;.</extracomment>
        <translation>%1, zoom %2x</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <extracomment>Separates keys that do the same, e.g. &quot;Space or Return&quot;.</extracomment>
        <translation>%1 o %2</translation>
    </message>
    <message>
        <source>Add an image</source>
        <translation>Añadir una imagen</translation>
    </message>
    <message>
        <source>Add several images</source>
        <translation>Añadir varias imágenes</translation>
    </message>
    <message>
        <source>Start upscaling</source>
        <translation>Empezar a ampliar</translation>
    </message>
    <message>
        <source>Stop upscaling</source>
        <translation>Detener la ampliación</translation>
    </message>
    <message>
        <source>Select the previous or next image</source>
        <translation>Elegir la imagen anterior o la siguiente</translation>
    </message>
    <message>
        <source>Remove the selected image</source>
        <translation>Quitar la imagen elegida</translation>
    </message>
    <message>
        <source>Compare the selected image</source>
        <translation>Comparar la imagen elegida</translation>
    </message>
    <message>
        <source>Zoom in or out in the compare viewer</source>
        <translation>Acercar o alejar en la comparación</translation>
    </message>
    <message>
        <source>Show the whole picture in the compare viewer</source>
        <translation>Ver la imagen entera en la comparación</translation>
    </message>
    <message>
        <source>Close the compare viewer or this list</source>
        <translation>Cerrar la comparación o esta lista</translation>
    </message>
    <message>
        <source>Show these shortcuts</source>
        <translation>Mostrar estos atajos</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 falló: %2</translation>
    </message>
    <message>
        <source>%1 upscaled</source>
        <translation>%1 ampliada</translation>
    </message>
    <message numerus="yes">
        <source>Upscaling stopped: %n of %1 images done</source>
        <translation>
            <numerusform>Ampliación detenida: %n de %1 imágenes lista</numerusform>
            <numerusform>Ampliación detenida: %n de %1 imágenes listas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Upscaling finished: %n of %1 images done</source>
        <translation>
            <numerusform>Ampliación terminada: %n de %1 imágenes lista</numerusform>
            <numerusform>Ampliación terminada: %n de %1 imágenes listas</numerusform>
        </translation>
    </message>
    <message>
        <source>The output folder %1 is no longer available; results are saved to %2</source>
        <extracomment>%1 is the remembered folder&apos;s path, %2 the default folder (&quot;Downloads / Upscaled Images&quot;).</extracomment>
        <translation>La carpeta de salida %1 ya no está disponible; los resultados se guardan en %2</translation>
    </message>
    <message>
        <source>%1 was moved or deleted</source>
        <translation>%1 se ha movido o eliminado</translation>
    </message>
    <message>
        <source>Unavailable while upscaling</source>
        <translation>No disponible durante la ampliación</translation>
    </message>
    <message>
        <source>the folder %1 holds no PNG, JPEG or WebP image</source>
        <translation>la carpeta %1 no contiene ninguna imagen PNG, JPEG o WebP</translation>
    </message>
</context>
<context>
    <name>EmptyQueue</name>
    <message>
        <source>Added images will appear here</source>
        <translation>Las imágenes añadidas aparecerán aquí</translation>
    </message>
</context>
<context>
    <name>FileErrors</name>
    <message>
        <source>Cannot open file</source>
        <translation>No se puede abrir el archivo</translation>
    </message>
    <message>
        <source>Cannot read file</source>
        <translation>No se puede leer el archivo</translation>
    </message>
    <message>
        <source>Cannot write file</source>
        <translation>No se puede escribir el archivo</translation>
    </message>
    <message>
        <source>Cannot create file</source>
        <translation>No se puede crear el archivo</translation>
    </message>
    <message>
        <source>Cannot replace file</source>
        <translation>No se puede reemplazar el archivo</translation>
    </message>
    <message>
        <source>Cannot create directory</source>
        <translation>No se puede crear la carpeta</translation>
    </message>
    <message>
        <source>Cannot open directory</source>
        <translation>No se puede abrir la carpeta</translation>
    </message>
    <message>
        <source>Invalid image data</source>
        <translation>Datos de imagen no válidos</translation>
    </message>
    <message>
        <source>%1, path = &apos;%2&apos; (%3)</source>
        <extracomment>A file operation that failed, the file&apos;s path and the system&apos;s reason.</extracomment>
        <translation>%1, ruta = &apos;%2&apos; (%3)</translation>
    </message>
    <message>
        <source>the file name is not valid UTF-8; rename the file</source>
        <translation>el nombre del archivo no es UTF-8 válido; cambia el nombre del archivo</translation>
    </message>
</context>
<context>
    <name>FolderDrop</name>
    <message numerus="yes">
        <source>“%1” holds %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before a dropped folder with very many images is added; %1 is its name.</extracomment>
        <translation>
            <numerusform>«%1» contiene %Ln imagen. ¿Añadirla a la cola?</numerusform>
            <numerusform>«%1» contiene %Ln imágenes. ¿Añadirlas todas a la cola?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The dropped folders hold %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before dropped folders with very many images are added.</extracomment>
        <translation>
            <numerusform>Las carpetas soltadas contienen %Ln imagen. ¿Añadirla a la cola?</numerusform>
            <numerusform>Las carpetas soltadas contienen %Ln imágenes. ¿Añadirlas todas a la cola?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FullCompareViewer</name>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Antes</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Después</translation>
    </message>
</context>
<context>
    <name>ImageImportPanel</name>
    <message>
        <source>Add image</source>
        <translation>Añadir imagen</translation>
    </message>
    <message>
        <source>Batch add</source>
        <translation>Añadir lote</translation>
    </message>
</context>
<context>
    <name>ImageIntake</name>
    <message>
        <source>Could not decode %1: %2</source>
        <translation>No se pudo leer %1: %2</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Imágenes</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>no es una imagen PNG, JPEG ni WebP</translation>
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
        <translation>Modelo</translation>
    </message>
    <message>
        <source>Image Scale</source>
        <translation>Ampliación</translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation>Carpeta de destino</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Carpeta de destino</translation>
    </message>
    <message>
        <source>Upscaled files are saved automatically in this folder.</source>
        <translation>Los archivos ampliados se guardan automáticamente en esta carpeta.</translation>
    </message>
</context>
<context>
    <name>ModelDropdown</name>
    <message>
        <source>Model</source>
        <translation>Modelo</translation>
    </message>
</context>
<context>
    <name>ModelType</name>
    <message>
        <source>Digital Art</source>
        <translation>Arte digital</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>For digital art &amp; illustration</source>
        <translation>Para arte digital e ilustración</translation>
    </message>
    <message>
        <source>For most images</source>
        <translation>Para la mayoría de imágenes</translation>
    </message>
</context>
<context>
    <name>NarrowUpscalerLayout</name>
    <message>
        <source>Scroll the page</source>
        <translation>Desplazar la página</translation>
    </message>
</context>
<context>
    <name>NativeBridge</name>
    <message>
        <source>Windows NCNN upscale failed: </source>
        <translation>Falló la ampliación de Windows NCNN: </translation>
    </message>
    <message>
        <source>Engine upscale failed: </source>
        <translation>Falló la ampliación: </translation>
    </message>
    <message>
        <source>the engine crashed (exception 0x%1)</source>
        <translation>el motor se bloqueó (excepción 0x%1)</translation>
    </message>
    <message>
        <source>the engine crashed (signal %1, %2)</source>
        <translation>el motor se bloqueó (señal %1, %2)</translation>
    </message>
    <message>
        <source>the engine was ended by signal %1 (%2)</source>
        <translation>el motor terminó por la señal %1 (%2)</translation>
    </message>
    <message>
        <source>the engine exited with code %1</source>
        <translation>el motor terminó con el código %1</translation>
    </message>
    <message>
        <source>the engine exited with code %1: %2</source>
        <translation>el motor terminó con el código %1: %2</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>no es una imagen PNG, JPEG ni WebP</translation>
    </message>
    <message>
        <source>Could not read image orientation before upscaling.</source>
        <translation>No se pudo leer la orientación de la imagen antes de ampliarla.</translation>
    </message>
    <message>
        <source>Could not resize Windows output.</source>
        <translation>No se pudo llevar el resultado al tamaño elegido.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>No se puede leer %1: %2</translation>
    </message>
    <message>
        <source>no image was written to %1</source>
        <translation>no se escribió ninguna imagen en %1</translation>
    </message>
    <message>
        <source>%1 x %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 megapixels</source>
        <translation>el límite del motor de %1 megapíxeles</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 pixels on a side</source>
        <translation>el límite del motor de %1 píxeles por lado</translation>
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
        <translation>%1 a %2x</translation>
    </message>
    <message>
        <source>%1 needs an engine pass over %2, which is larger than %3</source>
        <translation>%1 necesita una pasada del motor sobre %2, que supera %3</translation>
    </message>
    <message>
        <source>%1 needs %2 free in the engine folder; %3 is free</source>
        <translation>%1 necesita %2 libres en la carpeta del motor; hay %3 libres</translation>
    </message>
    <message>
        <source>%1 at %2x has nothing to upscale</source>
        <translation>%1 a %2x no tiene nada que ampliar</translation>
    </message>
    <message>
        <source>%1 is larger than %2</source>
        <translation>%1 supera %2</translation>
    </message>
</context>
<context>
    <name>QueueStrip</name>
    <message>
        <source>Scroll the queue</source>
        <translation>Desplazar la cola</translation>
    </message>
</context>
<context>
    <name>ResultActionDock</name>
    <message>
        <source>Share upscaled image</source>
        <translation>Compartir imagen ampliada</translation>
    </message>
</context>
<context>
    <name>ScaleSlider</name>
    <message>
        <source>drag to scale</source>
        <translation>arrastra para cambiar</translation>
    </message>
    <message>
        <source>Image scale</source>
        <translation>Ampliación</translation>
    </message>
</context>
<context>
    <name>StatusRibbon</name>
    <message>
        <source>offline</source>
        <translation>sin conexión</translation>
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
        <translation>Motor sin conexión</translation>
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
        <translation>Atajos de teclado</translation>
    </message>
    <message>
        <source>Images to upscale</source>
        <translation>Imágenes para ampliar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Add all</source>
        <translation>Añadir todas</translation>
    </message>
</context>
<context>
    <name>WindowControls</name>
    <message>
        <source>Restore</source>
        <translation>Restaurar</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximizar</translation>
    </message>
</context>
</TS>
