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
    <message>
        <source>%1 of %2</source>
        <translation>第 %1 個，共 %2 個</translation>
    </message>
    <message>
        <source>That was a stroke: tap the target without moving the pen.</source>
        <translation>這是一筆劃動：請點選目標，不要移動筆。</translation>
    </message>
    <message>
        <source>Tap this target again.</source>
        <translation>請再次點選此目標。</translation>
    </message>
    <message>
        <source>Calibration saved. Accuracy: %1 px</source>
        <translation>校準已儲存。精確度：%1 像素</translation>
    </message>
    <message>
        <source>Calibration saved.</source>
        <translation>校準已儲存。</translation>
    </message>
    <message>
        <source>The receiver was lost: the calibration ended without saving.</source>
        <translation>接收器已中斷：校準未儲存即結束。</translation>
    </message>
    <message>
        <source>No receiver is connected: connect it, then calibrate again.</source>
        <translation>未連接接收器：請連接後重新校準。</translation>
    </message>
</context>
</TS>
