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
</context>
</TS>
