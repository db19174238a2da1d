// Tamberin Demo — 「タンバリン ～十二月の七日間～」
// Seven days of December: the hero, Sumika, Chitose and Daigo look for a lost tambourine.
// Two routes (Sumika's, Chitose's) part on the 27th and meet again on the 30th.

block main
 AllowMenu 1
 TextColor 255, 255, 255
 ShadowColor 8, 8, 24
 balance = 2
 route = 0
 Gauge balance
 call prologue
 call day25
 call day26
 call day27
 if route == 1
  call sumikaDays
 else
  call chitoseDays
 end
 call day29
 call day30
 call day31
end

block prologue
 HideWindow
 FadeToBlack CROSSFADE
 Transition 0
 ChangeImage black
 FadeFromBlack CROSSFADE
 ShowWindow
 Font 4
 TextColor 255, 236, 200
 > Tamberin Demo##
 page
 TextColor 255, 255, 255
 // a second play-through greets the player
 if TestFlag(0)
  > おかえりなさい。二度目の十二月へ、ようこそ。##
  page
 end
 > この物語の主人公は、#fn#snくん。##
 > 名前は、タイトル画面の「名前入力」で変えられます。##
 page
 HideWindow
end

block day25
 call scene0
 call scene1
 HidePanel
end

block day26
 HideWindow
 CalendarDay 1
 ShowPanel
 StartTimer 0, 15
 call scene2
 // the bell rings once the timer has run out
 WaitTimer 0
 PlaySe chime, 0
 [] 放課後。帰り道の神社で、おみくじを引いた。##
 page
 ShuffleDeck 3
 fortune = DrawCard()
 FreeDeck
 if Random(2) == 0
  fortune = (fortune + 1) % 3
 end
 if fortune == 0
  > 大吉。「探し物、近くにあり」##
 elif fortune == 1
  > 中吉。「友を頼れ」##
 else
  > 小吉。「急がば回れ」##
 end
 page
 // how many days remain, in full-width digits
 IntToWideStr number, 5
 StrCopy line, "大晦日まで、あと"
 StrAppend line, number
 StrAppend line, "日。##"
 Text line
 page
 HidePanel
end

var fortune

block day27
 HideWindow
 CalendarDay 2
 ShowPanel
 ChangeImageWith road, 41
 PlayBgm bgm03, 1
 ShowWindow
 [] 十二月二十七日。##
 > 澄香からも、千歳からも、連絡が来ていた。##
 page
 [] どちらと一緒に探そうか。##
 choice route
  "澄香と音楽室を探す" = 1
   balance -= 2
  "千歳と海辺を探す" = 2
   balance += 2
 end
 page
 Gauge balance
end

block sumikaDays keep
 CalendarDay 3
 call scene6
 HidePanel
end

block chitoseDays keep
 call scene4
 CalendarDay 3
 call scene7
 HidePanel
end

block day29
 HideWindow
 CalendarDay 4
 ShowPanel
 // a memory of last year's school festival, in grey
 GreyBackground "bg02"
 PlayBgm bgm12, 1
 ShowWindow
 [] 去年の文化祭。##
 > 澄香のタンバリンと、千歳の歌と、大悟のギター。##
 page
 GreyTone 0
 > ……あの音を、もう一度聞きたい。##
 page
 [] 今夜は、誰に連絡しよう。##
 choice
  "澄香に電話する"
   balance -= 1
   // the answer starts a page of its own (the question stays up while the player chooses)
   page
   Voice "ha0030"
   [澄香] 「うん、明日も頑張ろうね」##
   page
  "千歳にメッセージを送る"
   balance += 1
   page
   Voice "mi0030"
   [千歳] 「Roger！　明日は早起きします！」##
   page
 end
 Gauge balance
 HidePanel
end

block day30
 HideWindow
 CalendarDay 5
 ShowPanel
 call scene8
 call dream
 call scene3
 HidePanel
end

// The dream: the scenery changes through every kind of transition.
block dream
 var k
 AllowMenu 0
 HideWindow
 ChangeImageWith starsky, CROSSFADE
 CrossFadeBgm bgm15, 10, 1
 ShowWindow
 HeroName line, 0
 HeroName number, 1
 StrAppend line, number
 StrAppend line, "は、夢を見ていた。##"
 Text line
 page
 > 景色がめまぐるしく移り変わる、不思議な夢。##
 page
 k = 0
 while k < 72
  if k == 1
   TransitionParams 0, 0, 10, 32
  elif k == 3
   TransitionParams 300, 30, 3, 0
  elif k >= 4
   TransitionParams 8, 4, 8, 32
  end
  NewPage
  IntToStr number, k
  StrCopy line, "transition "
  StrAppend line, number
  Text line
  if k % 2
   ChangeImageWith starsky, k
  else
   ChangeImageWith seaside, k
  end
  k += 1
 end
 NewPage
 > ……目が覚めると、もう夜だった。##
 page
 AllowMenu 1
end

block day31
 HideWindow
 CalendarDay 6
 ShowPanel
 call scene5
 HidePanel
 if balance <= 1
  [] 帰り道、澄香はそっと手を握ってきた。##
 elif balance >= 4
  [] 帰り道、千歳は「来年もよろしくです！」と笑った。##
 else
  [] 帰り道、四人の笑い声が坂道に響いた。##
 end
 page
 HideWindow
 SetFlag 0
 EndStory
end

include "common.story"
