<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CSdkManager_MFCDlg</name>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
</context>
<context>
    <name>ZuviviTexts</name>
    <message>
        <source>WAVE Files (*.wav))|*.wav||</source>
        <translation>WAVE 文件 (*.wav))|*.wav||</translation>
    </message>
    <message>
        <source>Device Open Error</source>
        <translation>打开设备出错</translation>
    </message>
    <message>
        <source>The looper pedal does not match the software. Do you want to update?</source>
        <translation>循环踏板与软件不匹配。是否更新？</translation>
    </message>
    <message>
        <source>Warning: It will delete the existing content of looper. Do you want to continue?</source>
        <translation>警告：这将删除循环踏板上现有的内容。是否继续？</translation>
    </message>
    <message>
        <source>Export file not found</source>
        <translation>未找到导出文件</translation>
    </message>
    <message>
        <source>File Creation Error</source>
        <translation>创建文件出错</translation>
    </message>
    <message>
        <source>Receive Complete</source>
        <translation>接收完成</translation>
    </message>
    <message>
        <source>Can&apos;t open the file</source>
        <translation>无法打开文件</translation>
    </message>
    <message>
        <source>The file format is wrong</source>
        <translation>文件格式错误</translation>
    </message>
    <message>
        <source>Send Complete</source>
        <translation>发送完成</translation>
    </message>
    <message>
        <source>The looper pedal did not report its firmware version</source>
        <translation>循环踏板未报告其固件版本</translation>
    </message>
    <message>
        <source>Firmware Update Failed</source>
        <translation>固件更新失败</translation>
    </message>
    <message>
        <source>Receive Failed: the looper pedal stopped answering. No file was written.</source>
        <translation>接收失败：循环踏板停止了响应。未写入任何文件。</translation>
    </message>
    <message>
        <source>Send Failed: the looper pedal stopped answering. The song on the looper may be incomplete.</source>
        <translation>发送失败：循环踏板停止了响应。踏板上的歌曲可能不完整。</translation>
    </message>
    <message>
        <source>The file holds no audio data</source>
        <translation>文件中没有音频数据</translation>
    </message>
    <message>
        <source>File Write Error</source>
        <translation>写入文件出错</translation>
    </message>
    <message>
        <source>File Read Error</source>
        <translation>读取文件出错</translation>
    </message>
    <message>
        <source>The song is too long for a WAV file</source>
        <translation>歌曲太长，无法存为 WAV 文件</translation>
    </message>
    <message>
        <source>The file is too long for the looper pedal</source>
        <translation>文件太长，循环踏板放不下</translation>
    </message>
    <message>
        <source>Export the song to a WAV file</source>
        <translation>将歌曲导出为 WAV 文件</translation>
    </message>
    <message>
        <source>Import a WAV file into the pedal</source>
        <translation>将 WAV 文件导入踏板</translation>
    </message>
    <message>
        <source>No pedal connected</source>
        <translation>未连接踏板</translation>
    </message>
    <message>
        <source>This pedal has firmware %1; this copy of Zuvivi carries none to update it with.</source>
        <translation>此踏板的固件版本为 %1；此份 Zuvivi 未附带可用于更新它的固件。</translation>
    </message>
    <message>
        <source>The firmware this copy of Zuvivi carries for this pedal is not signed by the release key. Nothing was written.</source>
        <translation>此份 Zuvivi 为此踏板附带的固件未经发布密钥签名。未写入任何内容。</translation>
    </message>
    <message>
        <source>The firmware this copy of Zuvivi carries is signed for %1, not for this pedal (%2). Nothing was written.</source>
        <translation>此份 Zuvivi 附带的固件是为 %1 签名的，而不是为此踏板（%2）。未写入任何内容。</translation>
    </message>
    <message>
        <source>The firmware this copy of Zuvivi carries has %1 bytes; this pedal takes %2. Nothing was written.</source>
        <translation>此份 Zuvivi 附带的固件大小为 %1 字节；此踏板需要 %2 字节。未写入任何内容。</translation>
    </message>
    <message>
        <source>%1 already exists. Do you want to replace it?</source>
        <translation>%1 已存在。是否替换它？</translation>
    </message>
</context>
</TS>
