<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>MainWindow</name>
    <message>
        <source>Communication Port</source>
        <translation>通訊埠</translation>
    </message>
    <message>
        <source>Autodetect</source>
        <translation>自動偵測</translation>
    </message>
    <message>
        <source>Connect To</source>
        <translation>連線到</translation>
    </message>
    <message>
        <source>Searches for Bluetooth devices</source>
        <translation>搜尋藍牙裝置</translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>搜尋...</translation>
    </message>
    <message>
        <source>Skrib Receiver Connection</source>
        <translation>Skrib 接收器連線</translation>
    </message>
</context>
<context>
    <name>No_SkribDlg</name>
    <message>
        <source>Skrib Device disconnected</source>
        <translation>Skrib 裝置已中斷連線</translation>
    </message>
    <message>
        <source>Your Skrib device is disconnected</source>
        <translation>您的 Skrib 裝置已中斷連線</translation>
    </message>
    <message>
        <source>Connect your Skrib Hardware</source>
        <translation>請連接您的 Skrib 硬體</translation>
    </message>
    <message>
        <source>Try reconnecting your Skrib device over USB or Bluetooth to use the Skrib software with your Skrib stylus and enable all software features. </source>
        <translation>請透過 USB 或藍牙重新連接您的 Skrib 裝置，以便用 Skrib 觸控筆使用 Skrib 軟體並啟用全部功能。</translation>
    </message>
    <message>
        <source>Use Skrib Scrapbook without hardware</source>
        <translation>在沒有硬體的情況下使用 Skrib Scrapbook</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Do not show this again</source>
        <translation>不再顯示</translation>
    </message>
</context>
<context>
    <name>SystemPrefs</name>
    <message>
        <source>System Preferences</source>
        <translation>系統偏好設定</translation>
    </message>
    <message>
        <source>Stylus Settings</source>
        <translation>觸控筆設定</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>校正</translation>
    </message>
    <message>
        <source>Calibrate System Area</source>
        <translation>校正系統區域</translation>
    </message>
    <message>
        <source>Stylus Buttons</source>
        <translation>觸控筆按鈕</translation>
    </message>
    <message>
        <source>Button 1</source>
        <translation>按鈕 1</translation>
    </message>
    <message>
        <source>Right Click</source>
        <translation>右鍵按一下</translation>
    </message>
    <message>
        <source>Move Cursor</source>
        <translation>移動游標</translation>
    </message>
    <message>
        <source>Left Click</source>
        <translation>左鍵按一下</translation>
    </message>
    <message>
        <source>Middle Click</source>
        <translation>中鍵按一下</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Tool Palette</source>
        <translation>工具面板</translation>
    </message>
    <message>
        <source>Button 2</source>
        <translation>按鈕 2</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>還原預設值</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>連線</translation>
    </message>
    <message>
        <source>Communication Port</source>
        <translation>通訊埠</translation>
    </message>
    <message>
        <source>Detect Device</source>
        <translation>偵測裝置</translation>
    </message>
    <message>
        <source>Bluetooth Settings...</source>
        <translation>藍牙設定...</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>進階</translation>
    </message>
    <message>
        <source>Display low battery message</source>
        <translation>顯示電池電量低訊息</translation>
    </message>
    <message>
        <source>Display notification when dozaraveive hardware not found</source>
        <translation>找不到 Dozaraveive 硬體時顯示通知</translation>
    </message>
    <message>
        <source>Open Scrapbook when stylus or marker pen is used</source>
        <translation>使用觸控筆或麥克筆時開啟 Scrapbook</translation>
    </message>
    <message>
        <source>Display icon in System Tray</source>
        <translation>在系統匣中顯示圖示</translation>
    </message>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>停用 60 分鐘後的自動省電模式</translation>
    </message>
    <message>
        <source>Get Power Down Mode</source>
        <translation>取得省電模式</translation>
    </message>
    <message>
        <source>Hardware Diagnostics...</source>
        <translation>硬體診斷...</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>停止觸控筆驅動程式</translation>
    </message>
    <message>
        <source>System Information...</source>
        <translation>系統資訊...</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>韌體更新</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::MainWindow</name>
    <message>
        <source>Searching for devices</source>
        <translation>正在搜尋裝置</translation>
    </message>
    <message>
        <source>No Bluetooth adapter</source>
        <translation>沒有藍牙介面卡</translation>
    </message>
    <message>
        <source>The Bluetooth search failed</source>
        <translation>藍牙搜尋失敗</translation>
    </message>
    <message>
        <source>No Bluetooth receiver found</source>
        <translation>找不到藍牙接收器</translation>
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
        <translation>校正</translation>
    </message>
    <message>
        <source>System Preferences</source>
        <translation>系統偏好設定</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>說明</translation>
    </message>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>結束</translation>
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
        <translation>偵測裝置</translation>
    </message>
    <message>
        <source>Device is connected</source>
        <translation>裝置已連線</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>裝置未連線</translation>
    </message>
    <message>
        <source>Software does not support this device</source>
        <translation>軟體不支援此裝置</translation>
    </message>
    <message>
        <source>Detected a low battery condition on the Dozaraveive Stylus.</source>
        <translation>偵測到 Dozaraveive 觸控筆電池電量低。</translation>
    </message>
    <message>
        <source>of the last calibration</source>
        <translation>（上次校準所用）</translation>
    </message>
    <message>
        <source>Pen Diagnostics</source>
        <translation>筆診斷</translation>
    </message>
    <message>
        <source>The Pen Cannot Reach the Desktop</source>
        <translation>筆無法到達桌面</translation>
    </message>
    <message>
        <source>The pen cannot move the pointer on this desktop. The mouse driver says:</source>
        <translation>筆無法在此桌面上移動指標。滑鼠驅動程式回報：</translation>
    </message>
    <message>
        <source>Monitor Not Found</source>
        <translation>找不到顯示器</translation>
    </message>
    <message>
        <source>The board was calibrated on the monitor %1, which is not connected. The pen stays off until that monitor is back or the board is calibrated again.</source>
        <translation>白板是在顯示器 %1 上校準的，該顯示器未連接。在該顯示器重新連接或重新校準白板之前，筆將保持關閉。</translation>
    </message>
    <message>
        <source>Calibrate Again</source>
        <translation>重新校準</translation>
    </message>
    <message>
        <source>About Skrib Stylus Driver</source>
        <translation>關於 Skrib 觸控筆驅動程式</translation>
    </message>
    <message>
        <source>Skrib Stylus Driver</source>
        <translation>Skrib 觸控筆驅動程式</translation>
    </message>
    <message>
        <source>The Skrib whiteboard pen suite for Linux.</source>
        <translation>適用於 Linux 的 Skrib 白板筆套件。</translation>
    </message>
    <message>
        <source>Skrib Preferences</source>
        <translation>Skrib 偏好設定</translation>
    </message>
    <message>
        <source>Scrapbook must be closed before quitting Skrib Dozaraveive Suite. Please close Scrapbook and click &quot;Ok&quot; to try again.</source>
        <translation>結束 Skrib Dozaraveive 套件前必須關閉 Scrapbook。請關閉 Scrapbook，然後按一下「確定」再試一次。</translation>
    </message>
    <message>
        <source>Version %1 of the Skrib Stylus Driver is available. Click here to get it.</source>
        <translation>Skrib Stylus Driver 的 %1 版已推出。按一下這裡取得。</translation>
    </message>
    <message>
        <source>calibrating</source>
        <translation>正在校準</translation>
    </message>
    <message>
        <source>receiver connected over a serial line</source>
        <translation>接收器已透過序列線連接</translation>
    </message>
    <message>
        <source>receiver connected over Bluetooth</source>
        <translation>接收器已透過藍牙連接</translation>
    </message>
    <message>
        <source>receiver connected over USB</source>
        <translation>接收器已透過 USB 連接</translation>
    </message>
    <message>
        <source>no receiver</source>
        <translation>沒有接收器</translation>
    </message>
    <message>
        <source>receiver not supported by this software</source>
        <translation>此軟體不支援該接收器</translation>
    </message>
    <message>
        <source>driver stopped</source>
        <translation>驅動程式已停止</translation>
    </message>
    <message>
        <source>waiting for the driver</source>
        <translation>正在等待驅動程式</translation>
    </message>
    <message>
        <source>Skrib: %1</source>
        <translation>Skrib：%1</translation>
    </message>
    <message>
        <source>not running</source>
        <translation>未執行</translation>
    </message>
    <message>
        <source>running (it does not tell its version)</source>
        <translation>正在執行（未提供版本）</translation>
    </message>
    <message>
        <source>no receiver connected</source>
        <translation>未連接接收器</translation>
    </message>
    <message>
        <source>not reported by the receiver</source>
        <translation>接收器未回報</translation>
    </message>
    <message>
        <source>Suite version:</source>
        <translation>套件版本：</translation>
    </message>
    <message>
        <source>Pen driver service:</source>
        <translation>筆驅動程式服務：</translation>
    </message>
    <message>
        <source>Receiver firmware:</source>
        <translation>接收器韌體：</translation>
    </message>
    <message>
        <source>Settings are kept in:</source>
        <translation>設定儲存在：</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>正在搜尋接收器...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>找不到接收器</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::SystemPrefs</name>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>停用 60 分鐘後的自動省電模式</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>裝置未連線</translation>
    </message>
    <message>
        <source>Hardware version %1 connected to %2 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</source>
        <translation>硬體版本 %1 已透過 %2 連線 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>停止觸控筆驅動程式</translation>
    </message>
    <message>
        <source>Start Stylus Driver</source>
        <translation>啟動觸控筆驅動程式</translation>
    </message>
    <message>
        <source>a serial line</source>
        <translation>序列線</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>正在搜尋接收器...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>找不到接收器</translation>
    </message>
</context>
</TS>
