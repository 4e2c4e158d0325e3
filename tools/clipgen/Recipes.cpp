/*
 * Holds the table of clips to generate; nothing is rendered here. A row joins a clip's name and
 * length in seconds to the generator that makes it, that generator's parameters and, for a few
 * rows, a Form other than the default. Rows with a `text` carry a song in the score language
 * described in Music.h, and their timing has to fit the row's length by hand. In zcr_dqcc, at
 * bpm=60, the riser's eight sixteenths take 2 s, the impact and both R:2 tracks enter there, and
 * the strings' 2.8 beats end at 4.8 s of 5.
 */
#include "Recipes.h"

namespace qz4::clipgen {

namespace {

// Exact sample counts of the two extremes of the set: 22,198 samples make the
// shortest file 44,440 bytes, 736,012 samples the longest 1,472,068 bytes.
constexpr double kShortest = 22198.0 / kRate;
// Both file sizes are two bytes a sample plus 44 bytes: 22,198 * 2 + 44 = 44,440 and 736,012 * 2 +
// 44 = 1,472,068. Rows give their length in seconds, so the counts are divided by kRate here, and
// turning them back into samples must land on the same whole numbers. rl_drqs uses the shortest
// length and zcr_kcbj the longest; a new row has to stay between them for the two to remain the
// extremes.
constexpr double kLongest = 736012.0 / kRate;

// One row per clip; kept one line per row where it fits, for reading as a table.
// clang-format off
constexpr Recipe kRecipes[] = {
    // Host page
    {"zcr_ccyx", 3.0, Music, {.text = "bpm=120; rev=0.2; drums@0.6: SSSSSSSSSSSSSSSSX; brass: R:4 C4+E4+G4+C5:1.8"}},
    {"zcr_dqcc", 5.0, Music, {.text = "bpm=60; rev=0.35; drums: r.......X; strings@0.7: R:2 D3+A3+D4+F4:2.8;"
                                      "brass@0.6: R:2 D4+A4:1.2 F4+C5:1.6; drums8: ....P.P."}},
    {"zcr_gg1", 2.0, Caw, {}},
    {"zcr_gg2", 2.4, SadTrombone, {.a = 196}},
    {"zcr_hhjj", 3.4, Crowd, {.a = 25, .b = 6, .c = 3, .d = 2}},
    {"zcr_hhzs", 3.7, Crowd, {.a = 70, .b = 3, .c = 0.5, .d = 1}},
    {"zcr_jjjxq", 7.0, ChickenMarch, {.text = "bpm=132; brass@0.7: C4:0.5 C4:0.5 E4:0.5 G4:0.5 C5:1 G4:1 |"
                                               "A4:0.5 G4:0.5 F4:0.5 D4:0.5 C4:2; drums8x2: K.S.K.S.;"
                                               "drums@0.5x2: ..hh..hh..hh..hh; bass@0.5: C2:1 G1:1 C2:1 G1:1 F1:1 G1:1 C2:2"}},
    {"zcr_kcyx", 3.6, Music, {.text = "bpm=120; drums: r...............X; chip25@0.5: R:4 C5:0.25 E5:0.25 G5:0.25 C6:1;"
                                      "bass: R:4 C2:1.5"}},
    {"zcr_kcbj", kLongest, Music,
     {.text = "bpm=94; rev=0.15;"
              "pluck@0.7x2: E4:0.5 G4:0.5 B4:0.5 G4:0.5 E4:0.5 G4:0.5 B4:0.5 D5:0.5 |"
              " C4:0.5 E4:0.5 G4:0.5 E4:0.5 C4:0.5 E4:0.5 G4:0.5 B4:0.5 |"
              " D4:0.5 F#4:0.5 A4:0.5 F#4:0.5 D4:0.5 F#4:0.5 A4:0.5 C5:0.5;"
              "pad@0.35x2: E3+B3+G4:4 C3+G3+E4:4 D3+A3+F#4:4;"
              "bass@0.5x2: E2:1.5 E2:0.5 R:1 B1:1 C2:1.5 C2:0.5 R:1 G1:1 D2:1.5 D2:0.5 R:1 A1:1;"
              "drums@0.45x6: K...h...S...h.K.h...K...S...h..."}},
    {"zcr_kq", 5.0, Music, {.text = "bpm=132; kazoo@0.8: E4:0.5 F4:0.5 F#4:0.5 G4:1 R:0.5 E4:0.5 G4:0.5 | C5:1 B4:0.5 Bb4:0.5"
                                    " A4:0.5 Ab4:0.5 G4:1 | E4:0.5 F4:0.5 F#4:0.5 G4:0.5 C5:0.5 B4:0.5 D5:1 | C5:2;"
                                    "bass@0.6x6: C2:0.5 R:0.5 G1:0.5 R:0.5; drums8@0.4x6: K.W."}},
    {"zcr_lq", 5.5, Music, {.text = "bpm=80; rev=0.3; drums8: G.......W...W...; flute@0.6: R:1 D5:1 E5:1 G5:1 A5:1.5 G5:0.5"
                                    " E5:1 D5:2; bell@0.35: R:1 D5:1 E5:1 G5:1 A5:2 G5:1 D5:2"}},
    {"zcr_mmd", 1.6, Sweet, {}, Form::Fmt18},
    {"zcr_mhff", 3.7, Magic, {}},
    {"zcr_njbcc", 5.0, Music, {.text = "bpm=120; rev=0.15; brass: C3:0.75 C3:0.25 G3:1 C4:1.5 B3:0.5 | A3:1 G3:1 E3:1 G3:1 |"
                                       " C4:2; drums: K.S.K.S.K.S.KSSS|K.S.K.S.K.S.KSSS|X; bass@0.6: C2:2 G1:2 A1:2 G1:2 C2:2"}},
    {"zcr_gjbcc", 5.0, Music, {.text = "bpm=110; rev=0.25; pluck@0.6: C4:0.125 E4:0.125 G4:0.125 C5:0.125 E5:0.125 G5:0.125"
                                       " C6:0.125 E6:1.125; bell@0.6: R:1 E5:1 G5:1 C6:1.5 B5:0.5 A5:1 G5:2;"
                                       "pad@0.3: R:1 C4+E4+G4:4 F4+A4+C5:3"}},
    {"zcr_qspt", 4.5, Music, {.text = "bpm=128; rev=0.15; drums: K..KS..KK..KS.S.|K..KS..KK..KS.S.|X;"
                                      "brass: C3+G3+C4:0.5 R:1 C3+G3+C4:0.5 R:0.5 Bb2+F3+Bb3:0.5 R:1 | C3+G3+C4:0.5 R:1"
                                      " Eb3+Bb3+Eb4:0.5 R:0.5 F3+C4+F4:1.5 | C3+G3+C4:1.5"}},
    {"zcr_qscg", 4.0, Music, {.a = 30, .b = 1.3, .text = "bpm=140; bell@0.6: C5:0.5 E5:0.5 G5:0.5 C6:1.5 G5:0.5 C6:2;"
                                                       "brass@0.5: C4+E4+G4:0.5 R:1 C4+E4+G4:0.5 R:0.5 F4+A4+C5:0.5 R:0.5 C4+E4+G4+C5:3;"
                                                       "drums: ............C"}},
    {"zcr_qssb", 3.2, Music, {.text = "bpm=84; rev=0.2; marimba: G4:0.5 F#4:0.5 F4:0.5 E4:2; strings@0.4: R:1.5 A3+C4+E4:2.5"}},
    {"zcr_qwzs", 2.5, Crowd, {.a = 14}},
    {"zcr_wwlt", 1.4, Chat, {}},
    {"zcr_xhx", 2.5, Laugh, {.a = 220, .b = 4, .c = 1.05, .d = 0}},
    {"zcr_xedx", 2.8, Laugh, {.a = 110, .b = 1, .c = 0.85, .d = 1}},
    {"zcr_xwzc", 2.2, Music, {.text = "bpm=120; rev=0.25; drums: P; brass@0.7: A3+E4+A4:0.25 R:0.25 A3+E4+A4:0.25 R:0.25"
                                      " C4+G4+C5:1.8; bell@0.4: R:1 E6:1.5"}},
    {"zcr_zrhd", 2.8, Music, {.text = "bpm=126; pluck: G4:0.5 A4:0.5 C5:0.5 D5:0.5 E5:1 D5:0.5 C5:1; drums8@0.6: W.W.W.W.b;"
                                      "bell@0.5: R:4.5 C6:1"}},

    // MC page
    {"mc_csyx", 2.7, Guns, {.a = 5}},
    {"mc_djcd", 2.8, Scratch, {}},
    {"mc_bjbxf", 6.0, Music, {.text = "bpm=136; suona@0.8: G4:0.5 A4:0.5 C5:0.5 D5:0.5 E5:1 D5:0.5 C5:0.5 |"
                                      " A4:0.5 C5:0.5 A4:0.5 G4:0.5 E4:1 G4:1 | C5:0.5 D5:0.5 E5:0.5 G5:0.5 E5:0.5 D5:0.5"
                                      " C5:0.5 A4:0.5 | G4:2; drums8@0.6x7: W.bW; bass@0.5x4: C3:1 G2:1 A2:1 G2:1"}},
    {"mc_ddzsl", 3.0, Music, {.text = "bpm=150; chip@0.6: C5:0.25 E5:0.25 G5:0.25 C6:0.75 G5:0.25 C6:1.5;"
                                      "chip25@0.4: C4:0.5 G4:0.5 C5:0.5 E5:0.5 C5:2; drums: K.h.S.h.K.h.C"}},
    {"mc_dscc", 6.0, Music, {.text = "bpm=76; rev=0.3; strings@0.6: A2+E3+A3:2 F2+C3+F3:2 G2+D3+G3:2 E2+B2+E3:1.6;"
                                     "brass@0.7: R:2 E4:1 A4:1 C5:1.5 B4:0.5 A4:1 E4:0.6; drums8: P.......P.......X"}},
    {"mc_fcwlb", 5.5, Music, {.text = "bpm=100; drums8@0.9x5: K.K.....; bass@0.5x5: A1:0.5 A1:0.5 E2:0.5 A1:0.5;"
                                      "brass@0.5: R:4 A3:2 C4:2 E4:2"}},
    {"mc_fcwlg", 5.5, Music, {.text = "bpm=96; rev=0.3; piano@0.7: E5:1 D5:0.5 C5:0.5 G4:2 | A4:1 C5:1 E5:1 D5:1 | C5:1;"
                                      "pad@0.35: C4+E4+G4:4 A3+C4+E4:4 F3+A3+C4:1; bell@0.3: R:8 C6:1"}},
    {"mc_fq", 2.4, Boings, {.a = 0}},
    {"mc_hkyy", 10.3, Music,
     {.text = "bpm=140;"
              "chip25@0.5: C5:0.5 D5:0.5 E5:0.5 G5:0.5 E5:0.5 G5:0.5 A5:1 | G5:0.5 E5:0.5 C5:0.5 D5:0.5 E5:1 R:1 |"
              " F5:0.5 A5:0.5 C6:0.5 A5:0.5 G5:0.5 E5:0.5 C5:1 | D5:0.5 E5:0.5 F5:0.5 D5:0.5 C5:2 |"
              " C5:0.5 D5:0.5 E5:0.5 G5:0.5 E5:0.5 G5:0.5 A5:1 | G5:1 E5:1 C5:2;"
              "bass@0.6: C2:1 G2:1 C2:1 G2:1 | A1:1 E2:1 A1:1 E2:1 | F1:1 C2:1 F1:1 C2:1 | G1:1 D2:1 G1:1 D2:1 |"
              " C2:1 G2:1 C2:1 G2:1 | G1:1 G1:1 C2:2;"
              "drums@0.7x6: K.h.S.h.K.K.S.h."}},
    {"mc_jqss", 2.7, Guns, {.a = 3}},
    {"mc_jzqf", 3.9, Tension, {}},
    {"mc_jchx", 3.7, Siren, {.a = 650, .b = 1350, .c = 2.5, .d = 1}},
    {"mc_jhc", 3.4, Siren, {.a = 770, .b = 960, .c = 1.3, .d = 0}},
    {"mc_kjzyx", 5.0, Music, {.text = "bpm=116; drums@0.9x3: K..hS.hKK.hhS.ho; drums8@0.5x6: ..c...c.;"
                                      "bass@0.6x3: E2:0.75 E2:0.25 R:0.5 G2:0.5 A2:0.75 G2:0.25 E2:1"}},
    {"mc_ld", 1.5, Light, {.a = 1}},
    {"mc_mlgg", 3.2, Music, {.text = "bpm=160; chip@0.6: C5:0.25 G4:0.25 C5:0.25 E5:0.25 G5:0.5 E5:0.5 | F5:0.25 A5:0.25"
                                     " C6:0.5 A5:0.5 | G5:0.25 B5:0.25 D6:0.5 F6:0.5 | E6:2;"
                                     "chip25@0.4: C3:2 F3:1.5 G3:1.5 C3:2; drums8@0.5: K.S.K.S.K.S.C"}},
    {"mc_md", 1.5, Light, {.a = 0}},
    {"mc_nsm", 2.7, Sultry, {}},
    {"mc_qcpy", 3.0, Engine, {.a = 4}},
    {"mc_qzyx", 5.0, Music, {.text = "bpm=110; rev=0.2; drums: r; piano@0.7: R:3.5 A4:0.5 C5:0.5 E5:0.5 A5:0.5 G5:1 E5:1 |"
                                     " F5:0.5 E5:0.5 D5:0.5 C5:0.5 B4:1; pad@0.35: R:3.5 A3+C4+E4:3 E3+G#3+B3:2.5"}},
    {"mc_rcyx", 4.5, Music, {.a = 40, .b = 1.5, .text = "bpm=120; brass@0.8: G3:0.333 G3:0.333 G3:0.333 C4:1 E4:1 G4:0.5 E4:0.5"
                                                      " G4:2; drums: ttTT............C; bass@0.5: C2:1 R:1 C2:1 G1:1 C2:2"}},
    {"mc_wwgx", 2.2, Squeaks, {}},
    {"mc_xwlb", 8.4, Music, {.text = "bpm=100; rev=0.25; brass@0.8: C4+G4+C5:1.5 D4+A4+D5:0.5 E4+B4+E5:2 |"
                                     " F4+C5+F5:1 E4+B4+E5:1 D4+A4+D5:1 G4+D5+G5:1 | C4+G4+C5:2 E4+G4+C5:3.5;"
                                     "strings@0.5: C3+G3:4 F3+C4:2 G3+D4:2 C3+E3+G3:5.5; drums8: P.......P...P.P.X"},
     Form::List},
    {"mc_yxjs", 2.5, Music, {.text = "bpm=120; chip@0.6: G5:0.5 F5:0.5 Eb5:0.5 D5:0.5 C5:0.5 G4:0.5 C4:1.5;"
                                     "chip25@0.4: Eb4:1 D4:1 B3:1 C3:1.5"}},

    // Humour page
    {"gx_bbxf", 2.3, Laugh, {.a = 420, .b = 1, .c = 1.45, .d = 2}},
    {"gx_bxs", 3.1, Laugh, {.a = 200, .b = 7, .c = 1.05, .d = 0}},
    {"gx_cmsy", 4.8, Hypnosis, {}},
    {"gx_dlam", 7.3, Music, {.text = "bpm=132; marimba@0.8: C5:0.5 E5:0.5 G5:0.5 E5:0.5 A5:1 G5:1 | F5:0.5 A5:0.5 G5:0.5"
                                     " E5:0.5 D5:2 | C5:0.5 E5:0.5 G5:0.5 C6:0.5 B5:0.5 A5:0.5 G5:1 | E5:0.5 D5:0.5 C5:3;"
                                     "bass@0.5: C3:1 G2:1 C3:1 G2:1 | F2:1 C3:1 G2:1 D3:1 | C3:1 G2:1 F2:1 G2:1 | C3:3;"
                                     "drums8@0.5x4: K.h.S.h."}},
    {"gx_fps", 1.1, Fart, {}, Form::Fmt18},
    {"gx_ggs", 2.3, Crickets, {}},
    {"gx_gx1", 1.8, Boings, {.a = 1}},
    {"gx_gx2", 2.3, ClownHorn, {}},
    {"gx_gxgj", 2.4, Bark, {.a = 650, .b = 1.5, .c = 1}},
    {"gx_gcq", 2.3, Pant, {.a = 5}},
    {"gx_gzjc", 6.0, Music, {.text = "bpm=104; pluck@0.8: A3:0.5 R:0.5 A3:0.5 C4:0.5 B3:0.5 R:0.5 G#3:1 |"
                                     " A3:0.5 R:0.5 E4:0.5 D4:0.5 C4:0.5 B3:0.5 A3:1 | F4:0.5 E4:0.5 D4:0.5 C4:0.5 B3:1 E3:1;"
                                     "bass@0.6: A1:1 E2:1 A1:1 E2:1 | A1:1 E2:1 A1:1 E2:1 | D2:1 F2:1 E2:2;"
                                     "drums8@0.5x3: W...W.W."}},
    {"gx_hj", 1.8, Slip, {}},
    {"gx_jx", 2.4, Laugh, {.a = 140, .b = 1, .c = 0.9, .d = 1}},
    {"gx_jd", 3.1, Siren, {.a = 600, .b = 1250, .c = 1.8, .d = 1}},
    {"gx_js", 5.0, Music, {.text = "bpm=84; rev=0.3; strings@0.8: E5:1 D5:0.5 C5:0.5 B4:1.5 A4:0.5 | G#4:1 A4:2;"
                                   "pad@0.3: A3+C4+E4:4 E3+G#3+B3:1 A3+C4+E4:2"}},
    {"gx_ljs", 3.2, Howl, {.a = 480}},
    {"gx_mjxd", 2.7, Hen, {}},
    {"gx_njs", 3.1, Birds, {.a = 3}},
    {"gx_niujs", 2.2, Moo, {}},
    {"gx_qpy", 2.3, Bubbles, {.a = 18}, Form::Fmt18List},
    {"gx_szs", 2.7, Squeal, {.a = 1}},
    {"gx_sxs", 1.8, Laugh, {.a = 260, .b = 1, .c = 1.0, .d = 2}},
    {"gx_syc", 2.7, Brush, {}},
    {"gx_zjs", 2.1, Oink, {}},

    // People page
    {"rl_aos", 1.1, AhOh, {}},
    {"rl_bss", 1.1, Hmph, {}},
    {"rl_dbg", 1.0, Burp, {}},
    {"rl_deg", 0.9, Whip, {}},
    {"rl_dhl", 5.4, Snore, {}},
    {"rl_drqs", kShortest, Punch, {}},
    {"rl_dssy", 2.3, Shiver, {}},
    {"rl_kss", 1.9, Cough, {}, Form::List},
    {"rl_nfw", 0.9, Kiss, {.a = 150, .b = 1.0}},
    {"rl_bhks", 2.8, Cry, {.a = 330, .b = 1.25, .c = 0.3, .d = 0.3}},
    {"rl_gfw", 0.9, Kiss, {.a = 300, .b = 1.2}},
    {"rl_nhks", 2.8, Cry, {.a = 420, .b = 1.35, .c = 0.2, .d = 0.2}},
    {"rl_nqz", 1.3, Kiss, {.a = 0}},
    {"rl_nrks", 3.1, Cry, {.a = 300, .b = 1.18, .c = 0.25, .d = 0.6}},
    {"rl_xms", 2.0, Wow, {}},
    {"rl_xhjs", 1.5, Yell, {.a = 480, .b = 1.4}},
    {"rl_xhxs", 2.5, Laugh, {.a = 380, .b = 3, .c = 1.35, .d = 0}},
    {"rl_xnhks", 2.8, Cry, {.a = 380, .b = 1.4, .c = 0.35, .d = 0}},
    {"rl_xwzx", 2.1, Laugh, {.a = 450, .b = 1, .c = 1.4, .d = 2}},
    {"rl_yedpt", 2.0, Sneeze, {}},
    {"rl_yrks", 3.1, Cry, {.a = 480, .b = 1.6, .c = 0.4, .d = 0}},
    {"rl_yexs", 2.3, Laugh, {.a = 480, .b = 1, .c = 1.6, .d = 0}},
    {"rl_nrxs", 2.1, Laugh, {.a = 300, .b = 1, .c = 1.2, .d = 0}},  // no page lists it

    // Living page
    {"sh_ak47kq", 2.4, Guns, {.a = 2}},
    {"sh_f1sc", 3.4, Engine, {.a = 2}},
    {"sh_cmt", 3.4, Flush, {.a = 25}},
    {"sh_ds", 3.0, Pour, {}},
    {"sh_dyb", 2.3, Coins, {}},
    {"sh_dhls", 3.7, Phone, {}, Form::List},
    {"sh_fdjy", 3.7, Engine, {.a = 0}},
    {"sh_fdq", 3.1, Siren, {.a = 900, .b = 1800, .c = 0.25, .d = 2}},
    {"sh_fkbj", 5.3, Siren, {.a = 250, .b = 620, .c = 5.0, .d = 3}},
    {"sh_gs", 5.0, Music, {.text = "bpm=100; rev=0.25; drums8: B.B.BBB.B.B.BBBB|B..B..B.BtBtBBBB|X"}},
    {"sh_hls", 5.3, Waves, {}},
    {"sh_hcll", 4.8, Train, {}},
    {"sh_hcmd", 3.0, Horn, {.a = 2}},
    {"sh_hjfs", 5.0, Rocket, {}},
    {"sh_huocmd", 2.7, Horn, {.a = 1}},
    {"sh_lds", 4.2, Thunder, {}},
    {"sh_mtc", 3.7, Engine, {.a = 1}},
    {"sh_qcbt", 2.5, FlatTire, {}},
    {"sh_qcfd", 3.1, Engine, {.a = 3}},
    {"sh_qcmd", 1.8, Horn, {.a = 0}},
    {"sh_qjp", 2.8, Typing, {}},
    {"sh_qms", 2.0, Knock, {}, Form::Fmt18},
    {"sh_sdq", 2.4, Guns, {.a = 1}},
    {"sh_sqs", 2.0, Guns, {.a = 0}},
    {"sh_xy", 4.8, Rain, {}},
    {"sh_ysps", 3.7, Shower, {}},
    {"sh_zbls", 2.3, Glass, {}},
    {"sh_zzqs", 4.8, Guns, {.a = 4}},
    {"sh_zsfj", 3.9, Helicopter, {}},
};
// clang-format on

}  // namespace

// A read-only view of the static table in row order, valid for the whole run; nothing is copied.
// When adding rows, keep the designators in the order Recipe's parameters declare them, as in a,
// b, text; omitted ones take their defaults. Neighbouring string literals are joined with nothing
// between them, so a piece must end its track with ';' or the next must begin with a space.
// Without that space "Bb4:0.5" and "A4:0.5" would become one token, read as Bb4 for half a beat,
// and the A4 would be lost without a message.
std::span<const Recipe> Recipes() { return kRecipes; }

}  // namespace qz4::clipgen
