<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>BatchEstimate</name>
    <message numerus="yes">
        <source>less than a minute left for %n images</source>
        <extracomment>The time a batch has left when it is under a minute.</extracomment>
        <translation>
            <numerusform>less than a minute left for %n image</numerusform>
            <numerusform>less than a minute left for %n images</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>about %1 left for %n images</source>
        <extracomment>The time a batch has left, e.g. &quot;about 2 h 35 min left for 300 images&quot;.</extracomment>
        <translation>
            <numerusform>about %1 left for %n image</numerusform>
            <numerusform>about %1 left for %n images</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message numerus="yes">
        <source>%n of %1 complete</source>
        <translation>
            <numerusform>%n of %1 complete</numerusform>
            <numerusform>%n of %1 complete</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1; and %n more</source>
        <translation>
            <numerusform>%1; and %n more</numerusform>
            <numerusform>%1; and %n more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files could not be added: %1</source>
        <translation>
            <numerusform>%n file could not be added: %1</numerusform>
            <numerusform>%n files could not be added: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Upscaling stopped: %n of %1 images done</source>
        <translation>
            <numerusform>Upscaling stopped: %n of %1 images done</numerusform>
            <numerusform>Upscaling stopped: %n of %1 images done</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Upscaling finished: %n of %1 images done</source>
        <translation>
            <numerusform>Upscaling finished: %n of %1 images done</numerusform>
            <numerusform>Upscaling finished: %n of %1 images done</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FolderDrop</name>
    <message numerus="yes">
        <source>“%1” holds %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before a dropped folder with very many images is added; %1 is its name.</extracomment>
        <translation>
            <numerusform>“%1” holds %Ln image. Add it to the queue?</numerusform>
            <numerusform>“%1” holds %Ln images. Add them all to the queue?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The dropped folders hold %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before dropped folders with very many images are added.</extracomment>
        <translation>
            <numerusform>The dropped folders hold %Ln image. Add it to the queue?</numerusform>
            <numerusform>The dropped folders hold %Ln images. Add them all to the queue?</numerusform>
        </translation>
    </message>
</context>
</TS>
