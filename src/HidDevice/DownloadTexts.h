#pragma once

#include <string_view>

namespace qz4 {

// What a load into a device key tells the user, in the program's source language (the
// window layer translates them; the command-line tool prints them with a gloss). The
// file-lost text and the prompt caption are the player's (kMsgFileLost, kCaptionPrompt),
// so a missing file reads the same whether it is played or loaded.
inline constexpr std::u16string_view kMsgDisconnected = u"未连接设备";
inline constexpr std::u16string_view kMsgNoSoundResource = u"未找到声音资源";
inline constexpr std::u16string_view kMsgDecodeFailed = u"特效解码失败";
inline constexpr std::u16string_view kMsgThreadFailed = u"创建线程失败";
inline constexpr std::u16string_view kMsgSaveFailed = u"下载特效失败";
inline constexpr std::u16string_view kMsgKeyHoldsFifteenSeconds =
    u"由于声卡容量限制，加载到声卡里的音频文件只保留了前15秒钟的内容！";
inline constexpr std::u16string_view kCaptionError = u"错误";

}  // namespace qz4
