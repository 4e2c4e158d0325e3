/*
 * Holds the fixed table of built-in effects and turns an effect id into a playable record, or a
 * resource key back into an id. Both directions rest on one piece of arithmetic, page first id
 * plus row, so the position of a row in its array is its identity. Custom effects are not stored
 * here: the caller passes its own list to each lookup, and ids from 6000 index into it. The tables
 * are compile-time constants and the functions keep no state, so no set-up call has to come first.
 */
#include "effects/EffectCatalogue.h"

#include <array>

#include "base/Text.h"

namespace qz4 {

namespace {

// The built-in pages in button order. An effect's id is its page's first id plus its
// row; the rows are fixed, so ids stored in settings and hotkeys stay meaningful.
// English texts are kept byte for byte as the translator knows them, stray spaces
// and no-break spaces (written \u00A0 so they stay visible) included. nullptr: no
// translation, the Chinese name is shown in both languages.

// Host
constexpr BuiltInEffect kHostEffects[] = {
    {u"zcr_ccyx", u"出场音效", u"Come to the stage"},           // 3600
    {u"zcr_dqcc", u"大气开场", u" Atmosphere in the opening"},  // 3601
    {u"zcr_gg1", u"尴尬1", u"Embarrass1"},                      // 3602
    {u"zcr_gg2", u"尴尬2", u"Embarrass2"},                      // 3603
    {u"zcr_hhjj", u"欢呼尖叫", u"Cheers and screams"},          // 3604
    {u"zcr_hhzs", u"欢呼掌声", u"Cheering applause"},           // 3605
    {u"zcr_jjjxq", u"鸡叫进行曲", u"Chicken crow march"},       // 3606
    {u"zcr_kcyx", u"开场音效", u"Opening sounds"},              // 3607
    {u"zcr_kcbj", u"客串背景", u"Guest background"},            // 3608
    {u"zcr_kq", u"坑曲", u"Pit qu"},                            // 3609
    {u"zcr_lq", u"礼曲", u"Ritual music"},                      // 3610
    {u"zcr_mmd", u"么么哒", u"Sweet"},                          // 3611
    {u"zcr_mhff", u"魔幻气氛", u"Magic atmosphere"},            // 3612
    {u"zcr_njbcc", u"男嘉宾出场", u"Male guests"},              // 3613
    {u"zcr_gjbcc", u"女嘉宾出场", u"Female guests"},            // 3614
    {u"zcr_qspt", u"气势片头", u"Its opening"},                 // 3615
    {u"zcr_qscg", u"牵手成功", u"Success hand in hand"},        // 3616
    {u"zcr_qssb", u"牵手失败", u"Connecting rod failure"},      // 3617
    {u"zcr_qwzs", u"轻微掌声", u"Slight applause"},             // 3618
    {u"zcr_wwlt", u"旺旺聊天", u"Want want to chat"},           // 3619
    {u"zcr_xhx", u"小哄笑", u"Little laughter"},                // 3620
    {u"zcr_xedx", u"邪恶的笑", u"Evil smile"},                  // 3621
    {u"zcr_xwzc", u"新闻转场", u"News transitions"},            // 3622
    {u"zcr_zrhd", u"做人厚道", u"To be honest"},                // 3623
};

// MC
constexpr BuiltInEffect kMcEffects[] = {
    {u"mc_csyx", u"CS音效", u"CS sound"},                                          // 3800
    {u"mc_djcd", u"DJ搓碟", u"Tap DJ"},                                            // 3801
    {u"mc_bjbxf", u"八戒背媳妇", u"take a wife"},                                  // 3802
    {u"mc_ddzsl", u"斗地主胜利", u"Victory against the landlords"},                // 3803
    {u"mc_dscc", u"赌神出场", u"Gamblers play"},                                   // 3804
    {u"mc_fcwlb", u"非诚勿扰男", u"If\u00A0You\u00A0Are\u00A0the\u00A0One(Man)"},  // 3805
    {u"mc_fcwlg", u"非诚勿扰女", u"If\u00A0You\u00A0Are\u00A0the\u00A0One(her)"},  // 3806
    {u"mc_fq", u"风趣", u"Humour"},                                                // 3807
    {u"mc_hkyy", u"欢快音乐", u"Cheerful"},                                        // 3808
    {u"mc_jqss", u"机枪扫射", u"Gun"},                                             // 3809
    {u"mc_jzqf", u"紧张气氛", u"Nervous"},                                         // 3810
    {u"mc_jchx", u"警车呼啸", u"Police car"},                                      // 3811
    {u"mc_jhc", u"救护车", u"Ambulance"},                                          // 3812
    {u"mc_kjzyx", u"酷节奏音效", u"The rhythm of sound"},                          // 3813
    {u"mc_ld", u"亮灯", u"Light on"},                                              // 3814
    {u"mc_mlgg", u"玛丽过关", u"Mary pass"},                                       // 3815
    {u"mc_md", u"灭灯", u"Light off"},                                             // 3816
    {u"mc_nsm", u"女骚麦", u"Female SAO wheat"},                                   // 3817
    {u"mc_qcpy", u"汽车漂移", u"Drifting"},                                        // 3818
    {u"mc_qzyx", u"前奏音效", u"Prelude"},                                         // 3819
    {u"mc_rcyx", u"入场音效", u"The entrance music"},                              // 3820
    {u"mc_wwgx", u"娃娃搞笑", u"Doll is funny"},                                   // 3821
    {u"mc_xwlb", u"新闻联播", u"network\u00A0news\u00A0broadcast"},                // 3822
    {u"mc_yxjs", u"游戏结束", u"Game over"},                                       // 3823
};

// Humor
constexpr BuiltInEffect kHumorEffects[] = {
    {u"gx_bbxf", u"宝宝兴奋", u"Happy baby"},               // 4000
    {u"gx_bxs", u"暴笑声", u"Bursts laughter"},             // 4001
    {u"gx_cmsy", u"催眠声音", u"Hypnosis music"},           // 4002
    {u"gx_dlam", u"哆啦A梦", u"Doraemon"},                  // 4003
    {u"gx_fps", u"放屁声", u"Fart loud"},                   // 4004
    {u"gx_ggs", u"尴尬声", u"Cheerful"},                    // 4005
    {u"gx_gx1", u"搞笑1", u"Funny1"},                       // 4006
    {u"gx_gx2", u"搞笑2", u"Funny2"},                       // 4007
    {u"gx_gxgj", u"搞笑狗叫", u"Funny dog barks"},          // 4008
    {u"gx_gcq", u"狗喘气", u"Dog out of sound"},            // 4009
    {u"gx_gzjc", u"鬼子进村", u"Devils into the village"},  // 4010
    {u"gx_hj", u"滑跤", u"Slip"},                           // 4011
    {u"gx_jx", u"奸笑", u"Sinister smile"},                 // 4012
    {u"gx_jd", u"警笛", u"Siren"},                          // 4013
    {u"gx_js", u"沮丧", u"Sad"},                            // 4014
    {u"gx_ljs", u"狼叫声", u"Wolf"},                        // 4015
    {u"gx_mjxd", u"母鸡下蛋", u"Hen chuckle"},              // 4016
    {u"gx_njs", u"鸟叫声", u"Cheep"},                       // 4017
    {u"gx_niujs", u"牛叫声", u"Bellow"},                    // 4018
    {u"gx_qpy", u"气泡音", u"Bubble sound"},                // 4019
    {u"gx_szs", u"杀猪声", u"Kill pig sound"},              // 4020
    {u"gx_sxs", u"傻笑声", u"Smirk"},                       // 4021
    {u"gx_syc", u"刷牙齿", u"Brush teeth"},                 // 4022
    {u"gx_zjs", u"猪叫声", u"Oink"},                        // 4023
};

// Human
constexpr BuiltInEffect kHumanEffects[] = {
    {u"rl_aos", u"啊噢声", u"Ah kong sound"},         // 4200
    {u"rl_bss", u"不爽声", u"Out of sorts"},          // 4201
    {u"rl_dbg", u"打饱嗝", u"Burp"},                  // 4202
    {u"rl_deg", u"鞭打", u"Whip"},                    // 4203
    {u"rl_dhl", u"打呼噜", u"Snore"},                 // 4204
    {u"rl_drqs", u"打人拳声", u"Punch"},              // 4205
    {u"rl_dssy", u"哆嗦声音", u"Tremble"},            // 4206
    {u"rl_kss", u"咳嗽声", u"Cough"},                 // 4207
    {u"rl_nfw", u"男飞吻", u"Men kiss"},              // 4208
    {u"rl_bhks", u"男孩哭声", u"Boy's crying "},      // 4209
    {u"rl_gfw", u"女飞吻", u"Women kiss"},            // 4210
    {u"rl_nhks", u"女孩哭声", u"Girl's crying"},      // 4211
    {u"rl_nqz", u"女亲嘴", u"Kiss"},                  // 4212
    {u"rl_nrks", u"女人哭声", u"Women's crying"},     // 4213
    {u"rl_xms", u"羡慕声", u"Envy"},                  // 4214
    {u"rl_xhjs", u"小孩叫声", u"Child cry"},          // 4215
    {u"rl_xhxs", u"小孩笑声", u"Children laughter"},  // 4216
    {u"rl_xnhks", u"小男孩哭声", u"Boy crying"},      // 4217
    {u"rl_xwzx", u"小丸子笑", u"Maruko"},             // 4218
    {u"rl_yedpt", u"婴儿打喷嚏", u"sneeze"},          // 4219
    {u"rl_yrks", u"婴儿哭声", u"Baby's crying"},      // 4220
    {u"rl_yexs", u"婴儿笑声", u"Baby's laughter"},    // 4221
};

// Living
constexpr BuiltInEffect kLivingEffects[] = {
    {u"sh_ak47kq", u"AK47开枪", u"AK47 shoot "},        // 4400
    {u"sh_f1sc", u"F1赛车", u"F1 Racing"},              // 4401
    {u"sh_cmt", u"冲马桶", u"flush the toilet "},       // 4402
    {u"sh_ds", u"倒水", u"pour away the water"},        // 4403
    {u"sh_dyb", u"倒硬币", u"Pour the COINS"},          // 4404
    {u"sh_dhls", u"电话铃声", u"Ring"},                 // 4405
    {u"sh_fdjy", u"发动机音", u"Motor"},                // 4406
    {u"sh_fdq", u"防盗器", u"Burglar alarm"},           // 4407
    {u"sh_fkbj", u"防空警报", u"air defense warning"},  // 4408
    {u"sh_gs", u"鼓声", u"Drum"},                       // 4409
    {u"sh_hls", u"海浪声", u"wave sound"},              // 4410
    {u"sh_hcll", u"火车来啦", u"Train is coming"},      // 4411
    {u"sh_hcmd", u"火车鸣笛", u"Van horn"},             // 4412
    {u"sh_hjfs", u"火箭发射", u"Rocket launching"},     // 4413
    {u"sh_huocmd", u"货车鸣笛", u"the car started"},    // 4414
    {u"sh_lds", u"雷电声", u"Thunder and lightning"},   // 4415
    {u"sh_mtc", u"摩托车", u"Motorcycle"},              // 4416
    {u"sh_qcbt", u"汽车爆胎", u"Car flat tire"},        // 4417
    {u"sh_qcfd", u"汽车发动", u"Car started"},          // 4418
    {u"sh_qcmd", u"汽车鸣笛", u"Car horns"},            // 4419
    {u"sh_qjp", u"敲键盘", u"Typing"},                  // 4420
    {u"sh_qms", u"敲门声", u"Knock"},                   // 4421
    {u"sh_sdq", u"散弹枪", u"Scattergun"},              // 4422
    {u"sh_sqs", u"手枪声", u"Pistol"},                  // 4423
    {u"sh_xy", u"下雨", nullptr},                       // 4424
    {u"sh_ysps", u"浴室喷水", nullptr},                 // 4425
    {u"sh_zbls", u"砸玻璃声", nullptr},                 // 4426
    {u"sh_zzqs", u"战争枪声", nullptr},                 // 4427
    {u"sh_zsfj", u"直升飞机", nullptr},                 // 4428
};

// Ties each row array to its first id and its tab. The spans take their length from the arrays, so
// a row appended to a page is picked up without another edit, while one inserted in the middle
// shifts the id of every row below it. First ids must lie at least kPageIdBlock apart, or two
// pages would claim the same id and the earlier one would win. The size 6 is written by hand: with
// fewer initialisers the rest would be pages with a null title and first id 0.
constexpr std::array<EffectPage, 6> kPages = {{
    {u"主持专用", "mood_hotkey", 3600, kHostEffects},
    {u"喊麦专用", "mood_favorite", 3800, kMcEffects},
    {u"搞笑类", "mood_zonghe", 4000, kHumorEffects},
    {u"人物类", "mood_human", 4200, kHumanEffects},
    {u"生活类", "mood_animal", 4400, kLivingEffects},
    {u"自定义", "mood_custom", kFirstCustomId, {}},
}};

// Each built-in page owns a block of this many ids, of which only the first rows are used.
constexpr int kPageIdBlock = 200;

}  // namespace

// The span views static storage, so callers may keep it, and pointers to its rows, for the whole
// run.
std::span<const EffectPage> EffectPages() { return kPages; }

// Tries the built-in blocks first, then the custom range. Nothing clears the record on entry, so a
// caller that reuses one still sees the previous effect after an id that names nothing; pass a
// fresh record to get the empty one. For example, 4011 falls in the block starting at 4000, row
// 11, and yields the key gx_hj.
bool LookupEffect(int id, EffectRecord& record, std::span<const EffectRecord> customEffects) {
  for (const EffectPage& page : kPages) {
    // The custom page has no rows here and must be skipped. Its first id is 6000, so otherwise ids
    // 6000 to 6199 would match its block, fail the row check and return before the custom list is
    // consulted.
    if (page.effects.empty()) continue;
    // The block is half-open: 3799 still belongs to the first page, as row 199, and 3800 is row 0
    // of the second.
    if (id < page.firstId || id >= page.firstId + kPageIdBlock) continue;
    // Cannot go negative before the cast, since the block check has already ruled out ids below
    // the first.
    const auto row = static_cast<std::size_t>(id - page.firstId);
    // The block is wider than the table, so the row needs its own bound. The page at 4200 has 22
    // rows: 4221 is its last effect, and 4222 gives row 22 and stops here with the record
    // unwritten.
    if (row >= page.effects.size()) return true;  // unused id of the block: the empty record
    const BuiltInEffect& e = page.effects[row];
    // Set explicitly because a reused record may still carry the custom kind, which would make the
    // key below read as a file path.
    record.kind = kEffectBuiltIn;
    // Only the Chinese name goes into the record, which has no field for the English one; code
    // that shows English has to take it from the page's rows. Names and keys of new rows must fit
    // the record's fixed arrays, 25 and 260 units including the terminator.
    qz4::CopyToFixed(record.name, e.name);
    qz4::CopyToFixed(record.source, e.key);
    return true;
  }
  // Accepts 6000 to 6999, the last being kLastEffectId, so entries of a longer list past index 999
  // cannot be reached by id.
  if (id >= kFirstCustomId && id < kFirstCustomId + kMaxCustomEffects) {
    const auto index = static_cast<std::size_t>(id - kFirstCustomId);
    // The list may be shorter than the range, and is empty when the caller leaves the argument
    // out; such ids leave the record alone. A hit copies the whole record, kind included, so the
    // result does not depend on the list staying alive.
    if (index < customEffects.size()) record = customEffects[index];
  }
  // Also reached by ids outside all ranges, such as 5000. The return value therefore does not tell
  // a hit from a miss; the record's contents do.
  return true;
}

// The reverse of the built-in half of LookupEffect: it scans the pages in tab order and rebuilds
// the id from page and row, so mc_fq, row 7 of the page at 3800, gives 3807. The first match wins,
// so a key must stay unique across all pages, also when letter case is ignored. Custom effects are
// not found this way, because their page has no rows.
int FindEffectIdByKey(std::u16string_view key) {
  for (const EffectPage& page : kPages) {
    for (std::size_t i = 0; i < page.effects.size(); ++i)
      if (qz4::EqualsNoCase(key, page.effects[i].key)) return page.firstId + static_cast<int>(i);
  }
  // No page starts below 3600, so -1 cannot be mistaken for an id.
  return -1;
}

}  // namespace qz4
