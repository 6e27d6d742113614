<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>skrib::MainWindow</name>
    <message>
        <source>&lt;b&gt;Using the Dozaraveive Stylus, tap each highlighted target.&lt;b&gt;</source>
        <translation>&lt;b&gt;请使用 Dozaraveive 触控笔依次点击每个高亮显示的目标。&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Esc to cancel calibration.&lt;b&gt;</source>
        <translation>&lt;b&gt;按 Esc 键取消校准。&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Tab to calibrate a different screen.&lt;b&gt;</source>
        <translation>&lt;b&gt;按 Tab 键校准另一个屏幕。&lt;b&gt;</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>第 %1 个，共 %2 个</translation>
    </message>
    <message>
        <source>That was a stroke: tap the target without moving the pen.</source>
        <translation>这是一笔划动：请点击目标，不要移动笔。</translation>
    </message>
    <message>
        <source>Tap this target again.</source>
        <translation>请再次点击此目标。</translation>
    </message>
    <message>
        <source>Calibration saved. Accuracy: %1 px</source>
        <translation>校准已保存。精度：%1 像素</translation>
    </message>
    <message>
        <source>Calibration saved.</source>
        <translation>校准已保存。</translation>
    </message>
    <message>
        <source>The receiver was lost: the calibration ended without saving.</source>
        <translation>接收器已断开：校准未保存即结束。</translation>
    </message>
    <message>
        <source>No receiver is connected: connect it, then calibrate again.</source>
        <translation>未连接接收器：请连接后重新校准。</translation>
    </message>
</context>
</TS>
