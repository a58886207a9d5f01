<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>LogActivityChart</name>
    <message>
        <source>Other codes</source>
        <translation>その他のコード</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(コードなし)</translation>
    </message>
    <message>
        <source>Entries over time (none with a time)</source>
        <translation>時間ごとのエントリ (時刻付きのものなし)</translation>
    </message>
    <message>
        <source>Entries per hour by log code (UTC)</source>
        <translation>イベントコード別の1時間あたりのエントリ (UTC)</translation>
    </message>
    <message>
        <source>Entries per day by log code (UTC)</source>
        <translation>イベントコード別の1日あたりのエントリ (UTC)</translation>
    </message>
    <message>
        <source>Entries per week by log code (UTC)</source>
        <translation>イベントコード別の1週間あたりのエントリ (UTC)</translation>
    </message>
    <message>
        <source>Entries per month by log code (UTC)</source>
        <translation>イベントコード別の1か月あたりのエントリ (UTC)</translation>
    </message>
    <message>
        <source>Entries per year by log code (UTC)</source>
        <translation>イベントコード別の1年あたりのエントリ (UTC)</translation>
    </message>
</context>
<context>
    <name>ProductionSetup</name>
    <message>
        <source>Set-up</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>システムイメージ</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(スキップ)</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>システムイメージを開く</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>ユーザーアプリ</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>ユーザーアプリを開く</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>ネットワーク情報</translation>
    </message>
    <message>
        <source>Open Network Info</source>
        <translation>ネットワーク情報を開く</translation>
    </message>
    <message>
        <source>Merged File</source>
        <translation>結合ファイル</translation>
    </message>
    <message>
        <source>Open Merged File</source>
        <translation>結合ファイルを開く</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Every module port present</source>
        <translation>接続中のすべてのモジュールポート</translation>
    </message>
    <message>
        <source>Program each module as it is plugged in</source>
        <translation>接続されたモジュールを順に書き込む</translation>
    </message>
    <message>
        <source>Result Log</source>
        <translation>結果ログ</translation>
    </message>
    <message>
        <source>JSON Lines file, appended to</source>
        <translation>JSON Lines ファイル (追記)</translation>
    </message>
    <message>
        <source>Choose the Result Log</source>
        <translation>結果ログを選択</translation>
    </message>
    <message>
        <source>Also write CSV</source>
        <translation>CSV にも書き込む</translation>
    </message>
    <message>
        <source>CSV file</source>
        <translation>CSV ファイル</translation>
    </message>
    <message>
        <source>Choose the CSV File</source>
        <translation>CSV ファイルを選択</translation>
    </message>
    <message>
        <source>Line Database</source>
        <translation>ラインのデータベース</translation>
    </message>
    <message>
        <source>none, or postgresql://user@host/database or sqlite:FILE</source>
        <translation>なし、または postgresql://user@host/database か sqlite:ファイル</translation>
    </message>
    <message>
        <source>Line database</source>
        <translation>ラインのデータベース</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>ステーション</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>ステーション名</translation>
    </message>
    <message>
        <source>Refuse duplicates</source>
        <translation>重複を拒否</translation>
    </message>
    <message>
        <source>A module whose ID was programmed before is not programmed again; otherwise it is marked</source>
        <translation>IDがすでにプログラムされたモジュールは再度プログラムしません。オフの場合は重複として示します</translation>
    </message>
    <message>
        <source>After programming</source>
        <translation>書き込み後</translation>
    </message>
    <message>
        <source>Purge logs after programming</source>
        <translation>書き込み後にログを消去</translation>
    </message>
    <message>
        <source>Boot and wait for</source>
        <translation>起動して待つテキスト</translation>
    </message>
    <message>
        <source>text on the console</source>
        <translation>コンソールのテキスト</translation>
    </message>
    <message>
        <source>Text to wait for after the boot</source>
        <translation>起動後に待つテキスト</translation>
    </message>
    <message>
        <source>within</source>
        <translation>制限時間</translation>
    </message>
    <message>
        <source>Boot time-out in seconds</source>
        <translation>起動のタイムアウト (秒)</translation>
    </message>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>Release package</source>
        <translation>リリースパッケージ</translation>
    </message>
    <message>
        <source>(image files)</source>
        <translation>(イメージファイル)</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>リリースパッケージを開く</translation>
    </message>
    <message>
        <source>Refuse image files that do not come from a signed release package</source>
        <translation>署名されたリリースパッケージ以外のイメージファイルを拒否します</translation>
    </message>
    <message>
        <source>Only signed release packages</source>
        <translation>署名済みリリースパッケージのみ</translation>
    </message>
</context>
<context>
    <name>RSSIViewDialog</name>
    <message>
        <source>RSSI View</source>
        <translation>RSSI ビュー</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>ファイルに保存</translation>
    </message>
    <message>
        <source>RSSI values</source>
        <translation>RSSI 値</translation>
    </message>
    <message>
        <source>No RSSI data</source>
        <translation>RSSI データがありません</translation>
    </message>
    <message>
        <source>Note: RSSI log values are not validated. Be sure to independently verify correctness of data.</source>
        <translation>注意: ログの RSSI 値は検証されていません。データが正しいことを必ずご自身で確認してください。</translation>
    </message>
    <message>
        <source>RSSI values in log order</source>
        <translation>ログ順の RSSI 値</translation>
    </message>
    <message>
        <source>value number</source>
        <translation>値の番号</translation>
    </message>
    <message>
        <source>dBm</source>
        <translation>dBm</translation>
    </message>
    <message>
        <source>RSSI distribution (bins of %1 dB)</source>
        <translation>RSSI の分布 (%1 dB 刻み)</translation>
    </message>
    <message>
        <source>values</source>
        <translation>値</translation>
    </message>
    <message>
        <source>count</source>
        <translation>個数</translation>
    </message>
    <message>
        <source>%1 dBm</source>
        <translation>%1 dBm</translation>
    </message>
    <message>
        <source>%1 to %2 dBm</source>
        <translation>%1～%2 dBm</translation>
    </message>
    <message>
        <source>No RSSI values</source>
        <translation>RSSI 値はありません</translation>
    </message>
    <message numerus="yes">
        <source>%n values in log order, from %1 to %2 dBm</source>
        <translation>
            <numerusform>ログ順の %n 個の値、%1～%2 dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Values per bin: %1</source>
        <translation>刻みごとの値: %1</translation>
    </message>
</context>
<context>
    <name>TarvexaModuleUpdate</name>
    <message>
        <source>Please connect/reconnect the USB cable</source>
        <translation>USB ケーブルを接続または再接続してください</translation>
    </message>
    <message>
        <source>Resetting Tarvexa device</source>
        <translation>Tarvexa デバイスをリセットしています</translation>
    </message>
    <message>
        <source>Please reset the device</source>
        <translation>デバイスをリセットしてください</translation>
    </message>
</context>
<context>
    <name>common_dialogs</name>
    <message>
        <source>Info</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Device Connection</source>
        <translation>デバイスの接続</translation>
    </message>
    <message>
        <source>Select Device</source>
        <translation>デバイスを選択</translation>
    </message>
    <message>
        <source>Select Device...</source>
        <translation>デバイスを選択...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>再検出</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Not Connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Module ID</source>
        <translation>モジュール ID</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Registration Code</source>
        <translation>登録コード</translation>
    </message>
    <message>
        <source>Module Type</source>
        <translation>モジュールの種類</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>セクション</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>システムイメージ</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(スキップ)</translation>
    </message>
    <message>
        <source>Open SystemImage</source>
        <translation>システムイメージを開く</translation>
    </message>
    <message>
        <source>Browse System Image</source>
        <translation>システムイメージを参照</translation>
    </message>
    <message>
        <source>System Image progress</source>
        <translation>システムイメージの進行状況</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>ユーザーアプリ</translation>
    </message>
    <message>
        <source>Open UserApp</source>
        <translation>ユーザーアプリを開く</translation>
    </message>
    <message>
        <source>Browse User App</source>
        <translation>ユーザーアプリを参照</translation>
    </message>
    <message>
        <source>User App progress</source>
        <translation>ユーザーアプリの進行状況</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>ネットワーク情報</translation>
    </message>
    <message>
        <source>Network Info file</source>
        <translation>ネットワーク情報ファイル</translation>
    </message>
    <message>
        <source>Open NetworkUpdate</source>
        <translation>ネットワーク情報を開く</translation>
    </message>
    <message>
        <source>Browse Network Info file</source>
        <translation>ネットワーク情報ファイルを参照</translation>
    </message>
    <message>
        <source>Download the latest NetworkUpdate.bin</source>
        <translation>最新の NetworkUpdate.bin をダウンロード</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message>
        <source>Network Info progress</source>
        <translation>ネットワーク情報の進行状況</translation>
    </message>
    <message>
        <source>Automatically boot after programming</source>
        <translation>書き込み後に自動で起動する</translation>
    </message>
    <message>
        <source>Automatically purge logs after programming</source>
        <translation>書き込み後にログを自動で消去する</translation>
    </message>
    <message>
        <source>BLE Image</source>
        <translation>BLE イメージ</translation>
    </message>
    <message>
        <source>Browse BLE Image</source>
        <translation>BLE イメージを参照</translation>
    </message>
    <message>
        <source>BLE Image progress</source>
        <translation>BLE イメージの進行状況</translation>
    </message>
    <message>
        <source>Update Device</source>
        <translation>デバイスを更新</translation>
    </message>
    <message>
        <source>Device Output</source>
        <translation>デバイス出力</translation>
    </message>
    <message>
        <source>Boot Device</source>
        <translation>デバイスを起動</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Device console</source>
        <translation>デバイスコンソール</translation>
    </message>
    <message>
        <source>Boot device to view output...</source>
        <translation>出力を表示するにはデバイスを起動してください...</translation>
    </message>
    <message>
        <source>Device Logs</source>
        <translation>デバイスログ</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>読み込み</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>Log loading</source>
        <translation>ログを読み込み中</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>検索</translation>
    </message>
    <message>
        <source>Text in log code or detail</source>
        <translation>イベントコードまたは詳細のテキスト</translation>
    </message>
    <message>
        <source>From</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Show only the entries of this time range (UTC)</source>
        <translation>この期間のエントリのみ表示 (UTC)</translation>
    </message>
    <message>
        <source>Entries from (UTC)</source>
        <translation>エントリの開始日時 (UTC)</translation>
    </message>
    <message>
        <source>to</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Entries until (UTC)</source>
        <translation>エントリの終了日時 (UTC)</translation>
    </message>
    <message>
        <source>Log codes shown</source>
        <translation>表示するイベントコード</translation>
    </message>
    <message>
        <source>Tick the log codes to show; the number of entries of each is in brackets</source>
        <translation>表示するイベントコードにチェックを入れます。括弧内はそれぞれのエントリ数です</translation>
    </message>
    <message>
        <source>Device log entries</source>
        <translation>デバイスログのエントリ</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>アクティビティ</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>エクスポート...</translation>
    </message>
    <message>
        <source>Record every byte sent to and received from the device, with the port&apos;s events, in a trace file (from the next connection on)</source>
        <translation>デバイスとの間で送受信したすべてのバイトをポートのイベントとともにトレースファイルに記録します (次回の接続から)</translation>
    </message>
    <message>
        <source>Trace serial traffic</source>
        <translation>シリアル通信を記録</translation>
    </message>
    <message>
        <source>Records the serial traffic of each connection in a trace file; the file&apos;s path is written to the activity log</source>
        <translation>各接続のシリアル通信をトレースファイルに記録します。ファイルのパスはアクティビティログに書き込まれます</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>The language of the window; a new choice takes effect when Quillark starts again</source>
        <translation>ウィンドウの言語です。新しい選択は Quillark の次回起動時に反映されます</translation>
    </message>
    <message>
        <source>Activity log</source>
        <translation>アクティビティログ</translation>
    </message>
    <message>
        <source>Update Latest SDK 2</source>
        <translation>最新版に更新 (SDK 2)</translation>
    </message>
    <message>
        <source>Update Latest SDK 1 (Legacy)</source>
        <translation>最新版に更新 (SDK 1、旧版)</translation>
    </message>
    <message>
        <source>Skip Update</source>
        <translation>更新しない</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手動</translation>
    </message>
    <message>
        <source>Browse Image Downloads</source>
        <translation>イメージのダウンロードを見る</translation>
    </message>
    <message>
        <source>Browse User App Downloads</source>
        <translation>ユーザーアプリのダウンロードを見る</translation>
    </message>
    <message>
        <source>Browse BLE Image Downloads</source>
        <translation>BLE イメージのダウンロードを見る</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Connecting... </source>
        <translation>接続しています... </translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Connected - Ready</source>
        <translation>接続済み - 準備完了</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>切断しています...</translation>
    </message>
    <message>
        <source>Connected - Update In Progress</source>
        <translation>接続済み - 更新中</translation>
    </message>
    <message>
        <source>Connected - Device Running</source>
        <translation>接続済み - デバイス実行中</translation>
    </message>
    <message>
        <source>Connected - Log Loading</source>
        <translation>接続済み - ログ読み込み中</translation>
    </message>
    <message>
        <source>Program the images of a signed release package</source>
        <translation>署名されたリリースパッケージのイメージを書き込みます</translation>
    </message>
    <message>
        <source>Open Release Package...</source>
        <translation>リリースパッケージを開く...</translation>
    </message>
    <message>
        <source>Program image files chosen one by one again</source>
        <translation>個別に選んだイメージファイルの書き込みに戻ります</translation>
    </message>
    <message>
        <source>Close Package</source>
        <translation>パッケージを閉じる</translation>
    </message>
</context>
<context>
    <name>networkVersionDialog</name>
    <message>
        <source>Select Network Info Version</source>
        <translation>ネットワーク情報のバージョンを選択</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message>
        <source>SDK 2.0+ Default</source>
        <translation>SDK 2.0+ 標準</translation>
    </message>
    <message>
        <source>SDK 2.0+ Warm Start</source>
        <translation>SDK 2.0+ ウォームスタート</translation>
    </message>
    <message>
        <source>SDK 2.0+ Cold Start</source>
        <translation>SDK 2.0+ コールドスタート</translation>
    </message>
    <message>
        <source>SDK 1.5.6 (or earlier)</source>
        <translation>SDK 1.5.6 (以前)</translation>
    </message>
</context>
<context>
    <name>quillark::LogActivityChart</name>
    <message>
        <source>%1
%2: %3 entries
Click to show this time range</source>
        <translation>%1
%2: %3 件のエントリ
クリックするとこの期間を表示します</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2 entries from %3 to %4. %5</source>
        <translation>%1: %3 から %4 までの %2 件のエントリ。%5</translation>
    </message>
</context>
<context>
    <name>quillark::LogTableModel</name>
    <message>
        <source>Timestamp</source>
        <translation>タイムスタンプ</translation>
    </message>
    <message>
        <source>Log Code</source>
        <translation>イベントコード</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>詳細</translation>
    </message>
</context>
<context>
    <name>quillark::MainWindow</name>
    <message>
        <source>Select &quot;Auto&quot; for devices that don&apos;t have dedicated reset functions or buttons - i.e. Tarvexa Pindle, Tarvexa Tornsel, or custom boards depending on the design.

If the serial port is known and manual reset is possible, then select &quot;Manual&quot; and choose the port.</source>
        <translation>専用のリセット機能やボタンがないデバイス (Tarvexa Pindle、Tarvexa Tornsel、設計によってはカスタムボード) には「自動」を選択してください。

シリアルポートが分かっていて手動でリセットできる場合は、「手動」を選択してポートを選んでください。</translation>
    </message>
    <message>
        <source>Auto</source>
        <comment>the device list entry that waits for a newly plugged device</comment>
        <translation>自動</translation>
    </message>
    <message>
        <source>Attempting to connecting to %1
</source>
        <translation>%1 への接続を試みています
</translation>
    </message>
    <message>
        <source> cancelled
</source>
        <translation> キャンセルしました
</translation>
    </message>
    <message>
        <source>Disconnecting
</source>
        <translation>切断しています
</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>No device connected</source>
        <translation>デバイスが接続されていません</translation>
    </message>
    <message>
        <source>Connected
</source>
        <translation>接続しました
</translation>
    </message>
    <message>
        <source>Error: invalid chip_type
</source>
        <translation>エラー: 無効な chip_type
</translation>
    </message>
    <message>
        <source>Module ID: %1
</source>
        <translation>モジュール ID: %1
</translation>
    </message>
    <message>
        <source>Registration Code: %1
</source>
        <translation>登録コード: %1
</translation>
    </message>
    <message>
        <source>Module Type: %1
</source>
        <translation>モジュールの種類: %1
</translation>
    </message>
    <message>
        <source>Error: %1
</source>
        <translation>エラー: %1
</translation>
    </message>
    <message>
        <source>Connecting to %1... </source>
        <translation>%1 に接続しています... </translation>
    </message>
    <message>
        <source>The serial worker has not stopped %1 ms after it was asked to; waiting for it
</source>
        <translation>シリアル処理は停止要求から %1 ms 経っても停止していません。停止を待っています
</translation>
    </message>
    <message>
        <source>Connection Lost</source>
        <translation>接続が切れました</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>Show All Codes</source>
        <translation>すべてのコードを表示</translation>
    </message>
    <message>
        <source>Show Only This Code</source>
        <translation>このコードのみ表示</translation>
    </message>
    <message>
        <source>Search log codes and details</source>
        <translation>イベントコードと詳細を検索</translation>
    </message>
    <message>
        <source>%1 of %2 entries</source>
        <translation>%2 件中 %1 件のエントリ</translation>
    </message>
    <message>
        <source>Load From Device</source>
        <translation>デバイスから読み込む</translation>
    </message>
    <message>
        <source>Load From File</source>
        <translation>ファイルから読み込む</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>ファイルに保存</translation>
    </message>
    <message>
        <source>Export Text File</source>
        <translation>テキストファイルにエクスポート</translation>
    </message>
    <message>
        <source>Purge Device Log</source>
        <translation>デバイスログを消去</translation>
    </message>
    <message>
        <source>Convert RSSI</source>
        <translation>RSSI を抽出</translation>
    </message>
    <message>
        <source>Export Shown Entries...</source>
        <translation>表示中のエントリをエクスポート...</translation>
    </message>
    <message>
        <source>Found %1 log entries
</source>
        <translation>%1 件のログエントリが見つかりました
</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(コードなし)</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No log entries shown!</source>
        <translation>表示されているログエントリがありません!</translation>
    </message>
    <message>
        <source>Export Shown Entries As</source>
        <translation>表示中のエントリに名前を付けてエクスポート</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</source>
        <translation>テキストログ (*.log);;テキストログ (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>%1 を保存できませんでした:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 を保存しました</translation>
    </message>
    <message>
        <source>%1 shown log entries exported to: %2
</source>
        <translation>表示中の %1 件のログエントリをエクスポートしました: %2
</translation>
    </message>
    <message>
        <source>Log loaded from device
</source>
        <translation>デバイスからログを読み込みました
</translation>
    </message>
    <message>
        <source>Select Log File</source>
        <translation>ログファイルを選択</translation>
    </message>
    <message>
        <source>Binary log files (*.bin);;All Files (*.*)</source>
        <translation>バイナリログファイル (*.bin);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Could not load log file
%1</source>
        <translation>ログファイルを読み込めませんでした
%1</translation>
    </message>
    <message>
        <source>Log loaded from file: %1</source>
        <translation>ファイルからログを読み込みました: %1</translation>
    </message>
    <message>
        <source>No log loaded!</source>
        <translation>ログが読み込まれていません!</translation>
    </message>
    <message>
        <source>Save Log File As</source>
        <translation>ログファイルに名前を付けて保存</translation>
    </message>
    <message>
        <source>Binary Log (*.bin)</source>
        <translation>バイナリログ (*.bin)</translation>
    </message>
    <message>
        <source>Log saved to file: %1
</source>
        <translation>ログをファイルに保存しました: %1
</translation>
    </message>
    <message>
        <source>Export Log Text File As</source>
        <translation>ログをテキストファイルとしてエクスポート</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>テキストログ (*.log);;テキストログ (*.txt)</translation>
    </message>
    <message>
        <source>Log exported to: %1
</source>
        <translation>ログをエクスポートしました: %1
</translation>
    </message>
    <message>
        <source>This will permanently erase the logs on the connected device. Are you sure you want to continue?</source>
        <translation>接続されたデバイスのログが完全に消去されます。続行してもよろしいですか?</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>システムの言語</translation>
    </message>
    <message>
        <source>Quillark ready
</source>
        <translation>Quillark の準備ができました
</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>システムイメージを開く</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>ユーザーアプリを開く</translation>
    </message>
    <message>
        <source>Open Network Update</source>
        <translation>ネットワーク情報を開く</translation>
    </message>
    <message>
        <source>Open BLE Image</source>
        <translation>BLE イメージを開く</translation>
    </message>
    <message>
        <source>Image Files (*.img *.bin);;All Files (*.*)</source>
        <translation>イメージファイル (*.img *.bin);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Quillark shows the chosen language from its next start.</source>
        <translation>選択した言語は Quillark の次回起動時から表示されます。</translation>
    </message>
    <message>
        <source>Export Activity Log As</source>
        <translation>アクティビティログに名前を付けてエクスポート</translation>
    </message>
    <message>
        <source>Activity log exported to: %1
</source>
        <translation>アクティビティログをエクスポートしました: %1
</translation>
    </message>
    <message>
        <source>Tracing serial traffic to %1
</source>
        <translation>シリアル通信を %1 に記録しています
</translation>
    </message>
    <message>
        <source>Serial traffic is not traced: %1
</source>
        <translation>シリアル通信は記録されません: %1
</translation>
    </message>
    <message>
        <source>Cancel Download</source>
        <translation>ダウンロードをキャンセル</translation>
    </message>
    <message>
        <source>Invalid selection</source>
        <translation>無効な選択です</translation>
    </message>
    <message>
        <source>Save NetworkUpdate.bin as</source>
        <translation>NetworkUpdate.bin に名前を付けて保存</translation>
    </message>
    <message>
        <source>NetworkUpdate (*.bin)</source>
        <translation>NetworkUpdate (*.bin)</translation>
    </message>
    <message>
        <source>Downloading Network Info...</source>
        <translation>ネットワーク情報をダウンロードしています...</translation>
    </message>
    <message>
        <source>Cannot create a temporary file: %1</source>
        <translation>一時ファイルを作成できません: %1</translation>
    </message>
    <message>
        <source>
Downloading latest %1 network information to temp file %2 ... </source>
        <translation>
最新の %1 ネットワーク情報を一時ファイル %2 にダウンロードしています... </translation>
    </message>
    <message>
        <source>cancelled
</source>
        <translation>キャンセルしました
</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>ダウンロードに失敗しました</translation>
    </message>
    <message>
        <source>done
</source>
        <translation>完了
</translation>
    </message>
    <message>
        <source>SDK 1 (Legacy)</source>
        <translation>SDK 1 (旧版)</translation>
    </message>
    <message>
        <source>The device was disconnected; nothing was programmed
</source>
        <translation>デバイスが切断されたため、何も書き込まれませんでした
</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>更新が選択されていません</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>システムイメージを書き込むと既存のユーザーアプリが上書きされる可能性がありますが、新しいユーザーアプリが指定されていません。続行してもよろしいですか?</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>ファイルが見つかりません: %1</translation>
    </message>
    <message>
        <source>No BLE firmware selected</source>
        <translation>BLE ファームウェアが選択されていません</translation>
    </message>
    <message>
        <source>USB ID %1:%2</source>
        <translation>USB ID %1:%2</translation>
    </message>
    <message>
        <source>it is not a USB device</source>
        <translation>USB デバイスではありません</translation>
    </message>
    <message>
        <source>%1 is not a Tarvexa module or BLE adapter (%2), so Quillark cannot connect to it. Choose the port of your device, or &quot;Auto&quot; and plug the device in.</source>
        <translation>%1 は Tarvexa のモジュールでも BLE アダプターでもない (%2) ため、Quillark は接続できません。デバイスのポートを選ぶか、「自動」を選んでからデバイスを接続してください。</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of the 8 bytes of a record header</source>
        <translation>ログは最初のレコードで途切れています: レコードヘッダー 8 バイトのうち %1 バイト</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of the 8 bytes of a record header</source>
        <translation>ログはエントリ %1 の後で途切れています: レコードヘッダー 8 バイトのうち %2 バイト</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of %2 bytes of a record</source>
        <translation>ログは最初のレコードで途切れています: レコード %2 バイトのうち %1 バイト</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of %3 bytes of a record</source>
        <translation>ログはエントリ %1 の後で途切れています: レコード %3 バイトのうち %2 バイト</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>An update is in progress. Disconnect and leave the module without a complete image?</source>
        <translation>更新が進行中です。切断して、モジュールを完全なイメージがない状態のままにしますか?</translation>
    </message>
    <message>
        <source>Continue Update</source>
        <translation>更新を続ける</translation>
    </message>
    <message>
        <source>Update stopped: the module does not hold a complete image
</source>
        <translation>更新を中止しました: モジュールには完全なイメージがありません
</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>リリースパッケージを開く</translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All Files (*.*)</source>
        <translation>リリースパッケージ (*.qpkg);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Release package %1: %2, signed by key %3
</source>
        <translation>リリースパッケージ %1: %2、鍵 %3 で署名
</translation>
    </message>
    <message>
        <source>Release %1, signed by key %2. Trusted comment: %3</source>
        <translation>リリース %1、鍵 %2 で署名。信頼済みコメント: %3</translation>
    </message>
</context>
<context>
    <name>quillark::ProductionWindow</name>
    <message>
        <source>Capturing</source>
        <translation>捕捉中</translation>
    </message>
    <message>
        <source>Identifying</source>
        <translation>識別中</translation>
    </message>
    <message>
        <source>Programming</source>
        <translation>書き込み中</translation>
    </message>
    <message>
        <source>Purging log</source>
        <translation>ログ消去中</translation>
    </message>
    <message>
        <source>Boot check</source>
        <translation>起動確認</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Abandoned</source>
        <translation>中断</translation>
    </message>
    <message>
        <source>DUPLICATE ID</source>
        <translation>ID 重複</translation>
    </message>
    <message>
        <source>This module ID was programmed before in this result log, or is at another port now</source>
        <translation>このモジュール ID はこの結果ログで既に書き込まれているか、現在ほかのポートにあります</translation>
    </message>
    <message>
        <source>USB %1</source>
        <translation>USB %1</translation>
    </message>
    <message>
        <source>USB location unknown</source>
        <translation>USB の位置は不明</translation>
    </message>
    <message>
        <source>Module ID: %1</source>
        <translation>モジュール ID: %1</translation>
    </message>
    <message>
        <source>(not read yet)</source>
        <translation>(未読み取り)</translation>
    </message>
    <message>
        <source>(not read)</source>
        <translation>(読み取れず)</translation>
    </message>
    <message>
        <source>Programmed; the record is in the result log</source>
        <translation>書き込み完了。記録は結果ログにあります</translation>
    </message>
    <message>
        <source>Waiting for a module</source>
        <translation>モジュールを待機中</translation>
    </message>
    <message>
        <source>Time at %1: %2</source>
        <translation>%1 の時間: %2</translation>
    </message>
    <message>
        <source>%1: %2, duplicate module ID</source>
        <translation>%1: %2、モジュール ID 重複</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Module ID %1</source>
        <translation>モジュール ID %1</translation>
    </message>
    <message>
        <source>State at %1: %2</source>
        <translation>%1 の状態: %2</translation>
    </message>
    <message>
        <source>Progress at %1</source>
        <translation>%1 の進行状況</translation>
    </message>
    <message>
        <source>Duplicate module ID at %1</source>
        <translation>%1 のモジュール ID が重複</translation>
    </message>
    <message>
        <source>Production - Tarvexa Quillark</source>
        <translation>量産 - Tarvexa Quillark</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>開始(&amp;S)</translation>
    </message>
    <message>
        <source>Start programming (F5)</source>
        <translation>書き込みを開始 (F5)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>停止(&amp;T)</translation>
    </message>
    <message>
        <source>Finish the modules in progress and start no new one; a second Stop abandons them (Shift+F5)</source>
        <translation>書き込み中のモジュールを完了させ、新しいモジュールは開始しません。もう一度停止すると中断します (Shift+F5)</translation>
    </message>
    <message>
        <source>Counters</source>
        <translation>カウンター</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>モジュール</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>更新が選択されていません</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>ファイルが見つかりません: %1</translation>
    </message>
    <message>
        <source>Enter the text to wait for on the console after the boot</source>
        <translation>起動後にコンソールで待つテキストを入力してください</translation>
    </message>
    <message>
        <source>Choose the result log file</source>
        <translation>結果ログのファイルを選択してください</translation>
    </message>
    <message>
        <source>Choose the CSV file, or clear &quot;Also write CSV&quot;</source>
        <translation>CSV ファイルを選択するか、「CSV にも書き込む」をオフにしてください</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>システムイメージを書き込むと既存のユーザーアプリが上書きされる可能性がありますが、新しいユーザーアプリが指定されていません。続行してもよろしいですか?</translation>
    </message>
    <message>
        <source>Result log: %1</source>
        <translation>結果ログ: %1</translation>
    </message>
    <message>
        <source>Result log: removed an incomplete last record (%1 bytes) left by an interrupted run</source>
        <translation>結果ログ: 中断された実行が残した不完全な最後の記録 (%1 バイト) を削除しました</translation>
    </message>
    <message>
        <source>No module port present</source>
        <translation>モジュールのポートがありません</translation>
    </message>
    <message>
        <source>Watching for modules: plug them in</source>
        <translation>モジュールを待っています: 接続してください</translation>
    </message>
    <message numerus="yes">
        <source>Programming %n module(s)</source>
        <translation>
            <numerusform>%n 個のモジュールを書き込み中</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>停止中</translation>
    </message>
    <message>
        <source>Finishing the modules in progress at %1. Stop again abandons them.</source>
        <translation>%1 で書き込み中のモジュールを完了しています。もう一度停止すると中断します。</translation>
    </message>
    <message>
        <source>Abandoning the modules in progress at %1</source>
        <translation>%1 で書き込み中のモジュールを中断しています</translation>
    </message>
    <message>
        <source>%1; no new modules are started</source>
        <translation>%1。新しいモジュールは開始しません</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>停止しました</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>完了しました</translation>
    </message>
    <message>
        <source>Programmed</source>
        <translation>書き込み済み</translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation>重複</translation>
    </message>
    <message>
        <source>Yield</source>
        <translation>歩留まり</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Modules per hour</source>
        <translation>モジュール/時</translation>
    </message>
    <message>
        <source>(none chosen)</source>
        <translation>(未選択)</translation>
    </message>
    <message>
        <source>Modules are being programmed at %1. Abandon them and close the window?</source>
        <translation>%1 でモジュールを書き込み中です。中断してウィンドウを閉じますか?</translation>
    </message>
    <message>
        <source>Production...</source>
        <translation>量産...</translation>
    </message>
    <message>
        <source>Program many modules at once (Ctrl+Shift+P)</source>
        <translation>複数のモジュールを一度に書き込む (Ctrl+Shift+P)</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>量産</translation>
    </message>
    <message>
        <source>Images (*.bin);;All files (*)</source>
        <translation>イメージ (*.bin);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>%1 &lt;b&gt;%2&lt;/b&gt;</source>
        <extracomment>A counter: its name (%1) and its value in bold (%2).</extracomment>
        <translation>%1 &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The line database&apos;s password goes in ~/.pgpass or a service file, not in the URL: the window keeps its set-up in the settings</source>
        <translation>ラインのデータベースのパスワードは URL ではなく ~/.pgpass かサービスファイルに書いてください。このウィンドウは設定内容を設定に保存します</translation>
    </message>
    <message numerus="yes">
        <source>%n record(s) wait in %1 for the line database; they are delivered at the next start</source>
        <translation>
            <numerusform>%n 件の記録が %1 でラインのデータベースを待っています。次回の起動時に送られます</numerusform>
        </translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All files (*)</source>
        <translation>リリースパッケージ (*.qpkg);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Choose either a release package or image files, not both.</source>
        <translation>リリースパッケージかイメージファイルのどちらか一方を選んでください。</translation>
    </message>
    <message>
        <source>Only signed release packages are programmed here: choose a release package instead of image files.</source>
        <translation>ここでは署名済みリリースパッケージのみを書き込みます。イメージファイルではなくリリースパッケージを選んでください。</translation>
    </message>
</context>
<context>
    <name>quillark::RSSIViewDialog</name>
    <message numerus="yes">
        <source>Chart of the %n RSSI values in log order, in dBm</source>
        <translation>
            <numerusform>ログ順の %n 個の RSSI 値のグラフ (dBm)</numerusform>
        </translation>
    </message>
    <message>
        <source>Histogram of the RSSI values, number of values per %1 dBm bin</source>
        <translation>RSSI 値のヒストグラム (%1 dBm 刻みごとの値の個数)</translation>
    </message>
    <message>
        <source>No RSSI data!</source>
        <translation>RSSI データがありません!</translation>
    </message>
    <message>
        <source>Save RSSI Log As</source>
        <translation>RSSI ログに名前を付けて保存</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>テキストログ (*.log);;テキストログ (*.txt)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>%1 を保存できませんでした:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 を保存しました</translation>
    </message>
</context>
</TS>
