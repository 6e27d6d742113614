<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainWindow</name>
    <message>
        <source>Communication Port</source>
        <translation>Kommunikationsanschluss</translation>
    </message>
    <message>
        <source>Autodetect</source>
        <translation>Automatisch erkennen</translation>
    </message>
    <message>
        <source>Connect To</source>
        <translation>Verbinden mit</translation>
    </message>
    <message>
        <source>Searches for Bluetooth devices</source>
        <translation>Sucht nach Bluetooth-Geräten</translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>Suchen...</translation>
    </message>
    <message>
        <source>Skrib Receiver Connection</source>
        <translation>Skrib-Empfängerverbindung</translation>
    </message>
</context>
<context>
    <name>No_SkribDlg</name>
    <message>
        <source>Skrib Device disconnected</source>
        <translation>Skrib-Gerät getrennt</translation>
    </message>
    <message>
        <source>Your Skrib device is disconnected</source>
        <translation>Ihr Skrib-Gerät ist getrennt</translation>
    </message>
    <message>
        <source>Connect your Skrib Hardware</source>
        <translation>Schließen Sie Ihre Skrib-Hardware an</translation>
    </message>
    <message>
        <source>Try reconnecting your Skrib device over USB or Bluetooth to use the Skrib software with your Skrib stylus and enable all software features. </source>
        <translation>Verbinden Sie Ihr Skrib-Gerät erneut über USB oder Bluetooth, um die Skrib-Software mit Ihrem Skrib-Stift zu nutzen und alle Funktionen freizuschalten. </translation>
    </message>
    <message>
        <source>Use Skrib Scrapbook without hardware</source>
        <translation>Skrib Scrapbook ohne Hardware verwenden</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Do not show this again</source>
        <translation>Nicht mehr anzeigen</translation>
    </message>
</context>
<context>
    <name>SystemPrefs</name>
    <message>
        <source>System Preferences</source>
        <translation>Systemeinstellungen</translation>
    </message>
    <message>
        <source>Stylus Settings</source>
        <translation>Stifteinstellungen</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>Kalibrierung</translation>
    </message>
    <message>
        <source>Calibrate System Area</source>
        <translation>Systembereich kalibrieren</translation>
    </message>
    <message>
        <source>Stylus Buttons</source>
        <translation>Stifttasten</translation>
    </message>
    <message>
        <source>Button 1</source>
        <translation>Taste 1</translation>
    </message>
    <message>
        <source>Right Click</source>
        <translation>Rechtsklick</translation>
    </message>
    <message>
        <source>Move Cursor</source>
        <translation>Zeiger bewegen</translation>
    </message>
    <message>
        <source>Left Click</source>
        <translation>Linksklick</translation>
    </message>
    <message>
        <source>Middle Click</source>
        <translation>Mittelklick</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Tool Palette</source>
        <translation>Werkzeugpalette</translation>
    </message>
    <message>
        <source>Button 2</source>
        <translation>Taste 2</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Standard wiederherstellen</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Communication Port</source>
        <translation>Kommunikationsanschluss</translation>
    </message>
    <message>
        <source>Detect Device</source>
        <translation>Gerät erkennen</translation>
    </message>
    <message>
        <source>Bluetooth Settings...</source>
        <translation>Bluetooth-Einstellungen...</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Display low battery message</source>
        <translation>Meldung bei schwachem Akku anzeigen</translation>
    </message>
    <message>
        <source>Display notification when dozaraveive hardware not found</source>
        <translation>Hinweis anzeigen, wenn keine Dozaraveive-Hardware gefunden wird</translation>
    </message>
    <message>
        <source>Open Scrapbook when stylus or marker pen is used</source>
        <translation>Scrapbook öffnen, wenn Stift oder Marker benutzt wird</translation>
    </message>
    <message>
        <source>Display icon in System Tray</source>
        <translation>Symbol im Infobereich anzeigen</translation>
    </message>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>Automatischen Energiesparmodus nach 60 Minuten abschalten</translation>
    </message>
    <message>
        <source>Get Power Down Mode</source>
        <translation>Energiesparmodus abfragen</translation>
    </message>
    <message>
        <source>Hardware Diagnostics...</source>
        <translation>Hardwarediagnose...</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>Stifttreiber beenden</translation>
    </message>
    <message>
        <source>System Information...</source>
        <translation>Systeminformationen...</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>Firmware-Aktualisierung</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::MainWindow</name>
    <message>
        <source>Searching for devices</source>
        <translation>Suche nach Geräten</translation>
    </message>
    <message>
        <source>No Bluetooth adapter</source>
        <translation>Kein Bluetooth-Adapter</translation>
    </message>
    <message>
        <source>The Bluetooth search failed</source>
        <translation>Die Bluetooth-Suche ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>No Bluetooth receiver found</source>
        <translation>Kein Bluetooth-Empfänger gefunden</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::SysMenu</name>
    <message>
        <source>Skrib</source>
        <translation>Skrib</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Kalibrieren</translation>
    </message>
    <message>
        <source>System Preferences</source>
        <translation>Systemeinstellungen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Skrib Tool Palette</source>
        <translation>Skrib-Werkzeugpalette</translation>
    </message>
    <message>
        <source>Skrib Scrapbook</source>
        <translation>Skrib Scrapbook</translation>
    </message>
    <message>
        <source>Skrib Home</source>
        <translation>Skrib Home</translation>
    </message>
    <message>
        <source>Detect Device</source>
        <translation>Gerät erkennen</translation>
    </message>
    <message>
        <source>Device is connected</source>
        <translation>Gerät ist verbunden</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>Gerät ist nicht verbunden</translation>
    </message>
    <message>
        <source>Software does not support this device</source>
        <translation>Die Software unterstützt dieses Gerät nicht</translation>
    </message>
    <message>
        <source>Detected a low battery condition on the Dozaraveive Stylus.</source>
        <translation>Der Akku des Dozaraveive-Stifts ist schwach.</translation>
    </message>
    <message>
        <source>of the last calibration</source>
        <translation>der letzten Kalibrierung</translation>
    </message>
    <message>
        <source>Pen Diagnostics</source>
        <translation>Stiftdiagnose</translation>
    </message>
    <message>
        <source>The Pen Cannot Reach the Desktop</source>
        <translation>Der Stift erreicht den Desktop nicht</translation>
    </message>
    <message>
        <source>The pen cannot move the pointer on this desktop. The mouse driver says:</source>
        <translation>Der Stift kann den Mauszeiger auf diesem Desktop nicht bewegen. Der Maustreiber meldet:</translation>
    </message>
    <message>
        <source>Monitor Not Found</source>
        <translation>Monitor nicht gefunden</translation>
    </message>
    <message>
        <source>The board was calibrated on the monitor %1, which is not connected. The pen stays off until that monitor is back or the board is calibrated again.</source>
        <translation>Die Tafel wurde auf dem Monitor %1 kalibriert, der nicht angeschlossen ist. Der Stift bleibt aus, bis dieser Monitor wieder da ist oder die Tafel neu kalibriert wird.</translation>
    </message>
    <message>
        <source>Calibrate Again</source>
        <translation>Neu kalibrieren</translation>
    </message>
    <message>
        <source>About Skrib Stylus Driver</source>
        <translation>Über den Skrib-Stifttreiber</translation>
    </message>
    <message>
        <source>Skrib Stylus Driver</source>
        <translation>Skrib-Stifttreiber</translation>
    </message>
    <message>
        <source>The Skrib whiteboard pen suite for Linux.</source>
        <translation>Die Skrib-Whiteboard-Stiftsuite für Linux.</translation>
    </message>
    <message>
        <source>Skrib Preferences</source>
        <translation>Skrib-Einstellungen</translation>
    </message>
    <message>
        <source>Scrapbook must be closed before quitting Skrib Dozaraveive Suite. Please close Scrapbook and click &quot;Ok&quot; to try again.</source>
        <translation>Scrapbook muss geschlossen werden, bevor die Skrib Dozaraveive Suite beendet wird. Bitte schließen Sie Scrapbook und klicken Sie auf „OK“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>Version %1 of the Skrib Stylus Driver is available. Click here to get it.</source>
        <translation>Version %1 des Skrib Stylus Driver ist verfügbar. Klicken Sie hier, um sie zu erhalten.</translation>
    </message>
    <message>
        <source>calibrating</source>
        <translation>Kalibrierung läuft</translation>
    </message>
    <message>
        <source>receiver connected over a serial line</source>
        <translation>Empfänger über eine serielle Leitung verbunden</translation>
    </message>
    <message>
        <source>receiver connected over Bluetooth</source>
        <translation>Empfänger über Bluetooth verbunden</translation>
    </message>
    <message>
        <source>receiver connected over USB</source>
        <translation>Empfänger über USB verbunden</translation>
    </message>
    <message>
        <source>no receiver</source>
        <translation>kein Empfänger</translation>
    </message>
    <message>
        <source>receiver not supported by this software</source>
        <translation>Empfänger wird von dieser Software nicht unterstützt</translation>
    </message>
    <message>
        <source>driver stopped</source>
        <translation>Treiber angehalten</translation>
    </message>
    <message>
        <source>waiting for the driver</source>
        <translation>warte auf den Treiber</translation>
    </message>
    <message>
        <source>Skrib: %1</source>
        <translation>Skrib: %1</translation>
    </message>
    <message>
        <source>not running</source>
        <translation>läuft nicht</translation>
    </message>
    <message>
        <source>running (it does not tell its version)</source>
        <translation>läuft (nennt seine Version nicht)</translation>
    </message>
    <message>
        <source>no receiver connected</source>
        <translation>kein Empfänger verbunden</translation>
    </message>
    <message>
        <source>not reported by the receiver</source>
        <translation>vom Empfänger nicht gemeldet</translation>
    </message>
    <message>
        <source>Suite version:</source>
        <translation>Version der Suite:</translation>
    </message>
    <message>
        <source>Pen driver service:</source>
        <translation>Stifttreiber-Dienst:</translation>
    </message>
    <message>
        <source>Receiver firmware:</source>
        <translation>Firmware des Empfängers:</translation>
    </message>
    <message>
        <source>Settings are kept in:</source>
        <translation>Die Einstellungen liegen in:</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>Suche nach dem Empfänger...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>Kein Empfänger gefunden</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::SystemPrefs</name>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>Automatischen Energiesparmodus nach 60 Minuten abschalten</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>Gerät ist nicht verbunden</translation>
    </message>
    <message>
        <source>Hardware version %1 connected to %2 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</source>
        <translation>Hardwareversion %1 verbunden über %2 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>Stifttreiber beenden</translation>
    </message>
    <message>
        <source>Start Stylus Driver</source>
        <translation>Stifttreiber starten</translation>
    </message>
    <message>
        <source>a serial line</source>
        <translation>eine serielle Leitung</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>Suche nach dem Empfänger...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>Kein Empfänger gefunden</translation>
    </message>
</context>
</TS>
