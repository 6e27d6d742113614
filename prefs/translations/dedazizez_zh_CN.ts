<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Communication Port</source>
        <translation>通信端口</translation>
    </message>
    <message>
        <source>Autodetect</source>
        <translation>自动检测</translation>
    </message>
    <message>
        <source>Connect To</source>
        <translation>连接到</translation>
    </message>
    <message>
        <source>Searches for Bluetooth devices</source>
        <translation>搜索蓝牙设备</translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>搜索...</translation>
    </message>
    <message>
        <source>Skrib Receiver Connection</source>
        <translation>Skrib 接收器连接</translation>
    </message>
</context>
<context>
    <name>No_SkribDlg</name>
    <message>
        <source>Skrib Device disconnected</source>
        <translation>Skrib 设备已断开</translation>
    </message>
    <message>
        <source>Your Skrib device is disconnected</source>
        <translation>您的 Skrib 设备已断开</translation>
    </message>
    <message>
        <source>Connect your Skrib Hardware</source>
        <translation>请连接您的 Skrib 硬件</translation>
    </message>
    <message>
        <source>Try reconnecting your Skrib device over USB or Bluetooth to use the Skrib software with your Skrib stylus and enable all software features. </source>
        <translation>请通过 USB 或蓝牙重新连接您的 Skrib 设备，以便用 Skrib 触控笔使用 Skrib 软件并启用全部功能。</translation>
    </message>
    <message>
        <source>Use Skrib Scrapbook without hardware</source>
        <translation>在没有硬件的情况下使用 Skrib Scrapbook</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>设置...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Do not show this again</source>
        <translation>不再显示</translation>
    </message>
</context>
<context>
    <name>SystemPrefs</name>
    <message>
        <source>System Preferences</source>
        <translation>系统首选项</translation>
    </message>
    <message>
        <source>Stylus Settings</source>
        <translation>触控笔设置</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>Calibrate System Area</source>
        <translation>校准系统区域</translation>
    </message>
    <message>
        <source>Stylus Buttons</source>
        <translation>触控笔按钮</translation>
    </message>
    <message>
        <source>Button 1</source>
        <translation>按钮 1</translation>
    </message>
    <message>
        <source>Right Click</source>
        <translation>右键单击</translation>
    </message>
    <message>
        <source>Move Cursor</source>
        <translation>移动光标</translation>
    </message>
    <message>
        <source>Left Click</source>
        <translation>左键单击</translation>
    </message>
    <message>
        <source>Middle Click</source>
        <translation>中键单击</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Tool Palette</source>
        <translation>工具面板</translation>
    </message>
    <message>
        <source>Button 2</source>
        <translation>按钮 2</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>恢复默认值</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Communication Port</source>
        <translation>通信端口</translation>
    </message>
    <message>
        <source>Detect Device</source>
        <translation>检测设备</translation>
    </message>
    <message>
        <source>Bluetooth Settings...</source>
        <translation>蓝牙设置...</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Display low battery message</source>
        <translation>显示电池电量低消息</translation>
    </message>
    <message>
        <source>Display notification when dozaraveive hardware not found</source>
        <translation>未找到 Dozaraveive 硬件时显示通知</translation>
    </message>
    <message>
        <source>Open Scrapbook when stylus or marker pen is used</source>
        <translation>使用触控笔或马克笔时打开 Scrapbook</translation>
    </message>
    <message>
        <source>Display icon in System Tray</source>
        <translation>在系统托盘中显示图标</translation>
    </message>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>禁用 60 分钟后的自动节能模式</translation>
    </message>
    <message>
        <source>Get Power Down Mode</source>
        <translation>获取节能模式</translation>
    </message>
    <message>
        <source>Hardware Diagnostics...</source>
        <translation>硬件诊断...</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>停止触控笔驱动程序</translation>
    </message>
    <message>
        <source>System Information...</source>
        <translation>系统信息...</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>固件更新</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::MainWindow</name>
    <message>
        <source>Searching for devices</source>
        <translation>正在搜索设备</translation>
    </message>
    <message>
        <source>No Bluetooth adapter</source>
        <translation>没有蓝牙适配器</translation>
    </message>
    <message>
        <source>The Bluetooth search failed</source>
        <translation>蓝牙搜索失败</translation>
    </message>
    <message>
        <source>No Bluetooth receiver found</source>
        <translation>未找到蓝牙接收器</translation>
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
        <translation>校准</translation>
    </message>
    <message>
        <source>System Preferences</source>
        <translation>系统首选项</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Skrib Tool Palette</source>
        <translation>Skrib 工具面板</translation>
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
        <translation>检测设备</translation>
    </message>
    <message>
        <source>Device is connected</source>
        <translation>设备已连接</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>设备未连接</translation>
    </message>
    <message>
        <source>Software does not support this device</source>
        <translation>软件不支持此设备</translation>
    </message>
    <message>
        <source>Detected a low battery condition on the Dozaraveive Stylus.</source>
        <translation>检测到 Dozaraveive 触控笔电池电量低。</translation>
    </message>
    <message>
        <source>of the last calibration</source>
        <translation>（上次校准所用）</translation>
    </message>
    <message>
        <source>Pen Diagnostics</source>
        <translation>笔诊断</translation>
    </message>
    <message>
        <source>The Pen Cannot Reach the Desktop</source>
        <translation>笔无法到达桌面</translation>
    </message>
    <message>
        <source>The pen cannot move the pointer on this desktop. The mouse driver says:</source>
        <translation>笔无法在此桌面上移动指针。鼠标驱动程序报告：</translation>
    </message>
    <message>
        <source>Monitor Not Found</source>
        <translation>未找到显示器</translation>
    </message>
    <message>
        <source>The board was calibrated on the monitor %1, which is not connected. The pen stays off until that monitor is back or the board is calibrated again.</source>
        <translation>白板是在显示器 %1 上校准的，该显示器未连接。在该显示器重新连接或重新校准白板之前，笔将保持关闭。</translation>
    </message>
    <message>
        <source>Calibrate Again</source>
        <translation>重新校准</translation>
    </message>
    <message>
        <source>About Skrib Stylus Driver</source>
        <translation>关于 Skrib 触控笔驱动程序</translation>
    </message>
    <message>
        <source>Skrib Stylus Driver</source>
        <translation>Skrib 触控笔驱动程序</translation>
    </message>
    <message>
        <source>The Skrib whiteboard pen suite for Linux.</source>
        <translation>适用于 Linux 的 Skrib 白板笔套件。</translation>
    </message>
    <message>
        <source>Skrib Preferences</source>
        <translation>Skrib 首选项</translation>
    </message>
    <message>
        <source>Scrapbook must be closed before quitting Skrib Dozaraveive Suite. Please close Scrapbook and click &quot;Ok&quot; to try again.</source>
        <translation>退出 Skrib Dozaraveive 套件前必须关闭 Scrapbook。请关闭 Scrapbook，然后单击“确定”重试。</translation>
    </message>
    <message>
        <source>Version %1 of the Skrib Stylus Driver is available. Click here to get it.</source>
        <translation>Skrib Stylus Driver 的 %1 版本已发布。单击此处获取。</translation>
    </message>
    <message>
        <source>calibrating</source>
        <translation>正在校准</translation>
    </message>
    <message>
        <source>receiver connected over a serial line</source>
        <translation>接收器已通过串行线连接</translation>
    </message>
    <message>
        <source>receiver connected over Bluetooth</source>
        <translation>接收器已通过蓝牙连接</translation>
    </message>
    <message>
        <source>receiver connected over USB</source>
        <translation>接收器已通过 USB 连接</translation>
    </message>
    <message>
        <source>no receiver</source>
        <translation>没有接收器</translation>
    </message>
    <message>
        <source>receiver not supported by this software</source>
        <translation>此软件不支持该接收器</translation>
    </message>
    <message>
        <source>driver stopped</source>
        <translation>驱动程序已停止</translation>
    </message>
    <message>
        <source>waiting for the driver</source>
        <translation>正在等待驱动程序</translation>
    </message>
    <message>
        <source>Skrib: %1</source>
        <translation>Skrib：%1</translation>
    </message>
    <message>
        <source>not running</source>
        <translation>未运行</translation>
    </message>
    <message>
        <source>running (it does not tell its version)</source>
        <translation>正在运行（未提供版本）</translation>
    </message>
    <message>
        <source>no receiver connected</source>
        <translation>未连接接收器</translation>
    </message>
    <message>
        <source>not reported by the receiver</source>
        <translation>接收器未报告</translation>
    </message>
    <message>
        <source>Suite version:</source>
        <translation>套件版本：</translation>
    </message>
    <message>
        <source>Pen driver service:</source>
        <translation>笔驱动程序服务：</translation>
    </message>
    <message>
        <source>Receiver firmware:</source>
        <translation>接收器固件：</translation>
    </message>
    <message>
        <source>Settings are kept in:</source>
        <translation>设置保存在：</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>正在搜索接收器...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>未找到接收器</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::SystemPrefs</name>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>禁用 60 分钟后的自动节能模式</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>设备未连接</translation>
    </message>
    <message>
        <source>Hardware version %1 connected to %2 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</source>
        <translation>硬件版本 %1 已通过 %2 连接 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>停止触控笔驱动程序</translation>
    </message>
    <message>
        <source>Start Stylus Driver</source>
        <translation>启动触控笔驱动程序</translation>
    </message>
    <message>
        <source>a serial line</source>
        <translation>串行线</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>正在搜索接收器...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>未找到接收器</translation>
    </message>
</context>
</TS>
