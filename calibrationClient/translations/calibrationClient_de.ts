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
</context>
</TS>
