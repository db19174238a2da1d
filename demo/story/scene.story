// Tamberin Demo — the scene replays of the extras screen. The replay value chooses the scene.

block main
 var which
 AllowMenu 1
 which = ReplayValue()
 if which == 0
  call scene0
 elif which == 1
  call scene1
 elif which == 2
  call scene2
 elif which == 3
  call scene3
 elif which == 4
  call scene4
 elif which == 5
  call scene5
  // the last scene ends with the staff roll, inside the replay
  HideWindow
  StaffRoll
 elif which == 6
  call scene6
 elif which == 7
  call scene7
 elif which == 8
  call scene8
 end
 HidePanel
 HideWindow
end

include "common.story"
