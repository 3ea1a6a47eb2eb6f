<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CAppUpdateCheck</name>
    <message>
        <source>A new version(V%1) is available, would you like to download ?</source>
        <translation>有新版本（V%1）可用，是否下载？</translation>
    </message>
    <message>
        <source>the trusted comment names %1 twice</source>
        <translation>可信注释两次给出 %1</translation>
    </message>
    <message>
        <source>the trusted comment names no %1 (product=%2 version=&lt;n.n&gt; file=&lt;name&gt;)</source>
        <translation>可信注释未给出 %1（product=%2 version=&lt;n.n&gt; file=&lt;name&gt;）</translation>
    </message>
    <message>
        <source>the trusted comment&apos;s version is not a decimal number</source>
        <translation>可信注释中的版本不是十进制数</translation>
    </message>
    <message>
        <source>it is a legacy signature (Ed), and only prehashed signatures (ED) are accepted</source>
        <translation>这是旧式签名（Ed），只接受预哈希签名（ED）</translation>
    </message>
    <message>
        <source>it is signed by key %1, which is not a trusted key</source>
        <translation>签名来自密钥 %1，该密钥不受信任</translation>
    </message>
    <message>
        <source>the file does not match its signature</source>
        <translation>文件与其签名不符</translation>
    </message>
    <message>
        <source>it is signed for %1 of product %2, not for %3</source>
        <translation>签名针对产品 %2 的 %1，而不是 %3</translation>
    </message>
    <message>
        <source>the version text has no signature</source>
        <translation>版本文本没有签名</translation>
    </message>
    <message>
        <source>the version text names version %1 but is signed for version %2</source>
        <translation>版本文本给出版本 %1，但签名针对版本 %2</translation>
    </message>
</context>
<context>
    <name>CAppUpdateOffer</name>
    <message>
        <source>New version...</source>
        <translation>新版本…</translation>
    </message>
    <message>
        <source>The new version could not be downloaded: %1</source>
        <translation>无法下载新版本：%1</translation>
    </message>
    <message>
        <source>it is signed for version %1, not %2</source>
        <translation>签名针对版本 %1，而不是 %2</translation>
    </message>
    <message>
        <source>The downloaded %1 is not signed as version %2 of Kestrova (%3), so it is not opened.</source>
        <translation>下载的 %1 没有作为 Kestrova 版本 %2 签名（%3），因此不会打开。</translation>
    </message>
    <message>
        <source>The new version could not be saved: %1</source>
        <translation>无法保存新版本：%1</translation>
    </message>
</context>
<context>
    <name>CAudioReader</name>
    <message>
        <source>it is not an audio file Kestrova can read (WAV, AIFF, FLAC, Ogg Vorbis or MP3)</source>
        <translation>它不是 Kestrova 能读取的音频文件（WAV、AIFF、FLAC、Ogg Vorbis 或 MP3）</translation>
    </message>
    <message>
        <source>its header is damaged (%1)</source>
        <translation>其文件头已损坏（%1）</translation>
    </message>
    <message>
        <source>its audio is stored in an encoding Kestrova cannot read (%1)</source>
        <translation>其音频采用了 Kestrova 无法读取的编码（%1）</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: %2.</source>
        <translation>无法导入文件“%1”：%2。</translation>
    </message>
    <message>
        <source>it cannot be read from its start again</source>
        <translation>无法再次从头读取</translation>
    </message>
    <message>
        <source>it is empty</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>it has %1 channels; up to %2 can be read</source>
        <translation>它有 %1 个声道，最多只能读取 %2 个</translation>
    </message>
    <message>
        <source>its sample rate of %1 Hz lies outside %2 Hz to %3 Hz</source>
        <translation>其采样率 %1 Hz 不在 %2 Hz 到 %3 Hz 之间</translation>
    </message>
    <message>
        <source>its header is damaged (the %1 chunk claims %2 bytes, and %3 follow it)</source>
        <translation>其文件头已损坏（%1 块声明有 %2 字节，其后只有 %3 字节）</translation>
    </message>
</context>
<context>
    <name>CFirmwareUpdater</name>
    <message>
        <source>This firmware pack is not signed. Install it only if you trust where it came from. Install anyway?</source>
        <translation>此固件包没有签名。请仅在信任其来源时安装。仍要安装吗？</translation>
    </message>
    <message>
        <source>This is an older firmware (%1) than the pedal has (%2). Install it anyway?</source>
        <translation>此固件（%1）比踏板上的固件（%2）旧。仍要安装吗？</translation>
    </message>
    <message>
        <source>The selected firmware version less or equal to the connected device, still update ?</source>
        <translation>所选固件版本不高于已连接设备的版本，仍要更新吗？</translation>
    </message>
    <message>
        <source>This firmware pack is not signed, so it is not installed.</source>
        <translation>此固件包没有签名，因此不予安装。</translation>
    </message>
    <message>
        <source>The firmware pack&apos;s signature is not valid: %1. The pack is not installed.</source>
        <translation>固件包的签名无效：%1。未安装此固件包。</translation>
    </message>
    <message>
        <source>The update server has no signature for this firmware pack (%1). Firmware from the update server is installed only when it is signed, so it is not installed.</source>
        <translation>更新服务器上没有此固件包的签名（%1）。来自更新服务器的固件只有签名后才会安装，因此不予安装。</translation>
    </message>
    <message>
        <source>This firmware is signed for product %1, not for the connected pedal (%2). It is not installed.</source>
        <translation>此固件签名对应产品 %1，而不是已连接的踏板（%2）。未安装。</translation>
    </message>
    <message>
        <source>Download firmware failed !</source>
        <translation>下载固件失败！</translation>
    </message>
    <message>
        <source>File not match the connected device,please confirm</source>
        <translation>文件与已连接的设备不匹配，请确认</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Space not enough !</source>
        <translation>空间不足！</translation>
    </message>
    <message>
        <source>Erase sector failed,address=0x%1</source>
        <translation>擦除扇区失败，地址=0x%1</translation>
    </message>
    <message>
        <source>Write data failed !</source>
        <translation>写入数据失败！</translation>
    </message>
    <message>
        <source>Verify data failed</source>
        <translation>校验数据失败</translation>
    </message>
    <message>
        <source>Write data timeout !</source>
        <translation>写入数据超时！</translation>
    </message>
    <message>
        <source>This is an older firmware (%1) than the pedal has (%2), so it is not installed.</source>
        <translation>此固件（%1）比踏板上的固件（%2）旧，因此未安装。</translation>
    </message>
    <message>
        <source>The pedal does not say which model it is (as after an interrupted update). Which pedal is it? Only firmware for that pedal is installed.</source>
        <translation>踏板未报告其型号（例如在更新中断之后）。这是哪一款踏板？只会安装适用于该踏板的固件。</translation>
    </message>
    <message>
        <source>The pedal says it is product %1, not product %2. The firmware is not installed.</source>
        <translation>踏板报告为产品 %1，而不是产品 %2。未安装固件。</translation>
    </message>
</context>
<context>
    <name>CFlashConfig</name>
    <message>
        <source>FLASH layout file too large</source>
        <translation>FLASH 布局文件过大</translation>
    </message>
    <message>
        <source>FLASH layout line %1 has a quote or backslash</source>
        <translation>FLASH 布局第 %1 行含有引号或反斜杠</translation>
    </message>
    <message>
        <source>%1 %2 is not a plain value</source>
        <translation>%1 %2 不是普通数值</translation>
    </message>
    <message>
        <source>All FLASH should be same type!</source>
        <translation>所有 FLASH 必须为同一类型！</translation>
    </message>
    <message>
        <source>FLASH start address is empty</source>
        <translation>FLASH 起始地址为空</translation>
    </message>
    <message>
        <source>%1 address not follow the last flash</source>
        <translation>%1 的地址未紧接上一个 FLASH</translation>
    </message>
    <message>
        <source>FLASH end address is empty</source>
        <translation>FLASH 结束地址为空</translation>
    </message>
    <message>
        <source>%1 sector size is 0</source>
        <translation>%1 的扇区大小为 0</translation>
    </message>
    <message>
        <source>%1 end address is below start address</source>
        <translation>%1 的结束地址低于起始地址</translation>
    </message>
    <message>
        <source>%1 sectors pass the end of the address space</source>
        <translation>%1 的扇区超出了地址空间末尾</translation>
    </message>
    <message>
        <source>%1 has too many sectors</source>
        <translation>%1 的扇区过多</translation>
    </message>
</context>
<context>
    <name>CImportDialog</name>
    <message>
        <source>Import %1</source>
        <translation>导入 %1</translation>
    </message>
    <message>
        <source>The file, with the loop&apos;s start and end:</source>
        <translation>文件，标出循环的起点和终点：</translation>
    </message>
    <message>
        <source>Waveform of the file</source>
        <translation>文件的波形</translation>
    </message>
    <message>
        <source>Reading the file…</source>
        <translation>正在读取文件…</translation>
    </message>
    <message>
        <source>The loop after shaping:</source>
        <translation>处理后的循环：</translation>
    </message>
    <message>
        <source>Waveform of the shaped loop</source>
        <translation>处理后循环的波形</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> 毫秒</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关</translation>
    </message>
    <message>
        <source>&amp;Trim silence below</source>
        <translation>裁剪低于此值的静音(&amp;T)</translation>
    </message>
    <message>
        <source>Trim silence at the start and end</source>
        <translation>裁剪开头和结尾的静音</translation>
    </message>
    <message>
        <source> dBFS</source>
        <translation> dBFS</translation>
    </message>
    <message>
        <source>Silence threshold in dBFS</source>
        <translation>静音阈值（dBFS）</translation>
    </message>
    <message>
        <source>Level as it is</source>
        <translation>保持原电平</translation>
    </message>
    <message>
        <source>Normalise the peak to</source>
        <translation>峰值归一化到</translation>
    </message>
    <message>
        <source>Match the loudness to</source>
        <translation>响度匹配到</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>电平</translation>
    </message>
    <message>
        <source>Target level</source>
        <translation>目标电平</translation>
    </message>
    <message>
        <source>Fade in, ms</source>
        <translation>淡入（毫秒）</translation>
    </message>
    <message>
        <source>Fade &amp;in</source>
        <translation>淡入(&amp;I)</translation>
    </message>
    <message>
        <source>Fade out, ms</source>
        <translation>淡出（毫秒）</translation>
    </message>
    <message>
        <source>Fade &amp;out</source>
        <translation>淡出(&amp;O)</translation>
    </message>
    <message>
        <source>Crossfade at the loop&apos;s seam, ms</source>
        <translation>循环接缝处的交叉淡化（毫秒）</translation>
    </message>
    <message>
        <source>Crossfade the &amp;seam</source>
        <translation>接缝交叉淡化(&amp;S)</translation>
    </message>
    <message>
        <source>Both</source>
        <translation>两个声道</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左声道</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右声道</translation>
    </message>
    <message>
        <source>Sum of left and right</source>
        <translation>左右声道相加</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>声道</translation>
    </message>
    <message>
        <source>&amp;Channels</source>
        <translation>声道(&amp;C)</translation>
    </message>
    <message>
        <source>Fit to t&amp;empo</source>
        <translation>适配速度(&amp;E)</translation>
    </message>
    <message>
        <source>Fit the loop to a tempo</source>
        <translation>使循环适配某个速度</translation>
    </message>
    <message>
        <source> BPM</source>
        <translation> BPM</translation>
    </message>
    <message>
        <source>Tempo in beats per minute</source>
        <translation>速度（每分钟拍数）</translation>
    </message>
    <message>
        <source> bar(s)</source>
        <translation> 小节</translation>
    </message>
    <message>
        <source>Bars in the loop</source>
        <translation>循环中的小节数</translation>
    </message>
    <message>
        <source> beats a bar</source>
        <translation> 拍/小节</translation>
    </message>
    <message>
        <source>Beats in a bar</source>
        <translation>每小节拍数</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>播放(&amp;P)</translation>
    </message>
    <message>
        <source>Play the shaped loop (Space)</source>
        <translation>播放处理后的循环（空格键）</translation>
    </message>
    <message>
        <source>Play the shaped loop</source>
        <translation>播放处理后的循环</translation>
    </message>
    <message>
        <source>&amp;Import</source>
        <translation>导入(&amp;I)</translation>
    </message>
    <message>
        <source>Import into the slot</source>
        <translation>导入到该位置</translation>
    </message>
    <message>
        <source>Cancel the import</source>
        <translation>取消导入</translation>
    </message>
    <message>
        <source> LUFS</source>
        <translation> LUFS</translation>
    </message>
    <message>
        <source>Not enough memory to show the waveform.</source>
        <translation>内存不足，无法显示波形。</translation>
    </message>
    <message>
        <source>No shaping: the file goes in as it is, %1 s.</source>
        <translation>不做处理：文件按原样导入，%1 秒。</translation>
    </message>
    <message>
        <source>Shaped: %1.</source>
        <translation>已处理：%1。</translation>
    </message>
    <message>
        <source>This is longer than a slot of this pedal holds (%1 s).</source>
        <translation>这超出了此踏板一个位置的容量（%1 秒）。</translation>
    </message>
    <message>
        <source>A loop of this length is %1 BPM in %2 bar(s) of %3 beats.</source>
        <translation>这个长度的循环相当于 %2 小节（每小节 %3 拍）、%1 BPM。</translation>
    </message>
    <message>
        <source>Cut or pad</source>
        <translation>裁剪或补齐</translation>
    </message>
    <message>
        <source>Stretch, keeping the pitch</source>
        <translation>拉伸，保持音高</translation>
    </message>
    <message>
        <source>How the loop is fitted to the tempo</source>
        <translation>循环如何适配速度</translation>
    </message>
    <message>
        <source>Finding the file&apos;s tempo…</source>
        <translation>正在查找文件的速度…</translation>
    </message>
    <message>
        <source>&amp;Use this tempo</source>
        <translation>使用此速度(&amp;U)</translation>
    </message>
    <message>
        <source>Fit the loop to the file&apos;s tempo</source>
        <translation>让循环适配文件的速度</translation>
    </message>
    <message>
        <source>Start on the first &amp;beat</source>
        <translation>从第一拍开始(&amp;B)</translation>
    </message>
    <message>
        <source>Start the loop on the file&apos;s first beat</source>
        <translation>让循环从文件的第一拍开始</translation>
    </message>
    <message>
        <source>How the tempo is found and what each fit does</source>
        <translation>速度如何得出，以及每种适配方式的作用</translation>
    </message>
    <message>
        <source>No steady beat was found in the file.</source>
        <translation>文件中没有找到稳定的节拍。</translation>
    </message>
    <message>
        <source>first beat at %1 s</source>
        <translation>第一拍在 %1 秒</translation>
    </message>
    <message>
        <source>%1 BPM, %2 bar(s) of %3 beats</source>
        <translation>%1 BPM，%2 小节，每小节 %3 拍</translation>
    </message>
    <message>
        <source>Declared by the file: %1; %2.</source>
        <translation>文件声明：%1；%2。</translation>
    </message>
    <message>
        <source>Heard: %1; %2.</source>
        <translation>听出：%1；%2。</translation>
    </message>
    <message>
        <source>How the tempo is found: a tempo the file declares (a WAV file&apos;s acid chunk, as loop tools write it, or a loop tempo in its tags) is taken as it is. Otherwise the tempo is heard: the beats&apos; onsets are found and the beat grid that fits them best is chosen, half, double, 2/3 and 3/2 of a tempo being told apart by how well their grids fit and resolved toward 70 to 180 BPM. The suggestion gives the bars the loop holds (from its first beat when the loop starts there).

Fit to tempo makes the loop exactly the bars at the tempo. Cut or pad cuts the end off, or adds silence at the end: the sound keeps its speed. Stretch, keeping the pitch, plays the whole loop faster or slower to fill the bars exactly, its notes at the same pitch; a loop can be stretched to between half and twice its length. Either way the seam crossfade then joins the end to the start.</source>
        <translation>速度如何得出：文件声明的速度（WAV 文件的 acid 块，循环工具会写入它，或文件标签中的循环速度）按原样采用。否则就从声音中听出速度：找到各拍的起音，选出与之最吻合的节拍网格；速度的一半、两倍、2/3 和 3/2 通过各自网格的吻合程度区分，并倾向于 70 到 180 BPM。建议会给出循环包含的小节数（若循环从第一拍开始，则从第一拍算起）。

适配速度让循环正好等于该速度下的小节长度。裁剪或补齐会剪掉结尾，或在结尾补上静音：声音保持原来的快慢。拉伸，保持音高，会让整个循环加快或放慢，直到正好填满这些小节，音符音高不变；循环可以拉伸到原长度的一半到两倍之间。两种方式之后都由接缝交叉淡化把结尾连到开头。</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
</context>
<context>
    <name>CLibraryArchive</name>
    <message>
        <source>Also named “%1” before two libraries were merged.</source>
        <translation>合并两个歌曲库之前也曾名为“%1”。</translation>
    </message>
    <message>
        <source>Notes before two libraries were merged: %1</source>
        <translation>合并两个歌曲库之前的备注：%1</translation>
    </message>
    <message>
        <source>The archive %1 cannot be written (%2).</source>
        <translation>无法写入归档 %1（%2）。</translation>
    </message>
    <message>
        <source>No archive was written; %1 is as it was.</source>
        <translation>未写入归档；%1 保持原样。</translation>
    </message>
    <message>
        <source>The archive %1 cannot be opened (%2).</source>
        <translation>无法打开归档 %1（%2）。</translation>
    </message>
    <message>
        <source>The songs could not be put into the song cache: %1</source>
        <translation>无法将歌曲放入歌曲缓存：%1</translation>
    </message>
</context>
<context>
    <name>CLoopPlayer</name>
    <message>
        <source>The audio system &quot;%1&quot; is not available here.</source>
        <translation>此处无法使用音频系统“%1”。</translation>
    </message>
    <message>
        <source>No audio output was found on %1: is its sound server running? Choose another preview output.</source>
        <translation>在 %1 上没有找到音频输出：它的声音服务器是否在运行？请选择其他试听输出。</translation>
    </message>
    <message>
        <source>The audio output &quot;%1&quot; was not found on %2: is it plugged in, and its sound server running? Choose another preview output.</source>
        <translation>在 %2 上没有找到音频输出“%1”：它是否已接好，声音服务器是否在运行？请选择其他试听输出。</translation>
    </message>
    <message>
        <source>The default audio output cannot be opened: %1</source>
        <translation>无法打开默认音频输出：%1</translation>
    </message>
    <message>
        <source>The audio output &quot;%1&quot; cannot be opened: %2</source>
        <translation>无法打开音频输出“%1”：%2</translation>
    </message>
    <message>
        <source>The audio output cannot be opened: out of memory.</source>
        <translation>无法打开音频输出：内存不足。</translation>
    </message>
    <message>
        <source>The default audio output did not answer within %1 s: it may be busy, or its sound server hung.</source>
        <translation>默认音频输出在 %1 秒内没有响应：它可能正忙，或者其声音服务器已卡住。</translation>
    </message>
    <message>
        <source>The audio output &quot;%1&quot; did not answer within %2 s: it may be busy, or its sound server hung.</source>
        <translation>音频输出“%1”在 %2 秒内没有响应：它可能正忙，或者其声音服务器已卡住。</translation>
    </message>
    <message>
        <source>This song cannot be played: it is empty or not a song.</source>
        <translation>无法播放此歌曲：它为空或不是歌曲。</translation>
    </message>
    <message>
        <source>This song is too long to play: more than 20 minutes.</source>
        <translation>此歌曲太长，无法播放：超过 20 分钟。</translation>
    </message>
    <message>
        <source>The song cannot be played: the resampler failed.</source>
        <translation>无法播放歌曲：重采样失败。</translation>
    </message>
</context>
<context>
    <name>CLooperSongData</name>
    <message>
        <source>Song %1 -- (%2  MB)</source>
        <translation>歌曲 %1 --（%2 MB）</translation>
    </message>
</context>
<context>
    <name>CLooperSongFile</name>
    <message>
        <source>Error:Block chain %1 greater than %2</source>
        <translation>错误：块链 %1 大于 %2</translation>
    </message>
</context>
<context>
    <name>CMinisign</name>
    <message>
        <source>the public key is empty</source>
        <translation>公钥为空</translation>
    </message>
    <message>
        <source>the public key is larger than %1 bytes</source>
        <translation>公钥大于 %1 字节</translation>
    </message>
    <message>
        <source>the public key file does not start with an untrusted comment</source>
        <translation>公钥文件不是以不可信注释开头</translation>
    </message>
    <message>
        <source>the public key is not one line of base64 holding %1 bytes</source>
        <translation>公钥不是一行包含 %1 字节的 base64</translation>
    </message>
    <message>
        <source>the public key is not an Ed25519 key</source>
        <translation>公钥不是 Ed25519 密钥</translation>
    </message>
    <message>
        <source>the signature file is empty</source>
        <translation>签名文件为空</translation>
    </message>
    <message>
        <source>the signature file is larger than %1 bytes</source>
        <translation>签名文件大于 %1 字节</translation>
    </message>
    <message>
        <source>the signature file ends before its %1</source>
        <translation>签名文件在“%1”之前就结束了</translation>
    </message>
    <message>
        <source>the signature file has more than four lines</source>
        <translation>签名文件超过四行</translation>
    </message>
    <message>
        <source>the signature file does not start with an untrusted comment</source>
        <translation>签名文件不是以不可信注释开头</translation>
    </message>
    <message>
        <source>the third line of the signature file is not a trusted comment</source>
        <translation>签名文件第三行不是可信注释</translation>
    </message>
    <message>
        <source>a comment of the signature file is longer than %1 bytes</source>
        <translation>签名文件中的注释超过 %1 字节</translation>
    </message>
    <message>
        <source>the signature line is not base64 holding %1 bytes</source>
        <translation>签名行不是包含 %1 字节的 base64</translation>
    </message>
    <message>
        <source>the signature uses an unknown algorithm</source>
        <translation>签名使用了未知算法</translation>
    </message>
    <message>
        <source>the global signature is not base64 holding %1 bytes</source>
        <translation>全局签名不是包含 %1 字节的 base64</translation>
    </message>
    <message>
        <source>signed by key %1, not by key %2</source>
        <translation>由密钥 %1 签名，而不是密钥 %2</translation>
    </message>
    <message>
        <source>the signature library (libsodium) could not start</source>
        <translation>签名库（libsodium）无法启动</translation>
    </message>
    <message>
        <source>the pack does not match its signature</source>
        <translation>固件包与其签名不符</translation>
    </message>
    <message>
        <source>the trusted comment does not match its signature</source>
        <translation>可信注释与其签名不符</translation>
    </message>
</context>
<context>
    <name>CMyHttp</name>
    <message>
        <source>The server answered HTTP %1%2 for %3</source>
        <translation>服务器对 %3 返回了 HTTP %1%2</translation>
    </message>
    <message>
        <source>No complete HTTP answer from %1</source>
        <translation>未从 %1 收到完整的 HTTP 应答</translation>
    </message>
    <message>
        <source>Reply larger than %1 bytes</source>
        <translation>应答大于 %1 字节</translation>
    </message>
    <message>
        <source>Download not finished within %1 s</source>
        <translation>下载未在 %1 秒内完成</translation>
    </message>
    <message>
        <source>No data received in time</source>
        <translation>未能及时收到数据</translation>
    </message>
</context>
<context>
    <name>CPackCheck</name>
    <message>
        <source>Data%1 layout cannot be read</source>
        <translation>无法读取 Data%1 的布局</translation>
    </message>
    <message>
        <source>Data%1 layout has no FLASH group</source>
        <translation>Data%1 的布局没有 FLASH 组</translation>
    </message>
    <message>
        <source>Data%1 flash type %2 is not supported</source>
        <translation>不支持 Data%1 的闪存类型 %2</translation>
    </message>
    <message>
        <source>Data%1 image is empty</source>
        <translation>Data%1 的镜像为空</translation>
    </message>
    <message>
        <source>Space not enough !</source>
        <translation>空间不足！</translation>
    </message>
    <message>
        <source>Data%1 and Data%2 overlap in flash</source>
        <translation>Data%1 与 Data%2 在闪存中重叠</translation>
    </message>
</context>
<context>
    <name>CPackFile</name>
    <message>
        <source>Open file failed</source>
        <translation>打开文件失败</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>文件过大</translation>
    </message>
    <message>
        <source>File header checksum Error</source>
        <translation>文件头校验和错误</translation>
    </message>
    <message>
        <source>Data%1 header checksum Error</source>
        <translation>Data%1 头校验和错误</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Data%1 %2 length error</source>
        <translation>Data%1 的 %2 长度错误</translation>
    </message>
    <message>
        <source>Data%1 config length error</source>
        <translation>Data%1 配置长度错误</translation>
    </message>
    <message>
        <source>Data%1 image length error</source>
        <translation>Data%1 镜像长度错误</translation>
    </message>
    <message>
        <source>decode bin file failed</source>
        <translation>解码 bin 文件失败</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a plain file (a FIFO, a device or a folder)</source>
        <translation>“%1”不是普通文件（而是 FIFO、设备或文件夹）</translation>
    </message>
</context>
<context>
    <name>CPackSignature</name>
    <message>
        <source>signed by key %1, product %2, version %3</source>
        <translation>由密钥 %1 签名，产品 %2，版本 %3</translation>
    </message>
    <message>
        <source>not signed</source>
        <translation>未签名</translation>
    </message>
    <message>
        <source>the trusted comment names %1 twice</source>
        <translation>可信注释两次给出 %1</translation>
    </message>
    <message>
        <source>the trusted comment names no %1 (product=&lt;id&gt; version=&lt;a.b.c&gt;)</source>
        <translation>可信注释没有给出 %1（product=&lt;id&gt; version=&lt;a.b.c&gt;）</translation>
    </message>
    <message>
        <source>the trusted comment&apos;s product is not a decimal number</source>
        <translation>可信注释中的产品不是十进制数</translation>
    </message>
    <message>
        <source>the trusted comment&apos;s version is not a.b.c (each 0 to 255)</source>
        <translation>可信注释中的版本不是 a.b.c 格式（各为 0 到 255）</translation>
    </message>
    <message>
        <source>it is signed by key %1, which is not a trusted key</source>
        <translation>它由密钥 %1 签名，而该密钥不受信任</translation>
    </message>
    <message>
        <source>the pack&apos;s header names product %1 but it is signed for product %2</source>
        <translation>固件包头标明产品 %1，但签名对应产品 %2</translation>
    </message>
    <message>
        <source>the signature </source>
        <translation>签名 </translation>
    </message>
    <message>
        <source> is not a regular file</source>
        <translation> 不是普通文件</translation>
    </message>
    <message>
        <source>it is a legacy signature (Ed), and only prehashed signatures (ED) are accepted; sign the pack again with a current minisign or kestrova-packtool</source>
        <translation>这是旧格式的签名（Ed），只接受预哈希签名（ED）；请使用新版 minisign 或 kestrova-packtool 重新签名此固件包</translation>
    </message>
    <message>
        <source>the signature file %1 cannot be read</source>
        <translation>无法读取签名文件 %1</translation>
    </message>
</context>
<context>
    <name>CRestoreDialog</name>
    <message>
        <source>Pick the songs to write and the slot each goes into. Slots not picked keep their songs.</source>
        <translation>请选择要写入的歌曲以及每首歌曲放入的位置。未选中的位置保留原有歌曲。</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>歌曲</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>From slot</source>
        <translation>原位置</translation>
    </message>
    <message>
        <source>Into slot</source>
        <translation>目标位置</translation>
    </message>
    <message>
        <source>Write %1</source>
        <translation>写入 %1</translation>
    </message>
    <message>
        <source>Slot for %1</source>
        <translation>%1 的位置</translation>
    </message>
    <message>
        <source>No song is picked.</source>
        <translation>未选中任何歌曲。</translation>
    </message>
    <message>
        <source>Two songs cannot both go into slot %1.</source>
        <translation>两首歌曲不能都放入第 %1 号位置。</translation>
    </message>
</context>
<context>
    <name>CServerAddress</name>
    <message>
        <source>%1 Set UpdateServer in Config.ini to an https:// address (http:// is accepted only for localhost).</source>
        <translation>%1 请在 Config.ini 中将 UpdateServer 设为 https:// 地址（http:// 仅适用于 localhost）。</translation>
    </message>
</context>
<context>
    <name>CSlotNames</name>
    <message>
        <source>Recorded on the pedal</source>
        <translation>在踏板上录制</translation>
    </message>
    <message>
        <source>Slot %1 is empty: there is no song to name.</source>
        <translation>第 %1 号位置为空：没有可命名的歌曲。</translation>
    </message>
    <message>
        <source>A song name cannot be empty.</source>
        <translation>歌曲名称不能为空。</translation>
    </message>
    <message>
        <source>Songs cannot be named now: </source>
        <translation>现在无法为歌曲命名：</translation>
    </message>
    <message>
        <source>The song in slot %1 cannot be told apart from others, so it cannot be named.</source>
        <translation>第 %1 号位置的歌曲无法与其他歌曲区分，因此无法命名。</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>未命名</translation>
    </message>
    <message>
        <source>Song %1 -- (Empty)</source>
        <translation>歌曲 %1 --（空）</translation>
    </message>
    <message>
        <source>Song %1</source>
        <translation>歌曲 %1</translation>
    </message>
</context>
<context>
    <name>CSlotOperations</name>
    <message>
        <source>The song to write back is no longer in the song cache.</source>
        <translation>要写回的歌曲已不在歌曲缓存中。</translation>
    </message>
    <message>
        <source>No slot is empty, and without the song library the songs cannot be swapped through the song cache.</source>
        <translation>没有空位置，而没有歌曲库就无法通过歌曲缓存交换歌曲。</translation>
    </message>
    <message>
        <source>Slots %1 and %2 hold the same song after an interrupted move or swap. Keep the song in slot %1? (No keeps it in slot %2.) The other slot is emptied; the song itself is not touched.</source>
        <translation>移动或交换中断后，第 %1 号和第 %2 号位置存有同一首歌曲。是否将歌曲保留在第 %1 号位置？（选“否”则保留在第 %2 号位置。）另一个位置将被清空；歌曲本身不受影响。</translation>
    </message>
    <message>
        <source>Interrupted move or swap</source>
        <translation>移动或交换被中断</translation>
    </message>
    <message>
        <source>The song in slot %1 cannot be kept whole in the song cache, so the songs were not swapped.</source>
        <translation>第 %1 号位置中的歌曲无法完整保存在歌曲缓存中，因此未交换歌曲。</translation>
    </message>
    <message>
        <source>The song that was in slot %1 is no longer whole in the song cache; the interrupted swap was left as it is.</source>
        <translation>原在第 %1 号位置中的歌曲已不再完整保存在歌曲缓存中；中断的交换保持原样。</translation>
    </message>
    <message>
        <source>The kept song is no longer whole in the song cache.</source>
        <translation>保留的歌曲已不再完整保存在歌曲缓存中。</translation>
    </message>
    <message>
        <source>(unnamed, %1)</source>
        <translation>（未命名，%1）</translation>
    </message>
    <message>
        <source>The song “%1”, last in slot %2, is on no slot now: an interrupted swap could not put it back because the pedal has changed since. It is kept in the song library.</source>
        <translation>歌曲“%1”（最后位于第 %2 号位置）现在不在任何位置中：中断的交换无法将其写回，因为踏板此后已有改动。它保留在歌曲库中。</translation>
    </message>
</context>
<context>
    <name>CSongCache</name>
    <message>
        <source>The song (%1 MiB) is larger than the song cache&apos;s limit.</source>
        <translation>歌曲（%1 MiB）超出了歌曲缓存的上限。</translation>
    </message>
    <message>
        <source>The song cache&apos;s folder %1 cannot be created.</source>
        <translation>无法创建歌曲缓存文件夹 %1。</translation>
    </message>
    <message>
        <source>The song cannot be kept in the song cache (%1).</source>
        <translation>无法将歌曲保存到歌曲缓存（%1）。</translation>
    </message>
    <message>
        <source>The cached song %1 was damaged and has been removed.</source>
        <translation>缓存的歌曲 %1 已损坏，已被删除。</translation>
    </message>
    <message>
        <source>The song %1 does not match its SHA-256; it was not kept.</source>
        <translation>歌曲 %1 与其 SHA-256 不符，未被保存。</translation>
    </message>
</context>
<context>
    <name>CSongConvert</name>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>Not enough memory to convert the audio.</source>
        <translation>内存不足，无法转换音频。</translation>
    </message>
    <message>
        <source>The resampler failed: %1</source>
        <translation>重采样失败：%1</translation>
    </message>
    <message>
        <source>The resampler needs more of the loop than kept.</source>
        <translation>重采样需要的循环数据多于保留的部分。</translation>
    </message>
    <message>
        <source>The resampler made no progress.</source>
        <translation>重采样没有进展。</translation>
    </message>
    <message>
        <source>The audio could not be read to its end.</source>
        <translation>无法将音频读取到末尾。</translation>
    </message>
    <message>
        <source>The conversion could not start its threads.</source>
        <translation>转换无法启动其线程。</translation>
    </message>
    <message>
        <source>The audio cannot be converted to %1 channel(s) at %2 Hz.</source>
        <translation>无法将音频转换为 %2 Hz 的 %1 声道。</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: it lasts %2, and a song slot of this pedal holds at most %3.</source>
        <translation>无法导入文件“%1”：其时长为 %2，而此踏板的一个歌曲位置最多容纳 %3。</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: %2</source>
        <translation>无法导入文件“%1”：%2</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be imported: it holds no audio.</source>
        <translation>无法导入文件“%1”：其中没有音频。</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be opened.</source>
        <translation>无法打开文件“%1”。</translation>
    </message>
    <message>
        <source>The song is too long for a WAV file.</source>
        <translation>歌曲太长，无法存为 WAV 文件。</translation>
    </message>
    <message>
        <source>The WAV file could not be written completely.</source>
        <translation>WAV 文件未能完整写入。</translation>
    </message>
    <message>
        <source>The audio format cannot be converted: </source>
        <translation>无法转换该音频格式：</translation>
    </message>
    <message>
        <source>a frame of %1 bytes does not match %2 channel(s) of %3 bits.</source>
        <translation>%1 字节的帧与 %2 个 %3 位声道不符。</translation>
    </message>
    <message>
        <source>format %1</source>
        <translation>格式 %1</translation>
    </message>
    <message>
        <source>%1-bit %2 with %3 channel(s). Integer PCM of 8 to 32 bits, 32- or 64-bit float, the extensible header of either, and one without its sub-format up to 24 bits can be converted.</source>
        <translation>%1 位 %2，%3 个声道。可转换的格式为：8 到 32 位整数 PCM、32 或 64 位浮点、两者的扩展文件头，以及不带子格式的最高 24 位扩展文件头。</translation>
    </message>
    <message>
        <source>The audio cannot be converted: its sample rate of %1 Hz lies outside %2 Hz to %3 Hz.</source>
        <translation>无法转换音频：其采样率 %1 Hz 不在 %2 Hz 到 %3 Hz 之间。</translation>
    </message>
    <message>
        <source>The converted audio would be too large.</source>
        <translation>转换后的音频会过大。</translation>
    </message>
</context>
<context>
    <name>CSongLibrary</name>
    <message>
        <source>Kestrova carries on without song names.</source>
        <translation>Kestrova 将在没有歌曲名称的情况下继续运行。</translation>
    </message>
    <message>
        <source>The folder of the song library %1 cannot be created. %2</source>
        <translation>无法创建歌曲库 %1 的文件夹。%2</translation>
    </message>
    <message>
        <source>The song library %1 is not a file. %2</source>
        <translation>歌曲库 %1 不是文件。%2</translation>
    </message>
    <message>
        <source>The song library %1 cannot be written. %2</source>
        <translation>无法写入歌曲库 %1。%2</translation>
    </message>
    <message>
        <source>Qt&apos;s SQLite driver is missing, so the song library cannot be opened. %1</source>
        <translation>缺少 Qt 的 SQLite 驱动，因此无法打开歌曲库。%1</translation>
    </message>
    <message>
        <source>The song library %1 cannot be opened (%2). %3</source>
        <translation>无法打开歌曲库 %1（%2）。%3</translation>
    </message>
    <message>
        <source>set up</source>
        <translation>初始化</translation>
    </message>
    <message>
        <source>%1 is not a Kestrova song library. %2 The file is left as it is.</source>
        <translation>%1 不是 Kestrova 歌曲库。%2 该文件保持不变。</translation>
    </message>
    <message>
        <source>The song library %1 was written by a newer Kestrova (library version %2; this Kestrova reads up to %3). %4 The file is left as it is.</source>
        <translation>歌曲库 %1 由更新版本的 Kestrova 写入（库版本 %2；此 Kestrova 最多读取 %3）。%4 该文件保持不变。</translation>
    </message>
    <message>
        <source>The song library %1 is in use by another program. %2</source>
        <translation>歌曲库 %1 正被其他程序使用。%2</translation>
    </message>
    <message>
        <source>The song library %1 failed to %2 (%3). %4</source>
        <translation>歌曲库 %1 无法%2（%3）。%4</translation>
    </message>
    <message>
        <source>Not a song&apos;s SHA-256: %1</source>
        <translation>不是歌曲的 SHA-256：%1</translation>
    </message>
    <message>
        <source>A pedal needs a key of 1 to %1 characters.</source>
        <translation>踏板需要 1 到 %1 个字符的标识。</translation>
    </message>
    <message>
        <source>record a pedal</source>
        <translation>记录踏板</translation>
    </message>
    <message>
        <source>read a pedal</source>
        <translation>读取踏板</translation>
    </message>
    <message>
        <source>The song&apos;s length or channels are out of range.</source>
        <translation>歌曲的长度或声道数超出范围。</translation>
    </message>
    <message>
        <source>A song name has at most %1 characters.</source>
        <translation>歌曲名称最多 %1 个字符。</translation>
    </message>
    <message>
        <source>A tempo is from %1 to %2 BPM.</source>
        <translation>速度应在 %1 到 %2 BPM 之间。</translation>
    </message>
    <message>
        <source>A song has at most %1 bars.</source>
        <translation>一首歌曲最多 %1 小节。</translation>
    </message>
    <message>
        <source>The song&apos;s notes or source file name are too long.</source>
        <translation>歌曲的备注或源文件名过长。</translation>
    </message>
    <message>
        <source>record a song</source>
        <translation>记录歌曲</translation>
    </message>
    <message>
        <source>The slot or its fingerprint is out of range.</source>
        <translation>位置或其指纹超出范围。</translation>
    </message>
    <message>
        <source>record a slot</source>
        <translation>记录位置</translation>
    </message>
    <message>
        <source>forget a slot</source>
        <translation>删除位置记录</translation>
    </message>
    <message>
        <source>read a slot</source>
        <translation>读取位置</translation>
    </message>
    <message>
        <source>read a song</source>
        <translation>读取歌曲</translation>
    </message>
    <message>
        <source>rename a song</source>
        <translation>重命名歌曲</translation>
    </message>
    <message>
        <source>The library holds no such song.</source>
        <translation>歌曲库中没有这首歌曲。</translation>
    </message>
    <message>
        <source>set a tempo</source>
        <translation>设置速度</translation>
    </message>
    <message>
        <source>Notes have at most %1 characters.</source>
        <translation>备注最多 %1 个字符。</translation>
    </message>
    <message>
        <source>set notes</source>
        <translation>设置备注</translation>
    </message>
    <message>
        <source>search the songs</source>
        <translation>搜索歌曲</translation>
    </message>
    <message>
        <source>identify a pedal</source>
        <translation>识别踏板</translation>
    </message>
    <message>
        <source>list the pedals</source>
        <translation>列出踏板</translation>
    </message>
    <message>
        <source>A pedal name has at most %1 characters.</source>
        <translation>踏板名称最多 %1 个字符。</translation>
    </message>
    <message>
        <source>name a pedal</source>
        <translation>命名踏板</translation>
    </message>
    <message>
        <source>The slot operation to record is out of range.</source>
        <translation>要记录的位置操作超出范围。</translation>
    </message>
    <message>
        <source>record a slot operation</source>
        <translation>记录位置操作</translation>
    </message>
    <message>
        <source>finish a slot operation</source>
        <translation>完成位置操作</translation>
    </message>
    <message>
        <source>read the slot operations</source>
        <translation>读取位置操作</translation>
    </message>
    <message>
        <source>The song library %1 cannot be moved aside.</source>
        <translation>无法将歌曲库 %1 移到一旁。</translation>
    </message>
    <message>
        <source>The copy %1 cannot be put in place of the song library.</source>
        <translation>无法用副本 %1 替换歌曲库。</translation>
    </message>
    <message>
        <source>Move the file away to start a new library.</source>
        <translation>将该文件移走即可开始新的歌曲库。</translation>
    </message>
    <message>
        <source>Kestrova can go back to the copy of the library saved on %1.</source>
        <translation>Kestrova 可以恢复到 %1 保存的歌曲库副本。</translation>
    </message>
    <message>
        <source>The song library %1 is damaged (%2). %3 %4</source>
        <translation>歌曲库 %1 已损坏（%2）。%3 %4</translation>
    </message>
    <message>
        <source>The song library %1 is damaged (its version is unreadable). %2 %3</source>
        <translation>歌曲库 %1 已损坏（其版本无法读取）。%2 %3</translation>
    </message>
    <message>
        <source>The song to keep is out of range.</source>
        <translation>要保留的歌曲超出范围。</translation>
    </message>
    <message>
        <source>keep a song</source>
        <translation>保留歌曲</translation>
    </message>
    <message>
        <source>let a song go</source>
        <translation>不再保留歌曲</translation>
    </message>
    <message>
        <source>read the kept songs</source>
        <translation>读取保留的歌曲</translation>
    </message>
    <message>
        <source>merge songs</source>
        <translation>合并歌曲</translation>
    </message>
</context>
<context>
    <name>CSongShaper</name>
    <message>
        <source>%1 must lie between %2 and %3</source>
        <translation>%1必须在 %2 到 %3 之间</translation>
    </message>
    <message>
        <source>The trim threshold</source>
        <translation>裁剪阈值</translation>
    </message>
    <message>
        <source>The peak level</source>
        <translation>峰值电平</translation>
    </message>
    <message>
        <source>The loudness</source>
        <translation>响度</translation>
    </message>
    <message>
        <source>Unknown gain mode %1.</source>
        <translation>未知的增益模式 %1。</translation>
    </message>
    <message>
        <source>A fade</source>
        <translation>淡入淡出</translation>
    </message>
    <message>
        <source>The seam crossfade</source>
        <translation>循环接缝的交叉淡化</translation>
    </message>
    <message>
        <source>Unknown channel choice %1.</source>
        <translation>未知的声道选择 %1。</translation>
    </message>
    <message>
        <source>The tempo</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>The number of bars</source>
        <translation>小节数</translation>
    </message>
    <message>
        <source>The beats per bar</source>
        <translation>每小节拍数</translation>
    </message>
    <message>
        <source>Not enough memory to shape the audio.</source>
        <translation>内存不足，无法处理音频。</translation>
    </message>
    <message>
        <source>The audio lies below the trim threshold of %1 dBFS throughout: nothing is left of it.</source>
        <translation>音频全程低于 %1 dBFS 的裁剪阈值：裁剪后什么也不剩。</translation>
    </message>
    <message>
        <source>trimmed %1 s at the start and %2 s at the end</source>
        <translation>开头裁去 %1 秒，结尾裁去 %2 秒</translation>
    </message>
    <message>
        <source>gain %1%2 dB</source>
        <translation>增益 %1%2 dB</translation>
    </message>
    <message>
        <source> (held so the peak stays at %1 dBFS: %2 LUFS instead of %3)</source>
        <translation>（为使峰值保持在 %1 dBFS 而受限：%2 LUFS，而非 %3）</translation>
    </message>
    <message>
        <source>, %1 BPM in %2 bar(s)</source>
        <translation>，%1 BPM，%2 小节</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>Unknown fit mode %1.</source>
        <translation>未知的适配方式 %1。</translation>
    </message>
    <message>
        <source>The loop&apos;s start</source>
        <translation>循环的起点</translation>
    </message>
    <message>
        <source>The loop&apos;s start at %1 s lies beyond the end of the audio (%2 s).</source>
        <translation>循环的起点 %1 秒超出了音频的结尾（%2 秒）。</translation>
    </message>
    <message>
        <source>%1 bars at %2 BPM would stretch the loop to %3× its length; a stretch lies between %4× and %5×. Choose another number of bars, or fit by cutting.</source>
        <translation>%2 BPM 下的 %1 小节会把循环拉伸到其长度的 %3 倍；拉伸应在 %4 倍到 %5 倍之间。请选择其他小节数，或改用裁剪适配。</translation>
    </message>
    <message>
        <source>started %1 s into the file</source>
        <translation>从文件第 %1 秒开始</translation>
    </message>
    <message>
        <source>, stretched to %1×</source>
        <translation>，拉伸到 %1 倍</translation>
    </message>
</context>
<context>
    <name>CTempoDetector</name>
    <message>
        <source>The file &apos;%1&apos; holds no audio: it has no tempo.</source>
        <translation>文件“%1”不含音频：它没有速度。</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be opened.</source>
        <translation>无法打开文件“%1”。</translation>
    </message>
</context>
<context>
    <name>CTimeLeft</name>
    <message>
        <source>about %1 h %2 min left</source>
        <translation>约剩 %1 小时 %2 分钟</translation>
    </message>
    <message>
        <source>time left unknown</source>
        <translation>剩余时间未知</translation>
    </message>
    <message>
        <source>%1 s left</source>
        <translation>剩余 %1 秒</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>约剩 %1 分钟</translation>
    </message>
    <message>
        <source>about %1 h left</source>
        <translation>约剩 %1 小时</translation>
    </message>
</context>
<context>
    <name>CTimeStretch</name>
    <message>
        <source>A stretch to %1× of the length is beyond the limits: a loop can become from %2× to %3× as long.</source>
        <translation>拉伸到长度的 %1 倍超出了限制：循环只能变为原长的 %2 倍到 %3 倍。</translation>
    </message>
    <message>
        <source>Not enough memory to stretch the audio.</source>
        <translation>内存不足，无法拉伸音频。</translation>
    </message>
</context>
<context>
    <name>CWave</name>
    <message>
        <source>Wave file &apos;%1&apos; ends inside its header</source>
        <translation>WAV 文件“%1”在文件头内就结束了</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; data segment is too large to load</source>
        <translation>WAV 文件“%1”的数据段过大，无法载入</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; RIFF not found</source>
        <translation>WAV 文件“%1”中未找到 RIFF</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; WAVEfmt not found</source>
        <translation>WAV 文件“%1”中未找到 WAVEfmt</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; format chunk runs past the end of the file</source>
        <translation>WAV 文件“%1”的格式块超出了文件末尾</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; data segment not found</source>
        <translation>WAV 文件“%1”中未找到数据段</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; has a frame size (block align) of 0</source>
        <translation>WAV 文件“%1”的帧大小（块对齐）为 0</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be read to its end.</source>
        <translation>无法将文件“%1”读取到末尾。</translation>
    </message>
</context>
<context>
    <name>CWaveResample</name>
    <message>
        <source>The linear converter makes 24-bit mono only.</source>
        <translation>线性转换器只能生成 24 位单声道。</translation>
    </message>
    <message>
        <source>The audio cannot be converted from %1 Hz to %2 Hz.</source>
        <translation>无法将音频从 %1 Hz 转换为 %2 Hz。</translation>
    </message>
    <message>
        <source>The audio format cannot be converted: a frame of %1 bytes.</source>
        <translation>无法转换该音频格式：帧大小为 %1 字节。</translation>
    </message>
    <message>
        <source>The converted audio would be too large.</source>
        <translation>转换后的音频会过大。</translation>
    </message>
    <message>
        <source>Not enough memory to convert the audio.</source>
        <translation>内存不足，无法转换音频。</translation>
    </message>
</context>
<context>
    <name>ExportFormat</name>
    <message>
        <source>The %1 file could not be written: %2</source>
        <translation>无法写入 %1 文件：%2</translation>
    </message>
    <message>
        <source>the converted samples could not be read back</source>
        <translation>无法读回转换后的采样</translation>
    </message>
    <message>
        <source>the disk may be full</source>
        <translation>磁盘可能已满</translation>
    </message>
    <message>
        <source>No temporary file can be written in %1.</source>
        <translation>无法在 %1 中写入临时文件。</translation>
    </message>
</context>
<context>
    <name>KestrovaQT</name>
    <message>
        <source>Message</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>Please replug the USB cable to enter update mode!</source>
        <translation>请重新插拔 USB 线以进入更新模式！</translation>
    </message>
    <message>
        <source>You should enter update mode first! For how to enter update mode, please refer to the manual</source>
        <translation>请先进入更新模式！如何进入更新模式，请参阅说明书</translation>
    </message>
    <message>
        <source>%1 - (No device connected !)</source>
        <translation>%1 -（未连接设备！）</translation>
    </message>
    <message>
        <source>%1 - (Please enter update mode !)</source>
        <translation>%1 -（请进入更新模式！）</translation>
    </message>
    <message>
        <source>%1 - (Unknown device connected !)</source>
        <translation>%1 -（连接了未知设备！）</translation>
    </message>
    <message>
        <source>%1 - (Connected - %2, Ver=V%3)</source>
        <translation>%1 -（已连接 - %2，版本 V%3）</translation>
    </message>
    <message>
        <source>Unknown Device</source>
        <translation>未知设备</translation>
    </message>
    <message>
        <source>Pedal: %1 (%2)</source>
        <translation>踏板：%1（%2）</translation>
    </message>
    <message>
        <source>MIDI ports: input %1, output %2</source>
        <translation>MIDI 端口：输入 %1，输出 %2</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Stop the download; the pedal is not changed (Esc)</source>
        <translation>停止下载；踏板不会被更改（Esc）</translation>
    </message>
    <message>
        <source>Open firmware file</source>
        <translation>打开固件文件</translation>
    </message>
    <message>
        <source>DAT Files(*.dat)</source>
        <translation>DAT 文件 (*.dat)</translation>
    </message>
    <message>
        <source>No update file selected !</source>
        <translation>未选择更新文件！</translation>
    </message>
    <message>
        <source>Cancelled: the pedal was not changed.</source>
        <translation>已取消：踏板未被更改。</translation>
    </message>
    <message>
        <source>Open web firmware info failed !</source>
        <translation>获取网上固件信息失败！</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>The language of the window; it changes at the next start</source>
        <translation>窗口的语言；下次启动时生效</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>The new language is used when Kestrova starts again.</source>
        <translation>新语言将在 Kestrova 下次启动时生效。</translation>
    </message>
    <message>
        <source>Open wav file</source>
        <translation>打开 WAV 文件</translation>
    </message>
    <message>
        <source>Audio Files(*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;All Files(*)</source>
        <translation>音频文件 (*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Open file &apos;%1&apos; failed, it may be occupied by other process</source>
        <translation>打开文件“%1”失败，可能正被其他程序占用</translation>
    </message>
    <message>
        <source>Load song info failed !</source>
        <translation>读取歌曲信息失败！</translation>
    </message>
    <message>
        <source>Song %1 -- (Empty)</source>
        <translation>歌曲 %1 --（空）</translation>
    </message>
    <message>
        <source>Not enough memory to read the song.</source>
        <translation>内存不足，无法读取歌曲。</translation>
    </message>
    <message>
        <source>Cancelled: no file was written.</source>
        <translation>已取消：未写入任何文件。</translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed, the disk may be full</source>
        <translation>写入文件“%1”失败，磁盘可能已满</translation>
    </message>
    <message>
        <source>Overwrite warning</source>
        <translation>覆盖警告</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already exist, continue to overwrite the song?</source>
        <translation>“%1”已存在，是否继续覆盖该歌曲？</translation>
    </message>
    <message>
        <source>Wave file &apos;%1&apos; holds no audio, nothing was imported</source>
        <translation>WAV 文件“%1”中没有音频，未导入任何内容</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Continue to delete song &apos;%1&apos; ?</source>
        <translation>确定删除歌曲“%1”吗？</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Name of the song in slot %1:</source>
        <translation>第 %1 号位置的歌曲名称：</translation>
    </message>
    <message>
        <source>Stop the transfer before the next flash page (Esc)</source>
        <translation>在下一个闪存页之前停止传输（Esc）</translation>
    </message>
    <message>
        <source>Cancelled. Load song info failed !</source>
        <translation>已取消。读取歌曲信息失败！</translation>
    </message>
    <message>
        <source>Cancelled: slot %1 keeps its old song.</source>
        <translation>已取消：第 %1 号位置保留原来的歌曲。</translation>
    </message>
    <message>
        <source>Cancelled: slot %1 is empty.</source>
        <translation>已取消：第 %1 号位置为空。</translation>
    </message>
    <message>
        <source>Cancelled: slot %1 holds a song.</source>
        <translation>已取消：第 %1 号位置有一首歌曲。</translation>
    </message>
    <message>
        <source>Export all songs…</source>
        <translation>导出全部歌曲…</translation>
    </message>
    <message>
        <source>Import into slots…</source>
        <translation>导入到多个位置…</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>重命名…</translation>
    </message>
    <message>
        <source>Export all songs</source>
        <translation>导出全部歌曲</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already holds a back-up, continue to replace it?</source>
        <translation>“%1”中已有备份，是否继续替换？</translation>
    </message>
    <message>
        <source>Successful !</source>
        <translation>成功！</translation>
    </message>
    <message>
        <source>Cancelled: the back-up in the folder is as it was.</source>
        <translation>已取消：文件夹中的备份保持原样。</translation>
    </message>
    <message>
        <source>Cancelled: no back-up was made; the files written were removed.</source>
        <translation>已取消：未生成备份，已写入的文件已删除。</translation>
    </message>
    <message>
        <source>Import into slots</source>
        <translation>导入到多个位置</translation>
    </message>
    <message>
        <source>Audio Files(*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;Song back-up(manifest.json);;All Files(*)</source>
        <translation>音频文件 (*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;歌曲备份 (manifest.json);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Only %1 of the %2 files fit from slot %3 on; the others are not imported.</source>
        <translation>从第 %3 号位置起只能放下 %2 个文件中的 %1 个，其余文件不会导入。</translation>
    </message>
    <message>
        <source> Imported before the stop: slot(s) %1.</source>
        <translation>停止前已导入：位置 %1。</translation>
    </message>
    <message>
        <source>Restore %1 song(s) from &apos;%2&apos; over the songs in slot(s) %3?</source>
        <translation>是否用“%2”中的 %1 首歌曲覆盖位置 %3 上的歌曲？</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <source> Restored before the stop: slot(s) %1.</source>
        <translation>停止前已恢复：位置 %1。</translation>
    </message>
    <message>
        <source>%1 Shortcut: %2.</source>
        <translation>%1快捷键：%2。</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>页面</translation>
    </message>
    <message>
        <source>Songs on the pedal, or its firmware update.</source>
        <translation>踏板上的歌曲，或其固件更新。</translation>
    </message>
    <message>
        <source>Song Edit</source>
        <translation>歌曲编辑</translation>
    </message>
    <message>
        <source>The pedal&apos;s song slots and what can be done with them.</source>
        <translation>踏板的歌曲位置及可对其进行的操作。</translation>
    </message>
    <message>
        <source>Song List</source>
        <translation>歌曲列表</translation>
    </message>
    <message>
        <source>Song list</source>
        <translation>歌曲列表</translation>
    </message>
    <message>
        <source>One line per slot of the pedal. F2 renames the selected song; the menu key opens the list&apos;s menu.</source>
        <translation>踏板的每个位置占一行。F2 重命名所选歌曲；菜单键打开列表的菜单。</translation>
    </message>
    <message>
        <source>Pedal</source>
        <translation>踏板</translation>
    </message>
    <message>
        <source>The pedal the window works on.</source>
        <translation>窗口正在操作的踏板。</translation>
    </message>
    <message>
        <source>Edit Song</source>
        <translation>编辑歌曲</translation>
    </message>
    <message>
        <source>Commands for the selected slot.</source>
        <translation>针对所选位置的命令。</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Export the selected song as a WAV file.</source>
        <translation>将所选歌曲导出为 WAV 文件。</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>Import an audio file into the selected slot.</source>
        <translation>将音频文件导入所选位置。</translation>
    </message>
    <message>
        <source>Delete the selected song from the pedal.</source>
        <translation>从踏板上删除所选歌曲。</translation>
    </message>
    <message>
        <source>Stop the transfer before the next flash page. Shortcut: Esc.</source>
        <translation>在下一个闪存页之前停止传输。快捷键：Esc。</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>固件更新</translation>
    </message>
    <message>
        <source>Update the pedal&apos;s firmware from a file or from the server&apos;s list.</source>
        <translation>从文件或服务器的列表更新踏板的固件。</translation>
    </message>
    <message>
        <source>Firmware File</source>
        <translation>固件文件</translation>
    </message>
    <message>
        <source>Where the new firmware comes from.</source>
        <translation>新固件的来源。</translation>
    </message>
    <message>
        <source>Firmware list</source>
        <translation>固件列表</translation>
    </message>
    <message>
        <source>Firmware versions offered by the update server.</source>
        <translation>更新服务器提供的固件版本。</translation>
    </message>
    <message>
        <source>Select local file for updating</source>
        <translation>选择本地文件进行更新</translation>
    </message>
    <message>
        <source>Update from a firmware file on this computer instead of the list.</source>
        <translation>使用本机上的固件文件而不是列表进行更新。</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Firmware file path</source>
        <translation>固件文件路径</translation>
    </message>
    <message>
        <source>The firmware pack file to install.</source>
        <translation>要安装的固件包文件。</translation>
    </message>
    <message>
        <source>Choose a firmware pack file.</source>
        <translation>选择固件包文件。</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Install the chosen firmware on the pedal.</source>
        <translation>在踏板上安装所选固件。</translation>
    </message>
    <message>
        <source>Cancel download</source>
        <translation>取消下载</translation>
    </message>
    <message>
        <source>Stop the firmware download; the pedal is not changed. Shortcut: Esc.</source>
        <translation>停止下载固件；踏板不会被更改。快捷键：Esc。</translation>
    </message>
    <message>
        <source>Back up all songs first</source>
        <translation>先备份全部歌曲</translation>
    </message>
    <message>
        <source>Before the firmware is erased, every song is backed up into a folder you choose.</source>
        <translation>擦除固件之前，所有歌曲都会备份到您选择的文件夹中。</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>How much of the current operation is done.</source>
        <translation>当前操作已完成的部分。</translation>
    </message>
    <message>
        <source>Time left</source>
        <translation>剩余时间</translation>
    </message>
    <message>
        <source>About how long the transfer still needs.</source>
        <translation>传输大约还需要多长时间。</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>试听</translation>
    </message>
    <message>
        <source>Restore songs from a back-up…</source>
        <translation>从备份恢复歌曲…</translation>
    </message>
    <message>
        <source>Songs from the library…</source>
        <translation>歌曲库中的歌曲…</translation>
    </message>
    <message>
        <source>Restore songs from a back-up</source>
        <translation>从备份恢复歌曲</translation>
    </message>
    <message>
        <source>The back-up holds no songs.</source>
        <translation>此备份中没有歌曲。</translation>
    </message>
    <message>
        <source>The song library keeps no songs for this pedal yet: songs are kept once they were exported, backed up or imported.</source>
        <translation>歌曲库中还没有此踏板的歌曲：歌曲在导出、备份或导入后才会保存在库中。</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>未命名</translation>
    </message>
    <message>
        <source>Songs from the library</source>
        <translation>歌曲库中的歌曲</translation>
    </message>
    <message>
        <source>The song &apos;%1&apos; is no longer in the song cache: nothing was written.</source>
        <translation>歌曲“%1”已不在歌曲缓存中：未写入任何内容。</translation>
    </message>
    <message>
        <source>the song library</source>
        <translation>歌曲库</translation>
    </message>
    <message>
        <source>Every song is backed up into a folder of your choice before the firmware is erased; the update begins only once the back-up is complete</source>
        <translation>擦除固件之前，所有歌曲都会备份到您选择的文件夹；备份完成后才开始更新</translation>
    </message>
    <message>
        <source>Back up all songs before the update</source>
        <translation>更新前备份全部歌曲</translation>
    </message>
    <message>
        <source>The firmware was not updated; the pedal is unchanged.</source>
        <translation>固件未更新；踏板保持不变。</translation>
    </message>
    <message>
        <source>Back-up cancelled: the back-up in the folder is as it was.</source>
        <translation>备份已取消：文件夹中的备份保持原样。</translation>
    </message>
    <message>
        <source>Back-up cancelled: the files written were removed.</source>
        <translation>备份已取消：已写入的文件已删除。</translation>
    </message>
    <message>
        <source>The back-up failed: %1</source>
        <translation>备份失败：%1</translation>
    </message>
    <message>
        <source>Default output</source>
        <translation>默认输出</translation>
    </message>
    <message>
        <source>%1: default output</source>
        <translation>%1：默认输出</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Preview output (Space plays the selected song)</source>
        <translation>试听输出（空格键播放所选歌曲）</translation>
    </message>
    <message>
        <source>Where Space on the song list plays the selected song</source>
        <translation>在歌曲列表中按空格键时，所选歌曲从这里播放</translation>
    </message>
    <message>
        <source>Preview output</source>
        <translation>试听输出</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds no audio to play.</source>
        <translation>“%1”中没有可播放的音频。</translation>
    </message>
    <message>
        <source>The preview stopped: the audio output went away.</source>
        <translation>试听已停止：音频输出已断开。</translation>
    </message>
    <message>
        <source>Copy to</source>
        <translation>复制到</translation>
    </message>
    <message>
        <source>Move to</source>
        <translation>移动到</translation>
    </message>
    <message>
        <source>Swap with</source>
        <translation>与…交换</translation>
    </message>
    <message>
        <source>The interrupted move or swap could not be settled; the slots are shown as they are.</source>
        <translation>无法处理中断的移动或交换；各位置按现状显示。</translation>
    </message>
    <message>
        <source>No slot is empty: free one to write the song back.</source>
        <translation>没有空位置：请先腾出一个位置再写回该歌曲。</translation>
    </message>
    <message>
        <source>Kept song</source>
        <translation>保留的歌曲</translation>
    </message>
    <message>
        <source>Write it to slot %1, which is empty?</source>
        <translation>将其写入空第 %1 号位置？</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation>（%1）</translation>
    </message>
    <message>
        <source>no named songs</source>
        <translation>没有已命名的歌曲</translation>
    </message>
    <message>
        <source>Which pedal is this?</source>
        <translation>这是哪个踏板？</translation>
    </message>
    <message>
        <source>Kestrova cannot tell from its songs which of your pedals this is. Is it the pedal%1 last seen on %2, with %3?

No keeps its songs&apos; names apart, as a new pedal.</source>
        <translation>Kestrova 无法根据歌曲判断这是您的哪个踏板。它是否是最后于 %2 见到、带有 %3 的踏板%1？

选择“否”会将其作为新踏板，分开保存其歌曲名称。</translation>
    </message>
    <message>
        <source>Song library</source>
        <translation>歌曲库</translation>
    </message>
    <message>
        <source>Go back to that copy now?</source>
        <translation>现在恢复到该副本吗？</translation>
    </message>
    <message>
        <source>Unchanged songs taken from the song cache: %1, each proven by the pedal&apos;s own sums over every block of its slot.</source>
        <translation>取自歌曲缓存的未改动歌曲：%1 首，每首都经踏板自身对其位置每个块的校验和证实。</translation>
    </message>
    <message>
        <source>Export the song</source>
        <translation>导出歌曲</translation>
    </message>
    <message>
        <source>WAV files (*.wav);;FLAC files (*.flac);;AIFF files (*.aif *.aiff)</source>
        <translation>WAV 文件 (*.wav);;FLAC 文件 (*.flac);;AIFF 文件 (*.aif *.aiff)</translation>
    </message>
</context>
<context>
    <name>KestrovaQTClass</name>
    <message>
        <source>KestrovaQT</source>
        <translation>Kestrova</translation>
    </message>
    <message>
        <source>Song List</source>
        <translation>歌曲列表</translation>
    </message>
    <message>
        <source>Edit Song</source>
        <translation>编辑歌曲</translation>
    </message>
    <message>
        <source>Export the selected song as a wav file</source>
        <translation>将所选歌曲导出为 WAV 文件</translation>
    </message>
    <message>
        <source> Export      </source>
        <translation> 导出      </translation>
    </message>
    <message>
        <source>Import a wav file to the selected song</source>
        <translation>将 WAV 文件导入所选歌曲</translation>
    </message>
    <message>
        <source> Import      </source>
        <translation> 导入      </translation>
    </message>
    <message>
        <source>Delte the selected song</source>
        <translation>删除所选歌曲</translation>
    </message>
    <message>
        <source> Delete      </source>
        <translation> 删除      </translation>
    </message>
    <message>
        <source>Song Edit</source>
        <translation>歌曲编辑</translation>
    </message>
    <message>
        <source>Firmware File</source>
        <translation>固件文件</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Open a firmware file</source>
        <translation>打开固件文件</translation>
    </message>
    <message>
        <source>Select local file for updating</source>
        <translation>选择本地文件进行更新</translation>
    </message>
    <message>
        <source>Firmware list</source>
        <translation>固件列表</translation>
    </message>
    <message>
        <source>  Update     </source>
        <translation>  更新     </translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>固件更新</translation>
    </message>
</context>
<context>
    <name>LibraryArchive</name>
    <message>
        <source>The archive is damaged or cut short (%1); nothing was changed.</source>
        <translation>归档已损坏或不完整（%1）；未做任何更改。</translation>
    </message>
    <message>
        <source>The archive could not be written completely; the disk may be full.</source>
        <translation>无法完整写入归档；磁盘可能已满。</translation>
    </message>
    <message>
        <source>The cached song %1 could not be read whole.</source>
        <translation>无法完整读取缓存的歌曲 %1。</translation>
    </message>
    <message>
        <source>The cached song %1 is damaged.</source>
        <translation>缓存的歌曲 %1 已损坏。</translation>
    </message>
    <message>
        <source>This is not a Kestrova library archive.</source>
        <translation>这不是 Kestrova 歌曲库归档。</translation>
    </message>
    <message>
        <source>The archive was written by a newer Kestrova (archive format %1, library version %2; this Kestrova reads up to format %3, library version %4). Nothing was changed.</source>
        <translation>该归档由较新版本的 Kestrova 写入（归档格式 %1，歌曲库版本 %2；此 Kestrova 最多读取格式 %3、歌曲库版本 %4）。未做任何更改。</translation>
    </message>
    <message>
        <source>its header</source>
        <translation>文件头</translation>
    </message>
    <message>
        <source>it ends before its last record</source>
        <translation>在最后一条记录之前就已结束</translation>
    </message>
    <message>
        <source>its last record</source>
        <translation>最后一条记录</translation>
    </message>
    <message>
        <source>its check sum does not match</source>
        <translation>校验和不符</translation>
    </message>
    <message>
        <source>bytes follow its last record</source>
        <translation>最后一条记录之后还有数据</translation>
    </message>
    <message>
        <source>a record of an unknown kind</source>
        <translation>未知类型的记录</translation>
    </message>
    <message>
        <source>a record of a length out of bounds</source>
        <translation>长度超出范围的记录</translation>
    </message>
    <message>
        <source>more songs than a library holds</source>
        <translation>歌曲数量超出歌曲库的上限</translation>
    </message>
    <message>
        <source>a song&apos;s record</source>
        <translation>某首歌曲的记录</translation>
    </message>
    <message>
        <source>a song given twice</source>
        <translation>某首歌曲出现两次</translation>
    </message>
    <message>
        <source>a record of a song not listed before it</source>
        <translation>某条记录所属的歌曲未在其前列出</translation>
    </message>
    <message>
        <source>a song&apos;s outline</source>
        <translation>某首歌曲的波形</translation>
    </message>
    <message>
        <source>a song&apos;s audio does not match its SHA-256</source>
        <translation>某首歌曲的音频与其 SHA-256 不符</translation>
    </message>
</context>
<context>
    <name>LooperResult</name>
    <message>
        <source>Failed !</source>
        <translation>失败！</translation>
    </message>
    <message>
        <source>Successful !</source>
        <translation>成功！</translation>
    </message>
    <message>
        <source>Device not open !</source>
        <translation>设备未打开！</translation>
    </message>
    <message>
        <source>Device not support !</source>
        <translation>不支持该设备！</translation>
    </message>
    <message>
        <source>Read data failed!</source>
        <translation>读取数据失败！</translation>
    </message>
    <message>
        <source>Write data failed!</source>
        <translation>写入数据失败！</translation>
    </message>
    <message>
        <source>Checksum error!</source>
        <translation>校验和错误！</translation>
    </message>
    <message>
        <source>Space not enough!</source>
        <translation>空间不足！</translation>
    </message>
    <message>
        <source>File too large!</source>
        <translation>文件过大！</translation>
    </message>
    <message>
        <source>FLASH erase failed!</source>
        <translation>擦除 FLASH 失败！</translation>
    </message>
    <message>
        <source>File info erase failed!</source>
        <translation>擦除文件信息失败！</translation>
    </message>
    <message>
        <source>Write wav flag failed!</source>
        <translation>写入 WAV 标志失败！</translation>
    </message>
    <message>
        <source>Nothing was written: the song list could not be read completely from the pedal, so a new song could overwrite one that was not read. Replug the pedal to read the song list again.</source>
        <translation>未写入任何内容：无法从踏板完整读取歌曲列表，新歌曲可能会覆盖未读取的歌曲。请重新插拔踏板以再次读取歌曲列表。</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <source>The target slot holds a song; nothing was changed.</source>
        <translation>目标位置已有歌曲；未做任何更改。</translation>
    </message>
    <message>
        <source>The source slot holds no song.</source>
        <translation>源位置没有歌曲。</translation>
    </message>
    <message>
        <source>A swap needs one empty slot on the pedal; there is none.</source>
        <translation>交换需要踏板上有一个空位置，但现在没有。</translation>
    </message>
    <message>
        <source>The slots changed on the pedal since the operation began; nothing was changed. Check which slot keeps the song.</source>
        <translation>操作开始后踏板上的位置发生了变化；未做任何更改。请确认哪个位置保留该歌曲。</translation>
    </message>
    <message>
        <source>Two slots hold the same song after an interrupted move or swap; settle which slot keeps it first.</source>
        <translation>移动或交换中断后，两个位置存有同一首歌曲；请先确定由哪个位置保留它。</translation>
    </message>
</context>
<context>
    <name>PedalReplies</name>
    <message>
        <source>Data length error</source>
        <translation>数据长度错误</translation>
    </message>
    <message>
        <source>Cmd type error</source>
        <translation>命令类型错误</translation>
    </message>
    <message>
        <source>Data length error,need %1 bytes,got %2 bytes</source>
        <translation>数据长度错误，需要 %1 字节，收到 %2 字节</translation>
    </message>
</context>
<context>
    <name>SongBackup</name>
    <message>
        <source>not a WAV file</source>
        <translation>不是 WAV 文件</translation>
    </message>
    <message>
        <source>a chunk runs past the end of the file</source>
        <translation>某个数据块超出了文件末尾</translation>
    </message>
    <message>
        <source>not in the pedal&apos;s own format</source>
        <translation>不是踏板自身的格式</translation>
    </message>
    <message>
        <source>no audio data</source>
        <translation>没有音频数据</translation>
    </message>
    <message>
        <source>no format record</source>
        <translation>没有格式记录</translation>
    </message>
    <message>
        <source>the manifest is not valid JSON</source>
        <translation>清单不是有效的 JSON</translation>
    </message>
    <message>
        <source>the manifest is not a song back-up of this program</source>
        <translation>清单不是本程序的歌曲备份</translation>
    </message>
    <message>
        <source>the manifest gives no model_id</source>
        <translation>清单中没有 model_id</translation>
    </message>
    <message>
        <source>the manifest&apos;s model_id is not a number</source>
        <translation>清单中的 model_id 不是数字</translation>
    </message>
    <message>
        <source>the manifest&apos;s model_id is not a whole number from 0 to 4294967295</source>
        <translation>清单中的 model_id 不是 0 到 4294967295 之间的整数</translation>
    </message>
    <message>
        <source>the manifest names no pedal model with songs</source>
        <translation>清单中没有带歌曲的踏板型号</translation>
    </message>
    <message>
        <source>the manifest lists more songs than the pedal has taken</source>
        <translation>清单列出的歌曲多于踏板的容量</translation>
    </message>
    <message>
        <source>the manifest names slot %1 wrongly</source>
        <translation>清单中第 %1 号位置有误</translation>
    </message>
    <message>
        <source>the manifest gives slot %1 a length no song can have</source>
        <translation>清单为第 %1 号位置给出了不可能的歌曲长度</translation>
    </message>
    <message>
        <source>the manifest gives slot %1 a bad file name</source>
        <translation>清单为第 %1 号位置给出了无效的文件名</translation>
    </message>
    <message>
        <source>the manifest gives slot %1 no SHA-256</source>
        <translation>清单没有为第 %1 号位置给出 SHA-256</translation>
    </message>
    <message>
        <source>Load song info failed !</source>
        <translation>读取歌曲信息失败！</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds &apos;%2&apos;, which is not part of a back-up; the back-up there was left as it was. Choose another folder.</source>
        <translation>“%1”中有不属于备份的“%2”；那里的备份保持原样。请选择其他文件夹。</translation>
    </message>
    <message>
        <source>Cannot create a folder beside &apos;%1&apos;</source>
        <translation>无法在“%1”旁创建文件夹</translation>
    </message>
    <message>
        <source>Cannot create the folder &apos;%1&apos;</source>
        <translation>无法创建文件夹“%1”</translation>
    </message>
    <message>
        <source>Write file &apos;%1&apos; failed, the disk may be full</source>
        <translation>写入文件“%1”失败，磁盘可能已满</translation>
    </message>
    <message>
        <source>The new back-up could not take the place of the one in &apos;%1&apos;, which was left as it was</source>
        <translation>新备份无法替换“%1”中的备份，原备份保持不变</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds no song back-up (no %2)</source>
        <translation>“%1”中没有歌曲备份（缺少 %2）</translation>
    </message>
    <message>
        <source>The back-up&apos;s manifest is too large to be one</source>
        <translation>备份清单过大，不可能是清单</translation>
    </message>
    <message>
        <source>The back-up cannot be used: &apos;%1&apos; %2</source>
        <translation>无法使用此备份：“%1”%2</translation>
    </message>
    <message>
        <source>The back-up cannot be used: </source>
        <translation>无法使用此备份：</translation>
    </message>
    <message>
        <source>The back-up was made from a %1; the connected pedal is a %2. Nothing was written.</source>
        <translation>此备份来自 %1，而已连接的踏板是 %2。未写入任何内容。</translation>
    </message>
    <message>
        <source>pedal of an unknown model</source>
        <translation>未知型号的踏板</translation>
    </message>
    <message>
        <source>The back-up cannot be used: its sample format is not the pedal&apos;s</source>
        <translation>无法使用此备份：其采样格式与踏板不符</translation>
    </message>
    <message>
        <source>The back-up cannot be used: &apos;%1&apos; is %2</source>
        <translation>无法使用此备份：“%1”%2</translation>
    </message>
    <message>
        <source>The back-up cannot be used: &apos;%1&apos; does not match its SHA-256 in the manifest</source>
        <translation>无法使用此备份：“%1”与清单中的 SHA-256 不符</translation>
    </message>
    <message>
        <source>Slot %1 does not hold the backed-up song after the restore</source>
        <translation>恢复后第 %1 号位置上不是备份的歌曲</translation>
    </message>
    <message>
        <source>The back-up holds no song of slot %1.</source>
        <translation>备份中没有第 %1 号位置的歌曲。</translation>
    </message>
    <message>
        <source>Slot %1 is out of range: the pedal has slots 1 to %2.</source>
        <translation>第 %1 号位置超出范围：踏板只有第 1 到第 %2 号位置。</translation>
    </message>
    <message>
        <source>Two songs cannot both go into slot %1.</source>
        <translation>两首歌曲不能都放入第 %1 号位置。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not empty and holds no Kestrova back-up; it was left as it was. Choose an empty folder or a new one.</source>
        <translation>“%1”不是空文件夹，且其中没有 Kestrova 备份；该文件夹保持原样。请选择一个空文件夹或新文件夹。</translation>
    </message>
</context>
<context>
    <name>TUVO</name>
    <message>
        <source>Message</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>The name &apos;%1&apos; cannot be used: a name beginning with &apos;:&apos; is not a file on disk.</source>
        <translation>不能使用名称“%1”：以“:”开头的名称不是磁盘上的文件。</translation>
    </message>
    <message>
        <source>Open file &apos;%1&apos; failed, it may be occupied by other process</source>
        <translation>打开文件“%1”失败，可能正被其他程序占用</translation>
    </message>
</context>
</TS>
