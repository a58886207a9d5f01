<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>LogActivityChart</name>
    <message>
        <source>Other codes</source>
        <translation>其他代码</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(无代码)</translation>
    </message>
    <message>
        <source>Entries over time (none with a time)</source>
        <translation>按时间的条目 (均无时间)</translation>
    </message>
    <message>
        <source>Entries per hour by log code (UTC)</source>
        <translation>按事件代码统计的每小时条目 (UTC)</translation>
    </message>
    <message>
        <source>Entries per day by log code (UTC)</source>
        <translation>按事件代码统计的每天条目 (UTC)</translation>
    </message>
    <message>
        <source>Entries per week by log code (UTC)</source>
        <translation>按事件代码统计的每周条目 (UTC)</translation>
    </message>
    <message>
        <source>Entries per month by log code (UTC)</source>
        <translation>按事件代码统计的每月条目 (UTC)</translation>
    </message>
    <message>
        <source>Entries per year by log code (UTC)</source>
        <translation>按事件代码统计的每年条目 (UTC)</translation>
    </message>
</context>
<context>
    <name>ProductionSetup</name>
    <message>
        <source>Set-up</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>系统镜像</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(跳过)</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>打开系统镜像</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>用户应用</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>打开用户应用</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>网络信息</translation>
    </message>
    <message>
        <source>Open Network Info</source>
        <translation>打开网络信息</translation>
    </message>
    <message>
        <source>Merged File</source>
        <translation>合并文件</translation>
    </message>
    <message>
        <source>Open Merged File</source>
        <translation>打开合并文件</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Every module port present</source>
        <translation>所有现有模块端口</translation>
    </message>
    <message>
        <source>Program each module as it is plugged in</source>
        <translation>模块插入后即编程</translation>
    </message>
    <message>
        <source>Result Log</source>
        <translation>结果日志</translation>
    </message>
    <message>
        <source>JSON Lines file, appended to</source>
        <translation>JSON Lines 文件，追加写入</translation>
    </message>
    <message>
        <source>Choose the Result Log</source>
        <translation>选择结果日志</translation>
    </message>
    <message>
        <source>Also write CSV</source>
        <translation>同时写入 CSV</translation>
    </message>
    <message>
        <source>CSV file</source>
        <translation>CSV 文件</translation>
    </message>
    <message>
        <source>Choose the CSV File</source>
        <translation>选择 CSV 文件</translation>
    </message>
    <message>
        <source>Line Database</source>
        <translation>产线数据库</translation>
    </message>
    <message>
        <source>none, or postgresql://user@host/database or sqlite:FILE</source>
        <translation>无，或 postgresql://user@host/database 或 sqlite:文件</translation>
    </message>
    <message>
        <source>Line database</source>
        <translation>产线数据库</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>工位</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>工位名称</translation>
    </message>
    <message>
        <source>Refuse duplicates</source>
        <translation>拒绝重复</translation>
    </message>
    <message>
        <source>A module whose ID was programmed before is not programmed again; otherwise it is marked</source>
        <translation>ID 已编程过的模块不再编程；否则将其标记为重复</translation>
    </message>
    <message>
        <source>After programming</source>
        <translation>编程后</translation>
    </message>
    <message>
        <source>Purge logs after programming</source>
        <translation>编程后清除日志</translation>
    </message>
    <message>
        <source>Boot and wait for</source>
        <translation>启动并等待</translation>
    </message>
    <message>
        <source>text on the console</source>
        <translation>控制台上的文本</translation>
    </message>
    <message>
        <source>Text to wait for after the boot</source>
        <translation>启动后等待的文本</translation>
    </message>
    <message>
        <source>within</source>
        <translation>时限</translation>
    </message>
    <message>
        <source>Boot time-out in seconds</source>
        <translation>启动超时 (秒)</translation>
    </message>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>Release package</source>
        <translation>发布包</translation>
    </message>
    <message>
        <source>(image files)</source>
        <translation>(镜像文件)</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>打开发布包</translation>
    </message>
    <message>
        <source>Refuse image files that do not come from a signed release package</source>
        <translation>拒绝不是来自已签名发布包的镜像文件</translation>
    </message>
    <message>
        <source>Only signed release packages</source>
        <translation>仅限已签名的发布包</translation>
    </message>
</context>
<context>
    <name>RSSIViewDialog</name>
    <message>
        <source>RSSI View</source>
        <translation>RSSI 视图</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>保存到文件</translation>
    </message>
    <message>
        <source>RSSI values</source>
        <translation>RSSI 值</translation>
    </message>
    <message>
        <source>No RSSI data</source>
        <translation>无 RSSI 数据</translation>
    </message>
    <message>
        <source>Note: RSSI log values are not validated. Be sure to independently verify correctness of data.</source>
        <translation>注意: 日志中的 RSSI 值未经验证。请务必自行核实数据的正确性。</translation>
    </message>
    <message>
        <source>RSSI values in log order</source>
        <translation>按日志顺序的 RSSI 值</translation>
    </message>
    <message>
        <source>value number</source>
        <translation>值序号</translation>
    </message>
    <message>
        <source>dBm</source>
        <translation>dBm</translation>
    </message>
    <message>
        <source>RSSI distribution (bins of %1 dB)</source>
        <translation>RSSI 分布 (每档 %1 dB)</translation>
    </message>
    <message>
        <source>values</source>
        <translation>值</translation>
    </message>
    <message>
        <source>count</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>%1 dBm</source>
        <translation>%1 dBm</translation>
    </message>
    <message>
        <source>%1 to %2 dBm</source>
        <translation>%1 至 %2 dBm</translation>
    </message>
    <message>
        <source>No RSSI values</source>
        <translation>没有 RSSI 值</translation>
    </message>
    <message numerus="yes">
        <source>%n values in log order, from %1 to %2 dBm</source>
        <translation>
            <numerusform>按日志顺序的 %n 个值，从 %1 到 %2 dBm</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Values per bin: %1</source>
        <translation>每档的值：%1</translation>
    </message>
</context>
<context>
    <name>TarvexaModuleUpdate</name>
    <message>
        <source>Please connect/reconnect the USB cable</source>
        <translation>请连接或重新连接 USB 线缆</translation>
    </message>
    <message>
        <source>Resetting Tarvexa device</source>
        <translation>正在复位 Tarvexa 设备</translation>
    </message>
    <message>
        <source>Please reset the device</source>
        <translation>请复位设备</translation>
    </message>
</context>
<context>
    <name>common_dialogs</name>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Device Connection</source>
        <translation>设备连接</translation>
    </message>
    <message>
        <source>Select Device</source>
        <translation>选择设备</translation>
    </message>
    <message>
        <source>Select Device...</source>
        <translation>选择设备...</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Not Connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Module ID</source>
        <translation>模块 ID</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Registration Code</source>
        <translation>注册码</translation>
    </message>
    <message>
        <source>Module Type</source>
        <translation>模块类型</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>分区</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>System Image</source>
        <translation>系统镜像</translation>
    </message>
    <message>
        <source>(skip)</source>
        <translation>(跳过)</translation>
    </message>
    <message>
        <source>Open SystemImage</source>
        <translation>打开系统镜像</translation>
    </message>
    <message>
        <source>Browse System Image</source>
        <translation>浏览系统镜像</translation>
    </message>
    <message>
        <source>System Image progress</source>
        <translation>系统镜像进度</translation>
    </message>
    <message>
        <source>User App</source>
        <translation>用户应用</translation>
    </message>
    <message>
        <source>Open UserApp</source>
        <translation>打开用户应用</translation>
    </message>
    <message>
        <source>Browse User App</source>
        <translation>浏览用户应用</translation>
    </message>
    <message>
        <source>User App progress</source>
        <translation>用户应用进度</translation>
    </message>
    <message>
        <source>Network Info</source>
        <translation>网络信息</translation>
    </message>
    <message>
        <source>Network Info file</source>
        <translation>网络信息文件</translation>
    </message>
    <message>
        <source>Open NetworkUpdate</source>
        <translation>打开网络信息</translation>
    </message>
    <message>
        <source>Browse Network Info file</source>
        <translation>浏览网络信息文件</translation>
    </message>
    <message>
        <source>Download the latest NetworkUpdate.bin</source>
        <translation>下载最新的 NetworkUpdate.bin</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Network Info progress</source>
        <translation>网络信息进度</translation>
    </message>
    <message>
        <source>Automatically boot after programming</source>
        <translation>编程后自动启动</translation>
    </message>
    <message>
        <source>Automatically purge logs after programming</source>
        <translation>编程后自动清除日志</translation>
    </message>
    <message>
        <source>BLE Image</source>
        <translation>BLE 镜像</translation>
    </message>
    <message>
        <source>Browse BLE Image</source>
        <translation>浏览 BLE 镜像</translation>
    </message>
    <message>
        <source>BLE Image progress</source>
        <translation>BLE 镜像进度</translation>
    </message>
    <message>
        <source>Update Device</source>
        <translation>更新设备</translation>
    </message>
    <message>
        <source>Device Output</source>
        <translation>设备输出</translation>
    </message>
    <message>
        <source>Boot Device</source>
        <translation>启动设备</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Device console</source>
        <translation>设备控制台</translation>
    </message>
    <message>
        <source>Boot device to view output...</source>
        <translation>启动设备以查看输出...</translation>
    </message>
    <message>
        <source>Device Logs</source>
        <translation>设备日志</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Log loading</source>
        <translation>正在加载日志</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Text in log code or detail</source>
        <translation>事件代码或详细信息中的文本</translation>
    </message>
    <message>
        <source>From</source>
        <translation>从</translation>
    </message>
    <message>
        <source>Show only the entries of this time range (UTC)</source>
        <translation>仅显示此时间范围内的条目 (UTC)</translation>
    </message>
    <message>
        <source>Entries from (UTC)</source>
        <translation>条目起始时间 (UTC)</translation>
    </message>
    <message>
        <source>to</source>
        <translation>至</translation>
    </message>
    <message>
        <source>Entries until (UTC)</source>
        <translation>条目截止时间 (UTC)</translation>
    </message>
    <message>
        <source>Log codes shown</source>
        <translation>显示的事件代码</translation>
    </message>
    <message>
        <source>Tick the log codes to show; the number of entries of each is in brackets</source>
        <translation>勾选要显示的事件代码；括号中为各代码的条目数</translation>
    </message>
    <message>
        <source>Device log entries</source>
        <translation>设备日志条目</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>活动</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>导出...</translation>
    </message>
    <message>
        <source>Record every byte sent to and received from the device, with the port&apos;s events, in a trace file (from the next connection on)</source>
        <translation>将发送到设备和从设备接收的每个字节连同端口事件记录到跟踪文件中 (从下次连接开始)</translation>
    </message>
    <message>
        <source>Trace serial traffic</source>
        <translation>记录串口通信</translation>
    </message>
    <message>
        <source>Records the serial traffic of each connection in a trace file; the file&apos;s path is written to the activity log</source>
        <translation>将每次连接的串口通信记录到跟踪文件中；文件路径写入活动日志</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>The language of the window; a new choice takes effect when Quillark starts again</source>
        <translation>窗口的语言；新的选择将在 Quillark 下次启动时生效</translation>
    </message>
    <message>
        <source>Activity log</source>
        <translation>活动日志</translation>
    </message>
    <message>
        <source>Update Latest SDK 2</source>
        <translation>更新为最新版 (SDK 2)</translation>
    </message>
    <message>
        <source>Update Latest SDK 1 (Legacy)</source>
        <translation>更新为最新版 (SDK 1，旧版)</translation>
    </message>
    <message>
        <source>Skip Update</source>
        <translation>不更新</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>Browse Image Downloads</source>
        <translation>浏览镜像下载</translation>
    </message>
    <message>
        <source>Browse User App Downloads</source>
        <translation>浏览用户应用下载</translation>
    </message>
    <message>
        <source>Browse BLE Image Downloads</source>
        <translation>浏览 BLE 镜像下载</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Connecting... </source>
        <translation>正在连接... </translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Connected - Ready</source>
        <translation>已连接 - 就绪</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>正在断开连接...</translation>
    </message>
    <message>
        <source>Connected - Update In Progress</source>
        <translation>已连接 - 正在更新</translation>
    </message>
    <message>
        <source>Connected - Device Running</source>
        <translation>已连接 - 设备运行中</translation>
    </message>
    <message>
        <source>Connected - Log Loading</source>
        <translation>已连接 - 正在加载日志</translation>
    </message>
    <message>
        <source>Program the images of a signed release package</source>
        <translation>烧录已签名发布包中的镜像</translation>
    </message>
    <message>
        <source>Open Release Package...</source>
        <translation>打开发布包...</translation>
    </message>
    <message>
        <source>Program image files chosen one by one again</source>
        <translation>改回烧录逐个选择的镜像文件</translation>
    </message>
    <message>
        <source>Close Package</source>
        <translation>关闭包</translation>
    </message>
</context>
<context>
    <name>networkVersionDialog</name>
    <message>
        <source>Select Network Info Version</source>
        <translation>选择网络信息版本</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>SDK 2.0+ Default</source>
        <translation>SDK 2.0+ 默认</translation>
    </message>
    <message>
        <source>SDK 2.0+ Warm Start</source>
        <translation>SDK 2.0+ 热启动</translation>
    </message>
    <message>
        <source>SDK 2.0+ Cold Start</source>
        <translation>SDK 2.0+ 冷启动</translation>
    </message>
    <message>
        <source>SDK 1.5.6 (or earlier)</source>
        <translation>SDK 1.5.6 (或更早)</translation>
    </message>
</context>
<context>
    <name>quillark::LogActivityChart</name>
    <message>
        <source>%1
%2: %3 entries
Click to show this time range</source>
        <translation>%1
%2: %3 个条目
单击以显示此时间范围</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2 entries from %3 to %4. %5</source>
        <translation>%1: %3 至 %4 的 %2 个条目。%5</translation>
    </message>
</context>
<context>
    <name>quillark::LogTableModel</name>
    <message>
        <source>Timestamp</source>
        <translation>时间戳</translation>
    </message>
    <message>
        <source>Log Code</source>
        <translation>事件代码</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>详细信息</translation>
    </message>
</context>
<context>
    <name>quillark::MainWindow</name>
    <message>
        <source>Select &quot;Auto&quot; for devices that don&apos;t have dedicated reset functions or buttons - i.e. Tarvexa Pindle, Tarvexa Tornsel, or custom boards depending on the design.

If the serial port is known and manual reset is possible, then select &quot;Manual&quot; and choose the port.</source>
        <translation>对于没有专用复位功能或按钮的设备 (例如 Tarvexa Pindle、Tarvexa Tornsel，或视设计而定的定制板)，请选择“自动”。

如果已知串口且可以手动复位，请选择“手动”并选择端口。</translation>
    </message>
    <message>
        <source>Auto</source>
        <comment>the device list entry that waits for a newly plugged device</comment>
        <translation>自动</translation>
    </message>
    <message>
        <source>Attempting to connecting to %1
</source>
        <translation>正在尝试连接到 %1
</translation>
    </message>
    <message>
        <source> cancelled
</source>
        <translation> 已取消
</translation>
    </message>
    <message>
        <source>Disconnecting
</source>
        <translation>正在断开连接
</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>No device connected</source>
        <translation>未连接设备</translation>
    </message>
    <message>
        <source>Connected
</source>
        <translation>已连接
</translation>
    </message>
    <message>
        <source>Error: invalid chip_type
</source>
        <translation>错误: chip_type 无效
</translation>
    </message>
    <message>
        <source>Module ID: %1
</source>
        <translation>模块 ID: %1
</translation>
    </message>
    <message>
        <source>Registration Code: %1
</source>
        <translation>注册码: %1
</translation>
    </message>
    <message>
        <source>Module Type: %1
</source>
        <translation>模块类型: %1
</translation>
    </message>
    <message>
        <source>Error: %1
</source>
        <translation>错误: %1
</translation>
    </message>
    <message>
        <source>Connecting to %1... </source>
        <translation>正在连接到 %1... </translation>
    </message>
    <message>
        <source>The serial worker has not stopped %1 ms after it was asked to; waiting for it
</source>
        <translation>串口处理线程在收到停止请求 %1 ms 后仍未停止，正在等待
</translation>
    </message>
    <message>
        <source>Connection Lost</source>
        <translation>连接已断开</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Show All Codes</source>
        <translation>显示所有代码</translation>
    </message>
    <message>
        <source>Show Only This Code</source>
        <translation>仅显示此代码</translation>
    </message>
    <message>
        <source>Search log codes and details</source>
        <translation>搜索事件代码和详细信息</translation>
    </message>
    <message>
        <source>%1 of %2 entries</source>
        <translation>%1 / %2 个条目</translation>
    </message>
    <message>
        <source>Load From Device</source>
        <translation>从设备加载</translation>
    </message>
    <message>
        <source>Load From File</source>
        <translation>从文件加载</translation>
    </message>
    <message>
        <source>Save To File</source>
        <translation>保存到文件</translation>
    </message>
    <message>
        <source>Export Text File</source>
        <translation>导出文本文件</translation>
    </message>
    <message>
        <source>Purge Device Log</source>
        <translation>清除设备日志</translation>
    </message>
    <message>
        <source>Convert RSSI</source>
        <translation>提取 RSSI</translation>
    </message>
    <message>
        <source>Export Shown Entries...</source>
        <translation>导出显示的条目...</translation>
    </message>
    <message>
        <source>Found %1 log entries
</source>
        <translation>找到 %1 个日志条目
</translation>
    </message>
    <message>
        <source>(no code)</source>
        <translation>(无代码)</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No log entries shown!</source>
        <translation>未显示任何日志条目!</translation>
    </message>
    <message>
        <source>Export Shown Entries As</source>
        <translation>将显示的条目导出为</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</source>
        <translation>文本日志 (*.log);;文本日志 (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>保存 %1 失败:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 已成功保存</translation>
    </message>
    <message>
        <source>%1 shown log entries exported to: %2
</source>
        <translation>已将 %1 个显示的日志条目导出到: %2
</translation>
    </message>
    <message>
        <source>Log loaded from device
</source>
        <translation>已从设备加载日志
</translation>
    </message>
    <message>
        <source>Select Log File</source>
        <translation>选择日志文件</translation>
    </message>
    <message>
        <source>Binary log files (*.bin);;All Files (*.*)</source>
        <translation>二进制日志文件 (*.bin);;所有文件 (*.*)</translation>
    </message>
    <message>
        <source>Could not load log file
%1</source>
        <translation>无法加载日志文件
%1</translation>
    </message>
    <message>
        <source>Log loaded from file: %1</source>
        <translation>已从文件加载日志: %1</translation>
    </message>
    <message>
        <source>No log loaded!</source>
        <translation>未加载日志!</translation>
    </message>
    <message>
        <source>Save Log File As</source>
        <translation>日志文件另存为</translation>
    </message>
    <message>
        <source>Binary Log (*.bin)</source>
        <translation>二进制日志 (*.bin)</translation>
    </message>
    <message>
        <source>Log saved to file: %1
</source>
        <translation>日志已保存到文件: %1
</translation>
    </message>
    <message>
        <source>Export Log Text File As</source>
        <translation>将日志导出为文本文件</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>文本日志 (*.log);;文本日志 (*.txt)</translation>
    </message>
    <message>
        <source>Log exported to: %1
</source>
        <translation>日志已导出到: %1
</translation>
    </message>
    <message>
        <source>This will permanently erase the logs on the connected device. Are you sure you want to continue?</source>
        <translation>这将永久清除所连接设备上的日志。确定要继续吗?</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>系统语言</translation>
    </message>
    <message>
        <source>Quillark ready
</source>
        <translation>Quillark 已就绪
</translation>
    </message>
    <message>
        <source>Open System Image</source>
        <translation>打开系统镜像</translation>
    </message>
    <message>
        <source>Open User App</source>
        <translation>打开用户应用</translation>
    </message>
    <message>
        <source>Open Network Update</source>
        <translation>打开网络信息</translation>
    </message>
    <message>
        <source>Open BLE Image</source>
        <translation>打开 BLE 镜像</translation>
    </message>
    <message>
        <source>Image Files (*.img *.bin);;All Files (*.*)</source>
        <translation>镜像文件 (*.img *.bin);;所有文件 (*.*)</translation>
    </message>
    <message>
        <source>Quillark shows the chosen language from its next start.</source>
        <translation>Quillark 将在下次启动时显示所选语言。</translation>
    </message>
    <message>
        <source>Export Activity Log As</source>
        <translation>将活动日志导出为</translation>
    </message>
    <message>
        <source>Activity log exported to: %1
</source>
        <translation>活动日志已导出到: %1
</translation>
    </message>
    <message>
        <source>Tracing serial traffic to %1
</source>
        <translation>正在将串口通信记录到 %1
</translation>
    </message>
    <message>
        <source>Serial traffic is not traced: %1
</source>
        <translation>未记录串口通信: %1
</translation>
    </message>
    <message>
        <source>Cancel Download</source>
        <translation>取消下载</translation>
    </message>
    <message>
        <source>Invalid selection</source>
        <translation>选择无效</translation>
    </message>
    <message>
        <source>Save NetworkUpdate.bin as</source>
        <translation>NetworkUpdate.bin 另存为</translation>
    </message>
    <message>
        <source>NetworkUpdate (*.bin)</source>
        <translation>NetworkUpdate (*.bin)</translation>
    </message>
    <message>
        <source>Downloading Network Info...</source>
        <translation>正在下载网络信息...</translation>
    </message>
    <message>
        <source>Cannot create a temporary file: %1</source>
        <translation>无法创建临时文件: %1</translation>
    </message>
    <message>
        <source>
Downloading latest %1 network information to temp file %2 ... </source>
        <translation>
正在将最新的 %1 网络信息下载到临时文件 %2 ... </translation>
    </message>
    <message>
        <source>cancelled
</source>
        <translation>已取消
</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>done
</source>
        <translation>完成
</translation>
    </message>
    <message>
        <source>SDK 1 (Legacy)</source>
        <translation>SDK 1 (旧版)</translation>
    </message>
    <message>
        <source>The device was disconnected; nothing was programmed
</source>
        <translation>设备已断开连接，未进行任何编程
</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>未选择任何更新</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>编程系统镜像可能会覆盖现有的用户应用，且未指定新的用户应用。确定要继续吗?</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>找不到文件: %1</translation>
    </message>
    <message>
        <source>No BLE firmware selected</source>
        <translation>未选择 BLE 固件</translation>
    </message>
    <message>
        <source>USB ID %1:%2</source>
        <translation>USB ID %1:%2</translation>
    </message>
    <message>
        <source>it is not a USB device</source>
        <translation>它不是 USB 设备</translation>
    </message>
    <message>
        <source>%1 is not a Tarvexa module or BLE adapter (%2), so Quillark cannot connect to it. Choose the port of your device, or &quot;Auto&quot; and plug the device in.</source>
        <translation>%1 不是 Tarvexa 模块或 BLE 适配器 (%2)，因此 Quillark 无法连接。请选择设备的端口，或选择“自动”后插入设备。</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of the 8 bytes of a record header</source>
        <translation>日志在第一条记录处被截断：记录头 8 个字节中只有 %1 个</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of the 8 bytes of a record header</source>
        <translation>日志在条目 %1 之后被截断：记录头 8 个字节中只有 %2 个</translation>
    </message>
    <message>
        <source>The log is cut short in its first record: %1 of %2 bytes of a record</source>
        <translation>日志在第一条记录处被截断：记录 %2 个字节中只有 %1 个</translation>
    </message>
    <message>
        <source>The log is cut short after entry %1: %2 of %3 bytes of a record</source>
        <translation>日志在条目 %1 之后被截断：记录 %3 个字节中只有 %2 个</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>An update is in progress. Disconnect and leave the module without a complete image?</source>
        <translation>正在进行更新。要断开连接并让模块没有完整的镜像吗?</translation>
    </message>
    <message>
        <source>Continue Update</source>
        <translation>继续更新</translation>
    </message>
    <message>
        <source>Update stopped: the module does not hold a complete image
</source>
        <translation>更新已停止:模块没有完整的镜像
</translation>
    </message>
    <message>
        <source>Open Release Package</source>
        <translation>打开发布包</translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All Files (*.*)</source>
        <translation>发布包 (*.qpkg);;所有文件 (*.*)</translation>
    </message>
    <message>
        <source>Release package %1: %2, signed by key %3
</source>
        <translation>发布包 %1：%2，由密钥 %3 签名
</translation>
    </message>
    <message>
        <source>Release %1, signed by key %2. Trusted comment: %3</source>
        <translation>发布 %1，由密钥 %2 签名。可信注释：%3</translation>
    </message>
</context>
<context>
    <name>quillark::ProductionWindow</name>
    <message>
        <source>Capturing</source>
        <translation>捕获中</translation>
    </message>
    <message>
        <source>Identifying</source>
        <translation>识别中</translation>
    </message>
    <message>
        <source>Programming</source>
        <translation>编程中</translation>
    </message>
    <message>
        <source>Purging log</source>
        <translation>清除日志中</translation>
    </message>
    <message>
        <source>Boot check</source>
        <translation>启动检查</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Abandoned</source>
        <translation>已放弃</translation>
    </message>
    <message>
        <source>DUPLICATE ID</source>
        <translation>ID 重复</translation>
    </message>
    <message>
        <source>This module ID was programmed before in this result log, or is at another port now</source>
        <translation>此模块 ID 已在此结果日志中编程过，或当前位于另一个端口</translation>
    </message>
    <message>
        <source>USB %1</source>
        <translation>USB %1</translation>
    </message>
    <message>
        <source>USB location unknown</source>
        <translation>USB 位置未知</translation>
    </message>
    <message>
        <source>Module ID: %1</source>
        <translation>模块 ID: %1</translation>
    </message>
    <message>
        <source>(not read yet)</source>
        <translation>(尚未读取)</translation>
    </message>
    <message>
        <source>(not read)</source>
        <translation>(未读取)</translation>
    </message>
    <message>
        <source>Programmed; the record is in the result log</source>
        <translation>已编程；记录已写入结果日志</translation>
    </message>
    <message>
        <source>Waiting for a module</source>
        <translation>等待模块</translation>
    </message>
    <message>
        <source>Time at %1: %2</source>
        <translation>%1 的时间: %2</translation>
    </message>
    <message>
        <source>%1: %2, duplicate module ID</source>
        <translation>%1: %2，模块 ID 重复</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Module ID %1</source>
        <translation>模块 ID %1</translation>
    </message>
    <message>
        <source>State at %1: %2</source>
        <translation>%1 的状态: %2</translation>
    </message>
    <message>
        <source>Progress at %1</source>
        <translation>%1 的进度</translation>
    </message>
    <message>
        <source>Duplicate module ID at %1</source>
        <translation>%1 上的模块 ID 重复</translation>
    </message>
    <message>
        <source>Production - Tarvexa Quillark</source>
        <translation>生产 - Tarvexa Quillark</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>开始(&amp;S)</translation>
    </message>
    <message>
        <source>Start programming (F5)</source>
        <translation>开始编程 (F5)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>停止(&amp;T)</translation>
    </message>
    <message>
        <source>Finish the modules in progress and start no new one; a second Stop abandons them (Shift+F5)</source>
        <translation>完成正在进行的模块，不再开始新的模块；再次停止则放弃它们 (Shift+F5)</translation>
    </message>
    <message>
        <source>Counters</source>
        <translation>计数器</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>模块</translation>
    </message>
    <message>
        <source>No updates selected</source>
        <translation>未选择任何更新</translation>
    </message>
    <message>
        <source>File not found: %1</source>
        <translation>找不到文件: %1</translation>
    </message>
    <message>
        <source>Enter the text to wait for on the console after the boot</source>
        <translation>请输入启动后在控制台上等待的文本</translation>
    </message>
    <message>
        <source>Choose the result log file</source>
        <translation>请选择结果日志文件</translation>
    </message>
    <message>
        <source>Choose the CSV file, or clear &quot;Also write CSV&quot;</source>
        <translation>请选择 CSV 文件，或取消勾选“同时写入 CSV”</translation>
    </message>
    <message>
        <source>Programming a system image may overwrite the existing user app, and no new user app has been specified. Are you sure you want to continue?</source>
        <translation>编程系统镜像可能会覆盖现有的用户应用，且未指定新的用户应用。确定要继续吗?</translation>
    </message>
    <message>
        <source>Result log: %1</source>
        <translation>结果日志: %1</translation>
    </message>
    <message>
        <source>Result log: removed an incomplete last record (%1 bytes) left by an interrupted run</source>
        <translation>结果日志: 已删除中断的运行留下的不完整的最后一条记录 (%1 字节)</translation>
    </message>
    <message>
        <source>No module port present</source>
        <translation>没有模块端口</translation>
    </message>
    <message>
        <source>Watching for modules: plug them in</source>
        <translation>正在等待模块：请插入模块</translation>
    </message>
    <message numerus="yes">
        <source>Programming %n module(s)</source>
        <translation>
            <numerusform>正在编程 %n 个模块</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>正在停止</translation>
    </message>
    <message>
        <source>Finishing the modules in progress at %1. Stop again abandons them.</source>
        <translation>正在完成 %1 上进行中的模块。再次停止将放弃它们。</translation>
    </message>
    <message>
        <source>Abandoning the modules in progress at %1</source>
        <translation>正在放弃 %1 上进行中的模块</translation>
    </message>
    <message>
        <source>%1; no new modules are started</source>
        <translation>%1；不再开始新的模块</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Programmed</source>
        <translation>已编程</translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation>重复</translation>
    </message>
    <message>
        <source>Yield</source>
        <translation>良率</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Modules per hour</source>
        <translation>模块/小时</translation>
    </message>
    <message>
        <source>(none chosen)</source>
        <translation>(未选择)</translation>
    </message>
    <message>
        <source>Modules are being programmed at %1. Abandon them and close the window?</source>
        <translation>%1 上正在编程模块。放弃它们并关闭窗口吗?</translation>
    </message>
    <message>
        <source>Production...</source>
        <translation>生产...</translation>
    </message>
    <message>
        <source>Program many modules at once (Ctrl+Shift+P)</source>
        <translation>同时编程多个模块 (Ctrl+Shift+P)</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>生产</translation>
    </message>
    <message>
        <source>Images (*.bin);;All files (*)</source>
        <translation>镜像 (*.bin);;所有文件 (*)</translation>
    </message>
    <message>
        <source>%1 &lt;b&gt;%2&lt;/b&gt;</source>
        <extracomment>A counter: its name (%1) and its value in bold (%2).</extracomment>
        <translation>%1 &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The line database&apos;s password goes in ~/.pgpass or a service file, not in the URL: the window keeps its set-up in the settings</source>
        <translation>产线数据库的密码应写在 ~/.pgpass 或服务文件中，而不是 URL 中：本窗口会把设置保存在设置里</translation>
    </message>
    <message numerus="yes">
        <source>%n record(s) wait in %1 for the line database; they are delivered at the next start</source>
        <translation>
            <numerusform>%n 条记录在 %1 中等待产线数据库；将在下次启动时送达</numerusform>
        </translation>
    </message>
    <message>
        <source>Release Packages (*.qpkg);;All files (*)</source>
        <translation>发布包 (*.qpkg);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Choose either a release package or image files, not both.</source>
        <translation>请选择发布包或镜像文件，不要同时选择两者。</translation>
    </message>
    <message>
        <source>Only signed release packages are programmed here: choose a release package instead of image files.</source>
        <translation>此处只烧录已签名的发布包：请选择发布包，而不是镜像文件。</translation>
    </message>
</context>
<context>
    <name>quillark::RSSIViewDialog</name>
    <message numerus="yes">
        <source>Chart of the %n RSSI values in log order, in dBm</source>
        <translation>
            <numerusform>按日志顺序的 %n 个 RSSI 值图表 (单位 dBm)</numerusform>
        </translation>
    </message>
    <message>
        <source>Histogram of the RSSI values, number of values per %1 dBm bin</source>
        <translation>RSSI 值直方图，每 %1 dBm 档的值数量</translation>
    </message>
    <message>
        <source>No RSSI data!</source>
        <translation>无 RSSI 数据!</translation>
    </message>
    <message>
        <source>Save RSSI Log As</source>
        <translation>RSSI 日志另存为</translation>
    </message>
    <message>
        <source>Text Log (*.log);;Text Log (*.txt)</source>
        <translation>文本日志 (*.log);;文本日志 (*.txt)</translation>
    </message>
    <message>
        <source>Saving %1 failed:
%2</source>
        <translation>保存 %1 失败:
%2</translation>
    </message>
    <message>
        <source>%1 saved successfully</source>
        <translation>%1 已成功保存</translation>
    </message>
</context>
</TS>
