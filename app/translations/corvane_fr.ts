<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>ClipboardShareService</name>
    <message>
        <source>Upscaled image copied to the clipboard</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DesktopPreviewPanel</name>
    <message>
        <source>Drop in an image to upscale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add one image or a batch, choose a model, then upscale locally on this PC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop images to add</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DesktopWindowControls</name>
    <message>
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message>
        <source>Private, on-device AI upscaling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No images added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1/%2 complete</source>
        <extracomment>The narrow top bar&apos;s count: completed / all images.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No images</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n of %1 complete</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1x</source>
        <extracomment>An enlargement factor, e.g. &quot;4x&quot;.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1x selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upscaled image could not be loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview image could not be loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before / After</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pinch to zoom, drag image to inspect, drag or tap the line to compare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upscale this image to compare before and after</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upscale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Anime or Photo, then add images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upscaling %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloads / Upscaled Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Engine failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upscaled image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use this folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>~%1s</source>
        <extracomment>An estimated time in seconds, e.g. &quot;~16s&quot;.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>~%1m</source>
        <extracomment>An estimated time in minutes, e.g. &quot;~1.6m&quot;.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1x%2 -&gt; %3x%4</source>
        <extracomment>A size before and after upscaling, e.g. &quot;1920x1080 -&gt; 7680x4320&quot;.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a PNG, JPEG or WebP image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot be read (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has a name that is not valid UTF-8; rename it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; </source>
        <extracomment>Separates the files named in the notice of files that could not be added.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1; and %n more</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files could not be added: %1</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1, %2, upscaled to %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2, failed: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2, stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2, to be upscaled to %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, zoom %2x</source>
        <extracomment>The compare viewer&apos;s picture: what it shows and its zoom, e.g. &quot;Before / After, zoom 2x&quot;.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <extracomment>Separates keys that do the same, e.g. &quot;Space or Return&quot;.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add an image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add several images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start upscaling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop upscaling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the previous or next image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove the selected image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compare the selected image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom in or out in the compare viewer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the whole picture in the compare viewer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close the compare viewer or this list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show these shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 upscaled</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Upscaling stopped: %n of %1 images done</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Upscaling finished: %n of %1 images done</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>EmptyQueue</name>
    <message>
        <source>Added images will appear here</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileErrors</name>
    <message>
        <source>Cannot open file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot create file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot replace file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot create directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid image data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, path = &apos;%2&apos; (%3)</source>
        <extracomment>A file operation that failed, the file&apos;s path and the system&apos;s reason.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file name is not valid UTF-8; rename the file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FullCompareViewer</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageImportPanel</name>
    <message>
        <source>Add image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Batch add</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageIntake</name>
    <message>
        <source>Could not decode %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Corvane Image Upscaler</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModelDeck</name>
    <message>
        <source>Model Selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upscaled files are saved automatically in this folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModelDropdown</name>
    <message>
        <source>Model</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModelType</name>
    <message>
        <source>Digital Art</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For digital art &amp; illustration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For most images</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NativeBridge</name>
    <message>
        <source>Windows NCNN upscale failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Engine upscale failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine crashed (exception 0x%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine crashed (signal %1, %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine was ended by signal %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine exited with code %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine exited with code %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read image orientation before upscaling.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not resize Windows output.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no image was written to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 x %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 megapixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 pixels on a side</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 at %2x</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs an engine pass over %2, which is larger than %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs %2 free in the engine folder; %3 is free</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 at %2x has nothing to upscale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is larger than %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ResultActionDock</name>
    <message>
        <source>Share upscaled image</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScaleSlider</name>
    <message>
        <source>drag to scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image scale</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusRibbon</name>
    <message>
        <source>offline</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TopBar</name>
    <message>
        <source>Corvane Image Upscaler</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offline engine</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpscaleJob</name>
    <message>
        <source>%1x%2</source>
        <extracomment>An image&apos;s size in pixels, width x height.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpscalerHomeScreen</name>
    <message>
        <source>Keyboard shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowControls</name>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
