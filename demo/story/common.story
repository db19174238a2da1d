// Tamberin Demo — declarations shared by the story (main.story) and the scene replays
// (scene.story), and the replayable scenes themselves.

sound bgm00, bgm01, bgm02, bgm03, bgm04, bgm05, bgm06, bgm07, bgm08, bgm09, bgm10, bgm11, bgm12, bgm13, bgm14, bgm15
sound chime = "se010", door = "se011", steps = "se012", waves = "se013", wind = "se014"
sound phone = "se015", impact = "se016", sparkle = "se017"

// backgrounds (8-bit pictures: the grey and sepia tones act on them)
image road = "bg01.bmp" slot 0 at 0, 0
image classroom = "bg02.bmp" slot 0 at 0, 0
image rooftop = "bg03.bmp" slot 0 at 0, 0
image room = "bg04.bmp" slot 0 at 0, 0
image seaside = "bg05.bmp" slot 0 at 0, 0
image starsky = "bg06.bmp" slot 0 at 0, 0
image black = "sg000.bmp" slot 0 at 0, 0

// characters: Daigo in slot 1, Chitose in slot 2, Sumika in slot 3
image daigo = "chC1.bmp" slot 1 at 0, 40 transparent
image daigoGrin = "chC2.bmp" slot 1 at 0, 40 transparent
image daigoSerious = "chC3.bmp" slot 1 at 0, 40 transparent
image chitose = "chB1.bmp" slot 2 at 360, 40 transparent
image chitoseSmile = "chB2.bmp" slot 2 at 360, 40 transparent
image chitoseAngry = "chB3.bmp" slot 2 at 360, 40 transparent
image chitoseSurprised = "chB4.bmp" slot 2 at 360, 40 transparent
image sumika = "chA1.bmp" slot 3 at 180, 40 transparent
image sumikaSmile = "chA2.bmp" slot 3 at 180, 40 transparent
image sumikaSad = "chA3.bmp" slot 3 at 180, 40 transparent
image sumikaSurprised = "chA4.bmp" slot 3 at 180, 40 transparent
// slot 4 holds a blank layer made with CreatLayer (the "photograph"); this entry only names it
image photo = "sg000.bmp" slot 4 at 0, 0

// event pictures, numbered by their place in the gallery
image evTown = "evmi021c.bmp" slot 0 at 0, 0
image evClass1 = "evmi004a.bmp" slot 0 at 0, 0
image evClass2 = "evmi004b.bmp" slot 0 at 0, 0
image evRoof1 = "evmi002e.bmp" slot 0 at 0, 0
image evRoof2 = "evmi002f.bmp" slot 0 at 0, 0
image evPhone = "evmi225a.bmp" slot 0 at 0, 0
image evLetter1 = "evmi201a.bmp" slot 0 at 0, 0
image evLetter2 = "evmi201b.bmp" slot 0 at 0, 0
image evMusic1 = "evmi202a.bmp" slot 0 at 0, 0
image evMusic2 = "evmi202b.bmp" slot 0 at 0, 0
image evSea1 = "evmi203a.bmp" slot 0 at 0, 0
image evSea2 = "evmi204a.bmp" slot 0 at 0, 0
image evSea3 = "evmi204b.bmp" slot 0 at 0, 0
image evSea4 = "evmi204c.bmp" slot 0 at 0, 0
image evStars1 = "evmi205a.bmp" slot 0 at 0, 0
image evStars2 = "evmi205b.bmp" slot 0 at 0, 0

const CROSSFADE = 1
const DISSOLVE = 2

// the balance between Sumika (0) and Chitose (5), shown by the gauge
saved var balance = 2
saved var route = 0
// the page text built from pieces is saved: a save (or a rollback) on that page writes it again
saved string line[96]
string number[16]

// ---- scene 0: the hill road on the first evening ----
block scene0
 HideWindow
 CalendarDay 0
 PlayBgm bgm01, 1
 ChangeImageWith road, CROSSFADE
 ShowPanel
 ShowWindow
 [] 十二月二十五日。##
 > 冬休みが始まったばかりの、坂道の帰り道。##
 page
 PlaySe steps, 1
 > 夕焼けが町を橙色に染めていく。#10
 > 白い息が、ゆっくりと空へ消えていった。##
 StopSe steps
 page
 ImageWith daigo, 5
 Voice "ko0001"
 [大悟] 「よう、#sn！　待ってたぜ」##
 page
 [#sn] 「大悟か。部活はもう終わったのか？」##
 page
 ChangeImageWith daigoGrin, 0
 CharVoice 2, 2
 [大悟] 「おう。それより聞いたか？　軽音部の大事件」##
 page
 [#sn] 「大事件？」##
 page
 ChangeImageWith daigoSerious, 0
 CharVoice 2, 3
 [大悟] 「大晦日のコンサートで使うタンバリンが、」##
 > 「消えちまったんだってさ」##
 page
 DeleteImageWith daigo, 6
 [] タンバリン。##
 > 澄香が大切にしている、あの古いタンバリンだ。##
 page
 HideWindow
 EventImage evTown, 7, 0
 WaitClick 30
 ShowWindow
 [] 町の灯りがひとつ、またひとつと灯っていく。##
 > 大晦日まで、あと七日。##
 page
 UnlockScene 0
end

// ---- scene 1: the classroom ----
block scene1
 HideWindow
 ChangeImageWith classroom, 8
 PlayBgm bgm02, 1
 PlaySe chime, 0
 Wait 20
 ShowWindow
 [] 翌朝。補習のために登校した教室には、##
 > ひとりだけ先客がいた。##
 page
 ImageWith sumikaSad, CROSSFADE
 Voice "ha0001"
 [澄香] 「……あ、#sn君。おはよう」##
 page
 [#sn] 「おはよう、澄香。……タンバリンのこと、聞いたよ」##
 page
 Voice "ha0002"
 [澄香] 「うん。部室の棚に、ちゃんと置いてたのに」##
 page
 ChangeImageWith sumika, 9
 Voice "ha0003"
 [澄香] 「おばあちゃんにもらった、大事なものなの」##
 > 「It's my lucky charm.……なんてね」##
 page
 HideWindow
 DeleteImage sumika
 EventImage evClass1, 10, 1
 Wait 15
 ChangeImageWith evClass2, 11
 EventImage evClass2, 12, 2
 ShowWindow
 [] 窓の外を見つめる横顔は、少しだけ寂しそうだった。##
 page
 [#sn] 「一緒に探すよ。大晦日までに、きっと見つかる」##
 page
 Voice "ha0004"
 [澄香] 「……ありがとう」##
 page
 UnlockScene 1
end

// ---- scene 2: the rooftop wind ----
block scene2
 HideWindow
 ChangeImageWith rooftop, 13
 PlaySe wind, 1
 CrossFadeBgm bgm04, 20, 1
 ShowWindow
 [] 昼休み。風の強い屋上。##
 page
 ImageWith chitoseSmile, 14
 Voice "mi0001"
 [千歳] 「Good morning, #sn先輩！」##
 page
 [#sn] 「もう昼だぞ、千歳」##
 page
 ChangeImageWith chitoseAngry, 0
 Voice "mi0002"
 [千歳] 「細かいことはいいんですー！」##
 > 「それより先輩、タンバリン探してるんでしょ？」##
 page
 ChangeImageWith chitose, 15
 Voice "mi0003"
 [千歳] 「わたし、心当たりがあるかもしれません」##
 page
 HideWindow
 DeleteImage chitose
 EventImage evRoof1, 16, 3
 Wait 10
 EventImage evRoof2, 17, 4
 ShowWindow
 [] 千歳はフェンスの向こう、遠くの海を指さした。##
 page
 // a memory of the seaside, in sepia
 HideWindow
 SepiaBackground "bg05"
 ShowWindow
 [] ……小さい頃、三人で行った海。##
 > 澄香がタンバリンを鳴らして、千歳が踊っていた。##
 page
 SepiaTone 0
 StopSe wind
 UnlockScene 2
end

// ---- scene 3: a phone call at night ----
block scene3
 HideWindow
 ChangeImageWith room, 18
 FadeInBgm bgm05, 20, 1
 ShowWindow
 [] 十二月三十日、夜。##
 page
 PlaySe phone, 0
 Shake 600, 40, 3
 > 静かな部屋に、電話の音が鳴り響いた。##
 page
 HideWindow
 EventImage evPhone, 19, 5
 ShowWindow
 CharVoice 2, 4
 [大悟] 「……#sn、起きてたか」##
 page
 CharVoice 2, 5
 [大悟] 「明日のコンサート、星見の丘に来てくれ。」##
 > 「澄香と千歳も、一緒にな」##
 page
 [#sn] 「タンバリンは？」##
 page
 CharVoice 2, 6
 [大悟] 「それも、明日話す。……じゃあな」##
 page
 FadeOutBgm bgm05, 15
 UnlockScene 3
end

// ---- scene 4: the seaside afternoon (Chitose's way) ----
block scene4
 HideWindow
 ChangeImageWith seaside, 20
 FadeInSe waves, 20, 1
 PlayBgm bgm06, 1
 ShowWindow
 [] 十二月二十七日。冬の海辺。##
 page
 ImageWith chitoseSmile, 21
 CharVoice 1, 4
 [千歳] 「ここです、先輩！　昔、三人で遊んだ場所！」##
 page
 HideWindow
 DeleteImage chitoseSmile
 EventImage evSea1, 22, 10
 ShowWindow
 [] 砂浜には、誰かの足跡が続いていた。##
 page
 HideWindow
 EventImage evSea2, 23, 11
 ShowWindow
 CharVoice 1, 5
 [千歳] 「あの日、澄香先輩のタンバリンを」##
 > 「海に落としちゃったのは、わたしなんです」##
 page
 FadeOutSe waves, 20
 UnlockScene 4
end

// ---- scene 5: the night of falling stars ----
block scene5
 HideWindow
 FadeToBlack CROSSFADE
 Transition 0
 ChangeImage starsky
 CrossFadeBgm bgm13, 20, 1
 FadeFromBlack DISSOLVE
 ShowWindow
 [] 十二月三十一日、星見の丘。##
 page
 // everyone steps out together: the changes show in one transition
 Freeze
 Image daigoGrin
 Image chitoseSmile
 Image sumika
 Unfreeze 37
 CharVoice 2, 7
 [大悟] 「みんな、来てくれたな」##
 page
 ChangeImageWith daigoSerious, 0
 CharVoice 2, 8
 [大悟] 「実はタンバリン、俺が持ち出したんだ。」##
 > 「皮が破れてたから、こっそり直してた」##
 page
 ChangeImageWith sumikaSurprised, 0
 Voice "ha0010"
 [澄香] 「大悟君が……？」##
 page
 // Sumika walks to the centre
 MoveChar 3, 3, 200, 10
 ChangeImageWith sumikaSmile, CROSSFADE
 Voice "ha0011"
 [澄香] 「……ありがとう。本当に、ありがとう」##
 page
 PlaySe impact, 0
 Shake 500, 30, 4
 PlaySe sparkle, 0
 [] 最初のひと振りで、鈴の音が夜空に広がった。##
 page
 HideWindow
 Freeze
 DeleteImage daigoGrin
 DeleteImage chitoseSmile
 DeleteImage sumikaSmile
 Unfreeze 33
 EventImage evStars1, 48, 14
 WaitClick 40
 // the moment blurs like a memory
 FilterRedraw 1, CROSSFADE
 ShowWindow
 [] 流れ星がひとつ、丘の向こうへ落ちていった。##
 page
 DeleteFilterLayer
 HideWindow
 FadeToWhite CROSSFADE
 Transition 0
 ChangeImage evStars2
 EventImage evStars2, 0, 15
 FadeFromWhite CROSSFADE
 ShowWindow
 [] 七日間の、小さな冒険の終わり。##
 > そして、新しい一年の始まり。##
 page
 UnlockScene 5
end

// ---- scene 6: Sumika's letter ----
block scene6
 HideWindow
 ChangeImageWith classroom, 24
 PlayBgm bgm10, 1
 ShowWindow
 [] 十二月二十八日。誰もいない音楽室。##
 page
 ImageWith sumika, 25
 Voice "ha0020"
 [澄香] 「#sn君。これ、読んでほしいの」##
 page
 HideWindow
 DeleteImage sumika
 EventImage evLetter1, 26, 6
 // the photograph: a piece of the picture copied into a blank layer
 CreatLayer 4, 200, 150
 DrawLayer 0, 0, 0, 4, 220, 120, 420, 270
 SetDrawPoint 4, 400, 60
 SetDrawRect 4, 400, 60, 0, 0, 200, 150
 ShowImageWith photo, CROSSFADE
 ShowWindow
 [] 手紙には、丁寧な字でこう書かれていた。##
 > 「いつも、そばにいてくれてありがとう」##
 page
 DeleteLayer 4
 HideWindow
 EventImage evLetter2, 27, 7
 ShowWindow
 Voice "ha0021"
 [澄香] 「タンバリンがなくても、私、歌えるかな」##
 page
 [#sn] 「大丈夫。みんながいる」##
 page
 UnlockScene 6
end

// ---- scene 7: Chitose's tears ----
block scene7
 HideWindow
 ChangeImageWith seaside, 28
 PlaySe waves, 1
 PlayBgm bgm09, 1
 ShowWindow
 ImageWith chitoseSurprised, 29
 CharVoice 1, 10
 [千歳] 「……ごめんなさい。ずっと言えなかった」##
 page
 HideWindow
 DeleteImage chitoseSurprised
 EventImage evSea3, 30, 12
 ShowWindow
 [] 千歳の目から、涙がひと粒こぼれた。##
 page
 HideWindow
 EventImage evSea4, 31, 13
 ShowWindow
 [#sn] 「澄香は、怒ってなんかいないよ」##
 page
 CharVoice 1, 11
 [千歳] 「……はい。Thank you, 先輩」##
 page
 StopSe waves
 UnlockScene 7
end

// ---- scene 8: Daigo's secret (at the music room) ----
block scene8
 HideWindow
 ChangeImageWith classroom, 32
 PlayBgm bgm07, 1
 ShowWindow
 ImageWith daigoSerious, 34
 CharVoice 2, 10
 [大悟] 「……誰にも言うなよ、#sn」##
 page
 ChangeImageWith daigoGrin, 35
 CharVoice 2, 11
 [大悟] 「修理、あと少しで終わるんだ」##
 page
 HideWindow
 DeleteImageWith daigoGrin, 36
 ChangeImageWith evMusic1, 38
 EventImage evMusic1, 39, 8
 Wait 10
 EventImage evMusic2, 40, 9
 ShowWindow
 [] 作業台の上で、古いタンバリンが静かに光っていた。##
 page
 UnlockScene 8
end
