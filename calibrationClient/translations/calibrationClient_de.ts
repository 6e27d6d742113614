<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>skrib::MainWindow</name>
    <message>
        <source>&lt;b&gt;Using the Dozaraveive Stylus, tap each highlighted target.&lt;b&gt;</source>
        <translation>&lt;b&gt;Tippen Sie mit dem Dozaraveive-Stift auf jedes hervorgehobene Ziel.&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Esc to cancel calibration.&lt;b&gt;</source>
        <translation>&lt;b&gt;Drücken Sie Esc, um die Kalibrierung abzubrechen.&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Tab to calibrate a different screen.&lt;b&gt;</source>
        <translation>&lt;b&gt;Drücken Sie die Tabulatortaste, um einen anderen Bildschirm zu kalibrieren.&lt;b&gt;</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>That was a stroke: tap the target without moving the pen.</source>
        <translation>Das war ein Strich: Tippen Sie auf das Ziel, ohne den Stift zu bewegen.</translation>
    </message>
    <message>
        <source>Tap this target again.</source>
        <translation>Tippen Sie dieses Ziel noch einmal an.</translation>
    </message>
    <message>
        <source>Calibration saved. Accuracy: %1 px</source>
        <translation>Kalibrierung gespeichert. Genauigkeit: %1 px</translation>
    </message>
    <message>
        <source>Calibration saved.</source>
        <translation>Kalibrierung gespeichert.</translation>
    </message>
    <message>
        <source>The receiver was lost: the calibration ended without saving.</source>
        <translation>Die Verbindung zum Empfänger ist verloren: Die Kalibrierung wurde ohne Speichern beendet.</translation>
    </message>
    <message>
        <source>No receiver is connected: connect it, then calibrate again.</source>
        <translation>Kein Empfänger angeschlossen: Schließen Sie ihn an und kalibrieren Sie erneut.</translation>
    </message>
</context>
</TS>
