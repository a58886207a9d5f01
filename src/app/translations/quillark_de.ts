<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>LogActivityChart</name>
    <message>
        <source>Other codes</source>
        <translation>Andere Codes</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(kein Code)</translation>
    </message>
    <message>
        <source>Entries over time (none with a time)</source>
        <translation>Einträge im Zeitverlauf (keiner mit Zeitangabe)</translation>
    </message>
    <message>
        <source>Entries per hour by log code (UTC)</source>
        <translation>Einträge pro Stunde nach Ereigniscode (UTC)</translation>
    </message>
    <message>
        <source>Entries per day by log code (UTC)</source>
        <translation>Einträge pro Tag nach Ereigniscode (UTC)</translation>
    </message>
    <message>
        <source>Entries per week by log code (UTC)</source>
        <translation>Einträge pro Woche nach Ereigniscode (UTC)</translation>
    </message>
    <message>
        <source>Entries per month by log code (UTC)</source>
        <translation>Einträge pro Monat nach Ereigniscode (UTC)</translation>
    </message>
    <message>
        <source>Entries per year by log code (UTC)</source>
        <translation>Einträge pro Jahr nach Ereigniscode (UTC)</translation>
    </message>
</context>
<context>
    <name>ProductionSetup</name>
    <message>
        <source>Set-up</source>
        <translation>Einrichtung</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>System-Image</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(überspringen)</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>System-Image öffnen</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>Benutzeranwendung</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>Benutzeranwendung öffnen</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>Netzwerkinformationen</translation>
    </message>
    <message>
        <source>Open Network Info</source>
        <translation>Netzwerkinformationen öffnen</translation>
    </message>
    <message>
        <source>Merged File</source>
        <translation>Zusammengeführte Datei</translation>
    </message>
    <message>
        <source>Open Merged File</source>
        <translation>Zusammengeführte Datei öffnen</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>Every module port present</source>
        <translation>Jeder vorhandene Modul-Port</translation>
    </message>
    <message>
        <source>Program each module as it is plugged in</source>
        <translation>Jedes Modul beim Einstecken programmieren</translation>
    </message>
    <message>
        <source>Result Log</source>
        <translation>Ergebnisprotokoll</translation>
    </message>
    <message>
        <source>JSON Lines file, appended to</source>
        <translation>JSON-Lines-Datei, wird fortgeschrieben</translation>
    </message>
    <message>
        <source>Choose the Result Log</source>
        <translation>Ergebnisprotokoll wählen</translation>
    </message>
    <message>
        <source>Also write CSV</source>
        <translation>Auch CSV schreiben</translation>
    </message>
    <message>
        <source>CSV file</source>
        <translation>CSV-Datei</translation>
    </message>
    <message>
        <source>Choose the CSV File</source>
        <translation>CSV-Datei wählen</translation>
    </message>
    <message>
        <source>Line Database</source>
        <translation>Liniendatenbank</translation>
    </message>
    <message>
        <source>none, or postgresql://user@host/database or sqlite:FILE</source>
        <translation>keine, oder postgresql://user@host/database oder sqlite:DATEI</translation>
    </message>
    <message>
        <source>Line database</source>
        <translation>Liniendatenbank</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>Name der Station</translation>
    </message>
    <message>
        <source>Refuse duplicates</source>
        <translation>Duplikate ablehnen</translation>
    </message>
    <message>
        <source>A module whose ID was programmed before is not programmed again; otherwise it is marked</source>
        <translation>Ein Modul, dessen ID schon einmal programmiert wurde, wird nicht erneut programmiert; sonst wird es als Duplikat markiert</translation>
    </message>
    <message>
        <source>After programming</source>
        <translation>Nach dem Programmieren</translation>
    </message>
    <message>
        <source>Purge logs after programming</source>
        <translation>Protokolle nach dem Programmieren löschen</translation>
    </message>
    <message>
        <source>Boot and wait for</source>
        <translation>Starten und warten auf</translation>
    </message>
    <message>
        <source>text on the console</source>
        <translation>Text auf der Konsole</translation>
    </message>
    <message>
        <source>Text to wait for after the boot</source>
        <translation>Text, auf den nach dem Start gewartet wird</translation>
    </message>
    <message>
        <source>within</source>
        <translation>innerhalb von</translation>
    </message>
    <message>
        <source>Boot time-out in seconds</source>
        <translation>Start-Zeitlimit in Sekunden</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Release package</source>
        <translation>Release-Paket</translation>
    </message>
    <message>
        <source>(image files)</source>
        <translation>(Image-Dateien)</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>Release-Paket öffnen</translation>
    </message>
    <message>
        <source>Refuse image files that do not come from a signed release package</source>
        <translation>Image-Dateien ablehnen, die nicht aus einem signierten Release-Paket stammen</translation>
    </message>
    <message>
        <source>Only signed release packages</source>
        <translation>Nur signierte Release-Pakete</translation>
    </message>
</context>
<context>
    <name>RSSIViewDialog</name>
    <message>
        <source>RSSI View</source>
        <translation>RSSI-Ansicht</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>In Datei speichern</translation>
    </message>
    <message>
        <source>RSSI values</source>
        <translation>RSSI-Werte</translation>
    </message>
    <message>
        <source>No RSSI data</source>
        <translation>Keine RSSI-Daten</translation>
    </message>
    <message>
        <source>Note: RSSI log values are not validated. Be sure to independently verify correctness of data.</source>
        <translation>Hinweis: Die RSSI-Werte aus dem Protokoll werden nicht geprüft. Prüfen Sie die Richtigkeit der Daten unbedingt selbst.</translation>
    </message>
    <message>
        <source>RSSI values in log order</source>
        <translation>RSSI-Werte in Protokollreihenfolge</translation>
    </message>
    <message>
        <source>value number</source>
        <translation>Wert Nr.</translation>
    </message>
    <message>
        <source>dBm</source>
        <translation>dBm</translation>
    </message>
    <message>
        <source>RSSI distribution (bins of %1 dB)</source>
        <translation>RSSI-Verteilung (Klassen zu %1 dB)</translation>
    </message>
    <message>
        <source>values</source>
        <translation>Werte</translation>
    </message>
    <message>
        <source>count</source>
        <translation>Anzahl</translation>
    </message>
    <message>
        <source>%1 dBm</source>
        <translation>%1 dBm</translation>
    </message>
    <message>
        <source>%1 to %2 dBm</source>
        <translation>%1 bis %2 dBm</translation>
    </message>
    <message>
        <source>No RSSI values</source>
        <translation>Keine RSSI-Werte</translation>
    </message>
    <message numerus="yes">
        <source>%n values in log order, from %1 to %2 dBm</source>
        <translation>
            <numerusform>%n Wert in Protokollreihenfolge, von %1 bis %2 dBm</numerusform>
            <numerusform>%n Werte in Protokollreihenfolge, von %1 bis %2 dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Values per bin: %1</source>
        <translation>Werte je Klasse: %1</translation>
    </message>
</context>
<context>
    <name>TarvexaModuleUpdate</name>
    <message>
        <source>Please connect/reconnect the USB cable</source>
        <translation>Bitte das USB-Kabel anschließen oder neu anschließen</translation>
    </message>
    <message>
        <source>Resetting Tarvexa device</source>
        <translation>Tarvexa-Gerät wird zurückgesetzt</translation>
    </message>
    <message>
        <source>Please reset the device</source>
        <translation>Bitte das Gerät zurücksetzen</translation>
    </message>
</context>
<context>
    <name>common_dialogs</name>
    <message>
        <source>Info</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Device Connection</source>
        <translation>Geräteverbindung</translation>
    </message>
    <message>
        <source>Select Device</source>
        <translation>Gerät auswählen</translation>
    </message>
    <message>
        <source>Select Device...</source>
        <translation>Gerät auswählen ...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Not Connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Module ID</source>
        <translation>Modul-ID</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>k. A.</translation>
    </message>
    <message>
        <source>Registration Code</source>
        <translation>Registrierungscode</translation>
    </message>
    <message>
        <source>Module Type</source>
        <translation>Modultyp</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Bereiche</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>System-Image</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(überspringen)</translation>
    </message>
    <message>
        <source>Open SystemImage</source>
        <translation>System-Image öffnen</translation>
    </message>
    <message>
        <source>Browse System Image</source>
        <translation>System-Image suchen</translation>
    </message>
    <message>
        <source>System Image progress</source>
        <translation>Fortschritt System-Image</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>Benutzeranwendung</translation>
    </message>
    <message>
        <source>Open UserApp</source>
        <translation>Benutzeranwendung öffnen</translation>
    </message>
    <message>
        <source>Browse User App</source>
        <translation>Benutzeranwendung suchen</translation>
    </message>
    <message>
        <source>User App progress</source>
        <translation>Fortschritt Benutzeranwendung</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>Netzwerkinformationen</translation>
    </message>
    <message>
        <source>Network Info file</source>
        <translation>Datei mit Netzwerkinformationen</translation>
    </message>
    <message>
        <source>Open NetworkUpdate</source>
        <translation>Netzwerkinformationen öffnen</translation>
    </message>
    <message>
        <source>Browse Network Info file</source>
        <translation>Datei mit Netzwerkinformationen suchen</translation>
    </message>
    <message>
        <source>Download the latest NetworkUpdate.bin</source>
        <translation>Neueste NetworkUpdate.bin herunterladen</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Network Info progress</source>
        <translation>Fortschritt Netzwerkinformationen</translation>
    </message>
    <message>
        <source>Automatically boot after programming</source>
        <translation>Nach dem Programmieren automatisch starten</translation>
    </message>
    <message>
        <source>Automatically purge logs after programming</source>
        <translation>Protokolle nach dem Programmieren automatisch löschen</translation>
    </message>
    <message>
        <source>BLE Image</source>
        <translation>BLE-Image</translation>
    </message>
    <message>
        <source>Browse BLE Image</source>
        <translation>BLE-Image suchen</translation>
    </message>
    <message>
        <source>BLE Image progress</source>
        <translation>Fortschritt BLE-Image</translation>
    </message>
    <message>
        <source>Update Device</source>
        <translation>Gerät aktualisieren</translation>
    </message>
    <message>
        <source>Device Output</source>
        <translation>Geräteausgabe</translation>
    </message>
    <message>
        <source>Boot Device</source>
        <translation>Gerät starten</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Device console</source>
        <translation>Gerätekonsole</translation>
    </message>
    <message>
        <source>Boot device to view output...</source>
        <translation>Gerät starten, um die Ausgabe zu sehen ...</translation>
    </message>
    <message>
        <source>Device Logs</source>
        <translation>Geräteprotokolle</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Log loading</source>
        <translation>Protokoll wird geladen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Text in log code or detail</source>
        <translation>Text in Ereigniscode oder Details</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>Show only the entries of this time range (UTC)</source>
        <translation>Nur die Einträge dieses Zeitraums anzeigen (UTC)</translation>
    </message>
    <message>
        <source>Entries from (UTC)</source>
        <translation>Einträge ab (UTC)</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>Entries until (UTC)</source>
        <translation>Einträge bis (UTC)</translation>
    </message>
    <message>
        <source>Log codes shown</source>
        <translation>Angezeigte Ereigniscodes</translation>
    </message>
    <message>
        <source>Tick the log codes to show; the number of entries of each is in brackets</source>
        <translation>Die anzuzeigenden Ereigniscodes ankreuzen; die Anzahl der Einträge steht jeweils in Klammern</translation>
    </message>
    <message>
        <source>Device log entries</source>
        <translation>Einträge des Geräteprotokolls</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>Aktivität</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>Exportieren ...</translation>
    </message>
    <message>
        <source>Record every byte sent to and received from the device, with the port&apos;s events, in a trace file (from the next connection on)</source>
        <translation>Jedes an das Gerät gesendete und von ihm empfangene Byte samt den Ereignissen des Ports in einer Mitschnittdatei aufzeichnen (ab der nächsten Verbindung)</translation>
    </message>
    <message>
        <source>Trace serial traffic</source>
        <translation>Seriellen Datenverkehr aufzeichnen</translation>
    </message>
    <message>
        <source>Records the serial traffic of each connection in a trace file; the file&apos;s path is written to the activity log</source>
        <translation>Zeichnet den seriellen Datenverkehr jeder Verbindung in einer Mitschnittdatei auf; der Pfad der Datei steht im Aktivitätsprotokoll</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>The language of the window; a new choice takes effect when Quillark starts again</source>
        <translation>Die Sprache des Fensters; eine neue Wahl gilt ab dem nächsten Start von Quillark</translation>
    </message>
    <message>
        <source>Activity log</source>
        <translation>Aktivitätsprotokoll</translation>
    </message>
    <message>
        <source>Update Latest SDK 2</source>
        <translation>Neueste laden (SDK 2)</translation>
    </message>
    <message>
        <source>Update Latest SDK 1 (Legacy)</source>
        <translation>Neueste laden (SDK 1, veraltet)</translation>
    </message>
    <message>
        <source>Skip Update</source>
        <translation>Nicht aktualisieren</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>Browse Image Downloads</source>
        <translation>Image-Downloads durchsuchen</translation>
    </message>
    <message>
        <source>Browse User App Downloads</source>
        <translation>Downloads der Benutzeranwendungen durchsuchen</translation>
    </message>
    <message>
        <source>Browse BLE Image Downloads</source>
        <translation>BLE-Image-Downloads durchsuchen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Connecting... </source>
        <translation>Verbindung wird hergestellt ... </translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Connected - Ready</source>
        <translation>Verbunden – bereit</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>Verbindung wird getrennt ...</translation>
    </message>
    <message>
        <source>Connected - Update In Progress</source>
        <translation>Verbunden – Aktualisierung läuft</translation>
    </message>
    <message>
        <source>Connected - Device Running</source>
        <translation>Verbunden – Gerät läuft</translation>
    </message>
    <message>
        <source>Connected - Log Loading</source>
        <translation>Verbunden – Protokoll wird geladen</translation>
    </message>
    <message>
        <source>Program the images of a signed release package</source>
        <translation>Die Images eines signierten Release-Pakets programmieren</translation>
    </message>
    <message>
        <source>Open Release Package...</source>
        <translation>Release-Paket öffnen...</translation>
    </message>
    <message>
        <source>Program image files chosen one by one again</source>
        <translation>Wieder einzeln gewählte Image-Dateien programmieren</translation>
    </message>
    <message>
        <source>Close Package</source>
        <translation>Paket schließen</translation>
    </message>
</context>
<context>
    <name>networkVersionDialog</name>
    <message>
        <source>Select Network Info Version</source>
        <translation>Version der Netzwerkinformationen auswählen</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>SDK 2.0+ Default</source>
        <translation>SDK 2.0+ Standard</translation>
    </message>
    <message>
        <source>SDK 2.0+ Warm Start</source>
        <translation>SDK 2.0+ Warmstart</translation>
    </message>
    <message>
        <source>SDK 2.0+ Cold Start</source>
        <translation>SDK 2.0+ Kaltstart</translation>
    </message>
    <message>
        <source>SDK 1.5.6 (or earlier)</source>
        <translation>SDK 1.5.6 (oder älter)</translation>
    </message>
</context>
<context>
    <name>quillark::LogActivityChart</name>
    <message>
        <source>%1
%2: %3 entries
Click to show this time range</source>
        <translation>%1
%2: %3 Einträge
Klicken, um diesen Zeitraum anzuzeigen</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2 entries from %3 to %4. %5</source>
        <translation>%1: %2 Einträge von %3 bis %4. %5</translation>
    </message>
</context>
<context>
    <name>quillark::LogTableModel</name>
    <message>
        <source>Timestamp</source>
        <translation>Zeitstempel</translation>
    </message>
    <message>
        <source>Log Code</source>
        <translation>Ereigniscode</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>Details</translation>
    </message>
</context>
<context>
    <name>quillark::MainWindow</name>
    <message>
        <source>Select &quot;Auto&quot; for devices that don&apos;t have dedicated reset functions or buttons - i.e. Tarvexa Pindle, Tarvexa Tornsel, or custom boards depending on the design.

If the serial port is known and manual reset is possible, then select &quot;Manual&quot; and choose the port.</source>
        <translation>Wählen Sie „Automatisch“ für Geräte ohne eigene Reset-Funktion oder Reset-Taste, etwa Tarvexa Pindle, Tarvexa Tornsel oder – je nach Entwurf – eigene Boards.

Wenn der serielle Port bekannt ist und ein Reset von Hand möglich ist, wählen Sie „Manuell“ und den Port.</translation>
    </message>
    <message>
        <source>Auto</source>
        <comment>the device list entry that waits for a newly plugged device</comment>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Attempting to connecting to %1
</source>
        <translation>Verbindung mit %1 wird versucht
</translation>
    </message>
    <message>
        <source> cancelled
</source>
        <translation> abgebrochen
</translation>
    </message>
    <message>
        <source>Disconnecting
</source>
        <translation>Verbindung wird getrennt
</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>No device connected</source>
        <translation>Kein Gerät verbunden</translation>
    </message>
    <message>
        <source>Connected
</source>
        <translation>Verbunden
</translation>
    </message>
    <message>
        <source>Error: invalid chip_type
</source>
        <translation>Fehler: ungültiger chip_type
</translation>
    </message>
    <message>
        <source>Module ID: %1
</source>
        <translation>Modul-ID: %1
</translation>
    </message>
    <message>
        <source>Registration Code: %1
</source>
        <translation>Registrierungscode: %1
</translation>
    </message>
    <message>
        <source>Module Type: %1
</source>
        <translation>Modultyp: %1
</translation>
    </message>
    <message>
        <source>Error: %1
</source>
        <translation>Fehler: %1
</translation>
    </message>
    <message>
        <source>Connecting to %1... </source>
        <translation>Verbindung mit %1 wird hergestellt ... </translation>
    </message>
    <message>
        <source>The serial worker has not stopped %1 ms after it was asked to; waiting for it
</source>
        <translation>Der serielle Worker hat %1 ms nach der Aufforderung noch nicht angehalten; es wird auf ihn gewartet
</translation>
    </message>
    <message>
        <source>Connection Lost</source>
        <translation>Verbindung verloren</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Show All Codes</source>
        <translation>Alle Codes anzeigen</translation>
    </message>
    <message>
        <source>Show Only This Code</source>
        <translation>Nur diesen Code anzeigen</translation>
    </message>
    <message>
        <source>Search log codes and details</source>
        <translation>Ereigniscodes und Details durchsuchen</translation>
    </message>
    <message>
        <source>%1 of %2 entries</source>
        <translation>%1 von %2 Einträgen</translation>
    </message>
    <message>
        <source>Load From Device</source>
        <translation>Vom Gerät laden</translation>
    </message>
    <message>
        <source>Load From File</source>
        <translation>Aus Datei laden</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>In Datei speichern</translation>
    </message>
    <message>
        <source>Export Text File</source>
        <translation>Als Textdatei exportieren</translation>
    </message>
    <message>
        <source>Purge Device Log</source>
        <translation>Geräteprotokoll löschen</translation>
    </message>
    <message>
        <source>Convert RSSI</source>
        <translation>RSSI auslesen</translation>
    </message>
    <message>
        <source>Export Shown Entries...</source>
        <translation>Angezeigte Einträge exportieren ...</translation>
    </message>
    <message>
        <source>Found %1 log entries
</source>
        <translation>%1 Protokolleinträge gefunden
</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(kein Code)</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No log entries shown!</source>
        <translation>Keine Protokolleinträge angezeigt!</translation>
    </message>
    <message>
        <source>Export Shown Entries As</source>
        <translation>Angezeigte Einträge exportieren als</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</source>
        <translation>Textprotokoll (*.log);;Textprotokoll (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>Speichern von %1 fehlgeschlagen:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 wurde gespeichert</translation>
    </message>
    <message>
        <source>%1 shown log entries exported to: %2
</source>
        <translation>%1 angezeigte Protokolleinträge exportiert nach: %2
</translation>
    </message>
    <message>
        <source>Log loaded from device
</source>
        <translation>Protokoll vom Gerät geladen
</translation>
    </message>
    <message>
        <source>Select Log File</source>
        <translation>Protokolldatei auswählen</translation>
    </message>
    <message>
        <source>Binary log files (*.bin);;All Files (*.*)</source>
        <translation>Binäre Protokolldateien (*.bin);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Could not load log file
%1</source>
        <translation>Protokolldatei konnte nicht geladen werden
%1</translation>
    </message>
    <message>
        <source>Log loaded from file: %1</source>
        <translation>Protokoll aus Datei geladen: %1</translation>
    </message>
    <message>
        <source>No log loaded!</source>
        <translation>Kein Protokoll geladen!</translation>
    </message>
    <message>
        <source>Save Log File As</source>
        <translation>Protokolldatei speichern als</translation>
    </message>
    <message>
        <source>Binary Log (*.bin)</source>
        <translation>Binäres Protokoll (*.bin)</translation>
    </message>
    <message>
        <source>Log saved to file: %1
</source>
        <translation>Protokoll in Datei gespeichert: %1
</translation>
    </message>
    <message>
        <source>Export Log Text File As</source>
        <translation>Protokoll als Textdatei exportieren als</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>Textprotokoll (*.log);;Textprotokoll (*.txt)</translation>
    </message>
    <message>
        <source>Log exported to: %1
</source>
        <translation>Protokoll exportiert nach: %1
</translation>
    </message>
    <message>
        <source>This will permanently erase the logs on the connected device. Are you sure you want to continue?</source>
        <translation>Dadurch werden die Protokolle auf dem verbundenen Gerät endgültig gelöscht. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Systemsprache</translation>
    </message>
    <message>
        <source>Quillark ready
</source>
        <translation>Quillark ist bereit
</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>System-Image öffnen</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>Benutzeranwendung öffnen</translation>
    </message>
    <message>
        <source>Open Network Update</source>
        <translation>Netzwerkinformationen öffnen</translation>
    </message>
    <message>
        <source>Open BLE Image</source>
        <translation>BLE-Image öffnen</translation>
    </message>
    <message>
        <source>Image Files (*.img *.bin);;All Files (*.*)</source>
        <translation>Image-Dateien (*.img *.bin);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Quillark shows the chosen language from its next start.</source>
        <translation>Quillark zeigt die gewählte Sprache ab dem nächsten Start.</translation>
    </message>
    <message>
        <source>Export Activity Log As</source>
        <translation>Aktivitätsprotokoll exportieren als</translation>
    </message>
    <message>
        <source>Activity log exported to: %1
</source>
        <translation>Aktivitätsprotokoll exportiert nach: %1
</translation>
    </message>
    <message>
        <source>Tracing serial traffic to %1
</source>
        <translation>Serieller Datenverkehr wird aufgezeichnet in %1
</translation>
    </message>
    <message>
        <source>Serial traffic is not traced: %1
</source>
        <translation>Serieller Datenverkehr wird nicht aufgezeichnet: %1
</translation>
    </message>
    <message>
        <source>Cancel Download</source>
        <translation>Download abbrechen</translation>
    </message>
    <message>
        <source>Invalid selection</source>
        <translation>Ungültige Auswahl</translation>
    </message>
    <message>
        <source>Save NetworkUpdate.bin as</source>
        <translation>NetworkUpdate.bin speichern als</translation>
    </message>
    <message>
        <source>NetworkUpdate (*.bin)</source>
        <translation>NetworkUpdate (*.bin)</translation>
    </message>
    <message>
        <source>Downloading Network Info...</source>
        <translation>Netzwerkinformationen werden heruntergeladen ...</translation>
    </message>
    <message>
        <source>Cannot create a temporary file: %1</source>
        <translation>Temporäre Datei kann nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>
Downloading latest %1 network information to temp file %2 ... </source>
        <translation>
Neueste Netzwerkinformationen für %1 werden in die temporäre Datei %2 heruntergeladen ... </translation>
    </message>
    <message>
        <source>cancelled
</source>
        <translation>abgebrochen
</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Download fehlgeschlagen</translation>
    </message>
    <message>
        <source>done
</source>
        <translation>fertig
</translation>
    </message>
    <message>
        <source>SDK 1 (Legacy)</source>
        <translation>SDK 1 (veraltet)</translation>
    </message>
    <message>
        <source>The device was disconnected; nothing was programmed
</source>
        <translation>Die Verbindung zum Gerät wurde getrennt; nichts wurde programmiert
</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>Keine Aktualisierungen ausgewählt</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>Das Programmieren eines System-Images kann die vorhandene Benutzeranwendung überschreiben, und es wurde keine neue Benutzeranwendung angegeben. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Datei nicht gefunden: %1</translation>
    </message>
    <message>
        <source>No BLE firmware selected</source>
        <translation>Keine BLE-Firmware ausgewählt</translation>
    </message>
    <message>
        <source>USB ID %1:%2</source>
        <translation>USB-ID %1:%2</translation>
    </message>
    <message>
        <source>it is not a USB device</source>
        <translation>es ist kein USB-Gerät</translation>
    </message>
    <message>
        <source>%1 is not a Tarvexa module or BLE adapter (%2), so Quillark cannot connect to it. Choose the port of your device, or &quot;Auto&quot; and plug the device in.</source>
        <translation>%1 ist kein Tarvexa-Modul und kein BLE-Adapter (%2), daher kann Quillark keine Verbindung herstellen. Wählen Sie den Port Ihres Geräts oder „Automatisch“ und schließen Sie das Gerät an.</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of the 8 bytes of a record header</source>
        <translation>Das Protokoll bricht im ersten Datensatz ab: %1 der 8 Bytes eines Datensatzkopfs</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of the 8 bytes of a record header</source>
        <translation>Das Protokoll bricht nach Eintrag %1 ab: %2 der 8 Bytes eines Datensatzkopfs</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of %2 bytes of a record</source>
        <translation>Das Protokoll bricht im ersten Datensatz ab: %1 von %2 Bytes eines Datensatzes</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of %3 bytes of a record</source>
        <translation>Das Protokoll bricht nach Eintrag %1 ab: %2 von %3 Bytes eines Datensatzes</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>An update is in progress. Disconnect and leave the module without a complete image?</source>
        <translation>Ein Update läuft. Trennen und das Modul ohne vollständiges Image lassen?</translation>
    </message>
    <message>
        <source>Continue Update</source>
        <translation>Update fortsetzen</translation>
    </message>
    <message>
        <source>Update stopped: the module does not hold a complete image
</source>
        <translation>Update gestoppt: Das Modul hat kein vollständiges Image
</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>Release-Paket öffnen</translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All Files (*.*)</source>
        <translation>Release-Pakete (*.qpkg);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Release package %1: %2, signed by key %3
</source>
        <translation>Release-Paket %1: %2, signiert mit Schlüssel %3
</translation>
    </message>
    <message>
        <source>Release %1, signed by key %2. Trusted comment: %3</source>
        <translation>Release %1, signiert mit Schlüssel %2. Vertrauenswürdiger Kommentar: %3</translation>
    </message>
</context>
<context>
    <name>quillark::ProductionWindow</name>
    <message>
        <source>Capturing</source>
        <translation>Erfassen</translation>
    </message>
    <message>
        <source>Identifying</source>
        <translation>Identifizieren</translation>
    </message>
    <message>
        <source>Programming</source>
        <translation>Programmieren</translation>
    </message>
    <message>
        <source>Purging log</source>
        <translation>Protokoll löschen</translation>
    </message>
    <message>
        <source>Boot check</source>
        <translation>Startprüfung</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Abandoned</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>DUPLICATE ID</source>
        <translation>DOPPELTE ID</translation>
    </message>
    <message>
        <source>This module ID was programmed before in this result log, or is at another port now</source>
        <translation>Diese Modul-ID wurde schon früher in diesem Ergebnisprotokoll programmiert oder steckt gerade an einem anderen Port</translation>
    </message>
    <message>
        <source>USB %1</source>
        <translation>USB %1</translation>
    </message>
    <message>
        <source>USB location unknown</source>
        <translation>USB-Position unbekannt</translation>
    </message>
    <message>
        <source>Module ID: %1</source>
        <translation>Modul-ID: %1</translation>
    </message>
    <message>
        <source>(not read yet)</source>
        <translation>(noch nicht gelesen)</translation>
    </message>
    <message>
        <source>(not read)</source>
        <translation>(nicht gelesen)</translation>
    </message>
    <message>
        <source>Programmed; the record is in the result log</source>
        <translation>Programmiert; der Datensatz steht im Ergebnisprotokoll</translation>
    </message>
    <message>
        <source>Waiting for a module</source>
        <translation>Warten auf ein Modul</translation>
    </message>
    <message>
        <source>Time at %1: %2</source>
        <translation>Zeit an %1: %2</translation>
    </message>
    <message>
        <source>%1: %2, duplicate module ID</source>
        <translation>%1: %2, doppelte Modul-ID</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Module ID %1</source>
        <translation>Modul-ID %1</translation>
    </message>
    <message>
        <source>State at %1: %2</source>
        <translation>Zustand an %1: %2</translation>
    </message>
    <message>
        <source>Progress at %1</source>
        <translation>Fortschritt an %1</translation>
    </message>
    <message>
        <source>Duplicate module ID at %1</source>
        <translation>Doppelte Modul-ID an %1</translation>
    </message>
    <message>
        <source>Production - Tarvexa Quillark</source>
        <translation>Produktion - Tarvexa Quillark</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Start programming (F5)</source>
        <translation>Programmieren starten (F5)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>Finish the modules in progress and start no new one; a second Stop abandons them (Shift+F5)</source>
        <translation>Die laufenden Module fertigstellen und kein neues starten; ein zweites Stopp bricht sie ab (Umschalt+F5)</translation>
    </message>
    <message>
        <source>Counters</source>
        <translation>Zähler</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>Keine Aktualisierungen ausgewählt</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>Datei nicht gefunden: %1</translation>
    </message>
    <message>
        <source>Enter the text to wait for on the console after the boot</source>
        <translation>Geben Sie den Text ein, auf den nach dem Start auf der Konsole gewartet wird</translation>
    </message>
    <message>
        <source>Choose the result log file</source>
        <translation>Wählen Sie die Datei des Ergebnisprotokolls</translation>
    </message>
    <message>
        <source>Choose the CSV file, or clear &quot;Also write CSV&quot;</source>
        <translation>Wählen Sie die CSV-Datei oder schalten Sie „Auch CSV schreiben“ aus</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>Das Programmieren eines System-Images kann die vorhandene Benutzeranwendung überschreiben, und es wurde keine neue Benutzeranwendung angegeben. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>Result log: %1</source>
        <translation>Ergebnisprotokoll: %1</translation>
    </message>
    <message>
        <source>Result log: removed an incomplete last record (%1 bytes) left by an interrupted run</source>
        <translation>Ergebnisprotokoll: unvollständigen letzten Datensatz (%1 Bytes) eines unterbrochenen Laufs entfernt</translation>
    </message>
    <message>
        <source>No module port present</source>
        <translation>Kein Modul-Port vorhanden</translation>
    </message>
    <message>
        <source>Watching for modules: plug them in</source>
        <translation>Warten auf Module: Stecken Sie sie ein</translation>
    </message>
    <message numerus="yes">
        <source>Programming %n module(s)</source>
        <translation>
            <numerusform>%n Modul wird programmiert</numerusform>
            <numerusform>%n Module werden programmiert</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wird gestoppt</translation>
    </message>
    <message>
        <source>Finishing the modules in progress at %1. Stop again abandons them.</source>
        <translation>Die laufenden Module an %1 werden fertiggestellt. Ein erneutes Stopp bricht sie ab.</translation>
    </message>
    <message>
        <source>Abandoning the modules in progress at %1</source>
        <translation>Die laufenden Module an %1 werden abgebrochen</translation>
    </message>
    <message>
        <source>%1; no new modules are started</source>
        <translation>%1; es werden keine neuen Module gestartet</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Beendet</translation>
    </message>
    <message>
        <source>Programmed</source>
        <translation>Programmiert</translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation>Duplikate</translation>
    </message>
    <message>
        <source>Yield</source>
        <translation>Ausbeute</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>k. A.</translation>
    </message>
    <message>
        <source>Modules per hour</source>
        <translation>Module pro Stunde</translation>
    </message>
    <message>
        <source>(none chosen)</source>
        <translation>(keine gewählt)</translation>
    </message>
    <message>
        <source>Modules are being programmed at %1. Abandon them and close the window?</source>
        <translation>An %1 werden gerade Module programmiert. Diese abbrechen und das Fenster schließen?</translation>
    </message>
    <message>
        <source>Production...</source>
        <translation>Produktion ...</translation>
    </message>
    <message>
        <source>Program many modules at once (Ctrl+Shift+P)</source>
        <translation>Viele Module gleichzeitig programmieren (Strg+Umschalt+P)</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>Produktion</translation>
    </message>
    <message>
        <source>Images (*.bin);;All files (*)</source>
        <translation>Images (*.bin);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>%1 &lt;b&gt;%2&lt;/b&gt;</source>
        <extracomment>A counter: its name (%1) and its value in bold (%2).</extracomment>
        <translation>%1 &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The line database&apos;s password goes in ~/.pgpass or a service file, not in the URL: the window keeps its set-up in the settings</source>
        <translation>Das Passwort der Liniendatenbank gehört in ~/.pgpass oder eine Service-Datei, nicht in die URL: Das Fenster speichert seine Einrichtung in den Einstellungen</translation>
    </message>
    <message numerus="yes">
        <source>%n record(s) wait in %1 for the line database; they are delivered at the next start</source>
        <translation>
            <numerusform>%n Eintrag wartet in %1 auf die Liniendatenbank; er wird beim nächsten Start übertragen</numerusform>
            <numerusform>%n Einträge warten in %1 auf die Liniendatenbank; sie werden beim nächsten Start übertragen</numerusform>
        </translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All files (*)</source>
        <translation>Release-Pakete (*.qpkg);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Choose either a release package or image files, not both.</source>
        <translation>Wählen Sie ein Release-Paket oder Image-Dateien, nicht beides.</translation>
    </message>
    <message>
        <source>Only signed release packages are programmed here: choose a release package instead of image files.</source>
        <translation>Hier werden nur signierte Release-Pakete programmiert: Wählen Sie statt Image-Dateien ein Release-Paket.</translation>
    </message>
</context>
<context>
    <name>quillark::RSSIViewDialog</name>
    <message numerus="yes">
        <source>Chart of the %n RSSI values in log order, in dBm</source>
        <translation>
            <numerusform>Diagramm mit %n RSSI-Wert in Protokollreihenfolge, in dBm</numerusform>
            <numerusform>Diagramm der %n RSSI-Werte in Protokollreihenfolge, in dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>Histogram of the RSSI values, number of values per %1 dBm bin</source>
        <translation>Histogramm der RSSI-Werte, Anzahl der Werte je Klasse von %1 dBm</translation>
    </message>
    <message>
        <source>No RSSI data!</source>
        <translation>Keine RSSI-Daten!</translation>
    </message>
    <message>
        <source>Save RSSI Log As</source>
        <translation>RSSI-Protokoll speichern als</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>Textprotokoll (*.log);;Textprotokoll (*.txt)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>Speichern von %1 fehlgeschlagen:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 wurde gespeichert</translation>
    </message>
</context>
</TS>
