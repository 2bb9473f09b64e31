<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>BatchEstimate</name>
    <message>
        <source>%1 min</source>
        <extracomment>A duration in minutes, e.g. &quot;35 min&quot;.</extracomment>
        <translation>%1分</translation>
    </message>
    <message>
        <source>%1 h</source>
        <extracomment>A duration in whole hours, e.g. &quot;3 h&quot;.</extracomment>
        <translation>%1時間</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <extracomment>A duration in hours and minutes, e.g. &quot;2 h 35 min&quot;.</extracomment>
        <translation>%1時間%2分</translation>
    </message>
    <message numerus="yes">
        <source>less than a minute left for %n images</source>
        <extracomment>The time a batch has left when it is under a minute.</extracomment>
        <translation>
            <numerusform>残り%n枚、あと1分足らず</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>about %1 left for %n images</source>
        <extracomment>The time a batch has left, e.g. &quot;about 2 h 35 min left for 300 images&quot;.</extracomment>
        <translation>
            <numerusform>残り%n枚、あと約%1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ClipboardShareService</name>
    <message>
        <source>Upscaled image copied to the clipboard</source>
        <translation>高画質化した画像をクリップボードにコピーしました</translation>
    </message>
</context>
<context>
    <name>DesktopPreviewPanel</name>
    <message>
        <source>Drop in an image to upscale</source>
        <translation>高画質化する画像をここにドロップ</translation>
    </message>
    <message>
        <source>Add one image or a batch, choose a model, then upscale locally on this PC.</source>
        <translation>画像を 1 枚またはまとめて追加し、モデルを選んで、この PC 上で高画質化します。</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>画像を選択</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>変換前</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>元画像</translation>
    </message>
    <message>
        <source>After</source>
        <translation>変換後</translation>
    </message>
    <message>
        <source>Drop images to add</source>
        <translation>ドロップして画像を追加</translation>
    </message>
</context>
<context>
    <name>DesktopUpscalerLayout</name>
    <message>
        <source>Scroll the settings</source>
        <translation>設定をスクロール</translation>
    </message>
</context>
<context>
    <name>DesktopWindowControls</name>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>DisplayTexts</name>
    <message>
        <source>Private, on-device AI upscaling</source>
        <translation>端末内で完結するプライベートな AI 高画質化</translation>
    </message>
    <message>
        <source>No images added</source>
        <translation>画像がありません</translation>
    </message>
    <message>
        <source>%1/%2 complete</source>
        <extracomment>The narrow top bar&apos;s count: completed / all images.</extracomment>
        <translation>%1/%2 完了</translation>
    </message>
    <message>
        <source>No images</source>
        <translation>画像なし</translation>
    </message>
    <message numerus="yes">
        <source>%n of %1 complete</source>
        <translation>
            <numerusform>%1 件中 %n 件完了</numerusform>
        </translation>
    </message>
    <message>
        <source>%1x</source>
        <extracomment>An enlargement factor, e.g. &quot;4x&quot;.</extracomment>
        <translation>%1 倍</translation>
    </message>
    <message>
        <source>%1x selected</source>
        <translation>%1 倍を選択中</translation>
    </message>
    <message>
        <source>Upscaled image could not be loaded</source>
        <translation>高画質化した画像を読み込めませんでした</translation>
    </message>
    <message>
        <source>Preview image could not be loaded</source>
        <translation>プレビュー画像を読み込めませんでした</translation>
    </message>
    <message>
        <source>Before / After</source>
        <translation>変換前 / 変換後</translation>
    </message>
    <message>
        <source>Original preview</source>
        <translation>元画像のプレビュー</translation>
    </message>
    <message>
        <source>Pinch to zoom, drag image to inspect, drag or tap the line to compare</source>
        <translation>ピンチで拡大、ドラッグで移動、線をドラッグまたはタップして比較</translation>
    </message>
    <message>
        <source>Upscale this image to compare before and after</source>
        <translation>この画像を高画質化すると変換前後を比較できます</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Upscale</source>
        <translation>高画質化</translation>
    </message>
    <message>
        <source>Choose Anime or Photo, then add images</source>
        <translation>アニメか写真を選び、画像を追加してください</translation>
    </message>
    <message>
        <source>Upscaling %1 of %2</source>
        <translation>%2 件中 %1 件目を処理中</translation>
    </message>
    <message>
        <source>No image</source>
        <translation>画像なし</translation>
    </message>
    <message>
        <source>Select image</source>
        <translation>画像を選択</translation>
    </message>
    <message>
        <source>Downloads / Upscaled Images</source>
        <translation>ダウンロード / Upscaled Images</translation>
    </message>
    <message>
        <source>Engine failed: %1</source>
        <translation>エンジンのエラー: %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>不明なエラー</translation>
    </message>
    <message>
        <source>Upscaled image</source>
        <translation>高画質化した画像</translation>
    </message>
    <message>
        <source>Use this folder</source>
        <translation>このフォルダーを使う</translation>
    </message>
    <message>
        <source>~%1s</source>
        <extracomment>An estimated time in seconds, e.g. &quot;~16s&quot;.</extracomment>
        <translation>約 %1 秒</translation>
    </message>
    <message>
        <source>~%1m</source>
        <translation>約 %1 分</translation>
    </message>
    <message>
        <source>%1x%2 -&gt; %3x%4</source>
        <extracomment>A size before and after upscaling, e.g. &quot;1920x1080 -&gt; 7680x4320&quot;.</extracomment>
        <translation>%1×%2 → %3×%4</translation>
    </message>
    <message>
        <source>%1 is damaged</source>
        <translation>%1 は破損しています</translation>
    </message>
    <message>
        <source>%1 is not a PNG, JPEG or WebP image</source>
        <translation>%1 は PNG・JPEG・WebP 画像ではありません</translation>
    </message>
    <message>
        <source>%1 cannot be read (%2)</source>
        <translation>%1 を読み込めません (%2)</translation>
    </message>
    <message>
        <source>%1 has a name that is not valid UTF-8; rename it</source>
        <translation>%1 のファイル名が正しい UTF-8 ではありません。名前を変更してください</translation>
    </message>
    <message>
        <source>; </source>
        <extracomment>Separates the files named in the notice of files that could not be added.</extracomment>
        <translation>、</translation>
    </message>
    <message numerus="yes">
        <source>%1; and %n more</source>
        <translation>
            <numerusform>%1、ほか %n 件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files could not be added: %1</source>
        <translation>
            <numerusform>%n 件のファイルを追加できませんでした: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1, %2, upscaled to %3</source>
        <translation>%1、%2、%3 に高画質化済み</translation>
    </message>
    <message>
        <source>%1, %2, failed: %3</source>
        <translation>%1、%2、失敗: %3</translation>
    </message>
    <message>
        <source>%1, %2, stopped</source>
        <translation>%1、%2、停止</translation>
    </message>
    <message>
        <source>%1, %2, to be upscaled to %3</source>
        <translation>%1、%2、%3 に高画質化予定</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>%1 を削除</translation>
    </message>
    <message>
        <source>%1, zoom %2x</source>
        <extracomment>The compare viewer&apos;s picture: what it shows and its zoom, e.g. &quot;Before / After, zoom 2x&quot;.</extracomment>
        <translation>%1、ズーム %2 倍</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <extracomment>Separates keys that do the same, e.g. &quot;Space or Return&quot;.</extracomment>
        <translation>%1 または %2</translation>
    </message>
    <message>
        <source>Add an image</source>
        <translation>画像を 1 枚追加</translation>
    </message>
    <message>
        <source>Add several images</source>
        <translation>複数の画像を追加</translation>
    </message>
    <message>
        <source>Start upscaling</source>
        <translation>高画質化を開始</translation>
    </message>
    <message>
        <source>Stop upscaling</source>
        <translation>高画質化を停止</translation>
    </message>
    <message>
        <source>Select the previous or next image</source>
        <translation>前または次の画像を選択</translation>
    </message>
    <message>
        <source>Remove the selected image</source>
        <translation>選択中の画像を削除</translation>
    </message>
    <message>
        <source>Compare the selected image</source>
        <translation>選択中の画像を比較</translation>
    </message>
    <message>
        <source>Zoom in or out in the compare viewer</source>
        <translation>比較画面で拡大・縮小</translation>
    </message>
    <message>
        <source>Show the whole picture in the compare viewer</source>
        <translation>比較画面で画像全体を表示</translation>
    </message>
    <message>
        <source>Close the compare viewer or this list</source>
        <translation>比較画面またはこの一覧を閉じる</translation>
    </message>
    <message>
        <source>Show these shortcuts</source>
        <translation>このショートカット一覧を表示</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 は失敗しました: %2</translation>
    </message>
    <message>
        <source>%1 upscaled</source>
        <translation>%1 を高画質化しました</translation>
    </message>
    <message numerus="yes">
        <source>Upscaling stopped: %n of %1 images done</source>
        <translation>
            <numerusform>高画質化を停止しました: %1 件中 %n 件完了</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Upscaling finished: %n of %1 images done</source>
        <translation>
            <numerusform>高画質化が終わりました: %1 件中 %n 件完了</numerusform>
        </translation>
    </message>
    <message>
        <source>The output folder %1 is no longer available; results are saved to %2</source>
        <extracomment>%1 is the remembered folder&apos;s path, %2 the default folder (&quot;Downloads / Upscaled Images&quot;).</extracomment>
        <translation>出力フォルダー %1 は使用できなくなりました。結果は %2 に保存されます</translation>
    </message>
    <message>
        <source>%1 was moved or deleted</source>
        <translation>%1 は移動または削除されました</translation>
    </message>
    <message>
        <source>Unavailable while upscaling</source>
        <translation>処理中は使用できません</translation>
    </message>
    <message>
        <source>the folder %1 holds no PNG, JPEG or WebP image</source>
        <translation>フォルダー %1 には PNG、JPEG、WebP の画像がありません</translation>
    </message>
</context>
<context>
    <name>EmptyQueue</name>
    <message>
        <source>Added images will appear here</source>
        <translation>追加した画像はここに表示されます</translation>
    </message>
</context>
<context>
    <name>FileErrors</name>
    <message>
        <source>Cannot open file</source>
        <translation>ファイルを開けません</translation>
    </message>
    <message>
        <source>Cannot read file</source>
        <translation>ファイルを読み込めません</translation>
    </message>
    <message>
        <source>Cannot write file</source>
        <translation>ファイルに書き込めません</translation>
    </message>
    <message>
        <source>Cannot create file</source>
        <translation>ファイルを作成できません</translation>
    </message>
    <message>
        <source>Cannot replace file</source>
        <translation>ファイルを置き換えられません</translation>
    </message>
    <message>
        <source>Cannot create directory</source>
        <translation>フォルダーを作成できません</translation>
    </message>
    <message>
        <source>Cannot open directory</source>
        <translation>フォルダーを開けません</translation>
    </message>
    <message>
        <source>Invalid image data</source>
        <translation>画像データが正しくありません</translation>
    </message>
    <message>
        <source>%1, path = &apos;%2&apos; (%3)</source>
        <extracomment>A file operation that failed, the file&apos;s path and the system&apos;s reason.</extracomment>
        <translation>%1、パス = &apos;%2&apos; (%3)</translation>
    </message>
    <message>
        <source>the file name is not valid UTF-8; rename the file</source>
        <translation>ファイル名が正しい UTF-8 ではありません。ファイル名を変更してください</translation>
    </message>
</context>
<context>
    <name>FolderDrop</name>
    <message numerus="yes">
        <source>“%1” holds %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before a dropped folder with very many images is added; %1 is its name.</extracomment>
        <translation>
            <numerusform>「%1」には %Ln 枚の画像があります。すべてキューに追加しますか？</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The dropped folders hold %Ln images. Add them all to the queue?</source>
        <extracomment>Asked before dropped folders with very many images are added.</extracomment>
        <translation>
            <numerusform>ドロップしたフォルダーには %Ln 枚の画像があります。すべてキューに追加しますか？</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FullCompareViewer</name>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>変換前</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>元画像</translation>
    </message>
    <message>
        <source>After</source>
        <translation>変換後</translation>
    </message>
</context>
<context>
    <name>ImageImportPanel</name>
    <message>
        <source>Add image</source>
        <translation>画像を追加</translation>
    </message>
    <message>
        <source>Batch add</source>
        <translation>まとめて追加</translation>
    </message>
</context>
<context>
    <name>ImageIntake</name>
    <message>
        <source>Could not decode %1: %2</source>
        <translation>%1 を読み込めませんでした: %2</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>画像</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>PNG・JPEG・WebP 画像ではありません</translation>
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
        <translation>モデル</translation>
    </message>
    <message>
        <source>Image Scale</source>
        <translation>倍率</translation>
    </message>
    <message>
        <source>Output Folder</source>
        <translation>保存先フォルダー</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>保存先フォルダー</translation>
    </message>
    <message>
        <source>Upscaled files are saved automatically in this folder.</source>
        <translation>高画質化したファイルはこのフォルダーに自動で保存されます。</translation>
    </message>
</context>
<context>
    <name>ModelDropdown</name>
    <message>
        <source>Model</source>
        <translation>モデル</translation>
    </message>
</context>
<context>
    <name>ModelType</name>
    <message>
        <source>Digital Art</source>
        <translation>デジタルアート</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>写真</translation>
    </message>
    <message>
        <source>For digital art &amp; illustration</source>
        <translation>デジタルアート・イラスト向け</translation>
    </message>
    <message>
        <source>For most images</source>
        <translation>ほとんどの画像向け</translation>
    </message>
</context>
<context>
    <name>NarrowUpscalerLayout</name>
    <message>
        <source>Scroll the page</source>
        <translation>ページをスクロール</translation>
    </message>
</context>
<context>
    <name>NativeBridge</name>
    <message>
        <source>Windows NCNN upscale failed: </source>
        <translation>Windows NCNN の高画質化に失敗しました: </translation>
    </message>
    <message>
        <source>Engine upscale failed: </source>
        <translation>高画質化に失敗しました: </translation>
    </message>
    <message>
        <source>the engine crashed (exception 0x%1)</source>
        <translation>エンジンがクラッシュしました (例外 0x%1)</translation>
    </message>
    <message>
        <source>the engine crashed (signal %1, %2)</source>
        <translation>エンジンがクラッシュしました (シグナル %1、%2)</translation>
    </message>
    <message>
        <source>the engine was ended by signal %1 (%2)</source>
        <translation>エンジンがシグナル %1 で終了しました (%2)</translation>
    </message>
    <message>
        <source>the engine exited with code %1</source>
        <translation>エンジンがコード %1 で終了しました</translation>
    </message>
    <message>
        <source>the engine exited with code %1: %2</source>
        <translation>エンジンがコード %1 で終了しました: %2</translation>
    </message>
    <message>
        <source>not a PNG, JPEG or WebP image</source>
        <translation>PNG・JPEG・WebP 画像ではありません</translation>
    </message>
    <message>
        <source>Could not read image orientation before upscaling.</source>
        <translation>高画質化の前に画像の向きを読み取れませんでした。</translation>
    </message>
    <message>
        <source>Could not resize Windows output.</source>
        <translation>結果を指定のサイズにできませんでした。</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 を読み込めません: %2</translation>
    </message>
    <message>
        <source>no image was written to %1</source>
        <translation>%1 に画像が書き込まれませんでした</translation>
    </message>
    <message>
        <source>%1 x %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 megapixels</source>
        <translation>エンジンの上限 %1 メガピクセル</translation>
    </message>
    <message>
        <source>the engine&apos;s limit of %1 pixels on a side</source>
        <translation>エンジンの上限 (一辺 %1 ピクセル)</translation>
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
        <translation>%1 を %2 倍</translation>
    </message>
    <message>
        <source>%1 needs an engine pass over %2, which is larger than %3</source>
        <translation>%1 には %2 のエンジン処理が必要ですが、%3 を超えています</translation>
    </message>
    <message>
        <source>%1 needs %2 free in the engine folder; %3 is free</source>
        <translation>%1 にはエンジンフォルダーに %2 の空きが必要です (空き %3)</translation>
    </message>
    <message>
        <source>%1 at %2x has nothing to upscale</source>
        <translation>%1 を %2 倍にしても高画質化するものがありません</translation>
    </message>
    <message>
        <source>%1 is larger than %2</source>
        <translation>%1 は %2 を超えています</translation>
    </message>
</context>
<context>
    <name>QueueStrip</name>
    <message>
        <source>Scroll the queue</source>
        <translation>キューをスクロール</translation>
    </message>
</context>
<context>
    <name>ResultActionDock</name>
    <message>
        <source>Share upscaled image</source>
        <translation>高画質化した画像を共有</translation>
    </message>
</context>
<context>
    <name>ScaleSlider</name>
    <message>
        <source>drag to scale</source>
        <translation>ドラッグで変更</translation>
    </message>
    <message>
        <source>Image scale</source>
        <translation>倍率</translation>
    </message>
</context>
<context>
    <name>StatusRibbon</name>
    <message>
        <source>offline</source>
        <translation>オフライン</translation>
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
        <translation>オフラインエンジン</translation>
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
        <translation>キーボードショートカット</translation>
    </message>
    <message>
        <source>Images to upscale</source>
        <translation>高画質化する画像</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Add all</source>
        <translation>すべて追加</translation>
    </message>
</context>
<context>
    <name>WindowControls</name>
    <message>
        <source>Restore</source>
        <translation>元に戻す</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
</context>
</TS>
