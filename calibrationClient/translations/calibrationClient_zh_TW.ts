<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>skrib::MainWindow</name>
    <message>
        <source>&lt;b&gt;Using the Dozaraveive Stylus, tap each highlighted target.&lt;b&gt;</source>
        <translation>&lt;b&gt;請使用 Dozaraveive 觸控筆依序點選每個醒目提示的目標。&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Esc to cancel calibration.&lt;b&gt;</source>
        <translation>&lt;b&gt;按 Esc 鍵取消校準。&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Tab to calibrate a different screen.&lt;b&gt;</source>
        <translation>&lt;b&gt;按 Tab 鍵校準另一個螢幕。&lt;b&gt;</translation>
    </message>
</context>
</TS>
