#!/usr/bin/env bash
# Makes the demo's song service root: a catalogue, one karaoke song file for each of
# its songs, the songs' address entries and a user to log in with, so that the
# program run against the reference service has something to show and play.
#
#   make-demo-root.sh ROOT
#
# The songs come from songs.tsv beside this script (the one list of the demo's
# songs). Each song is an MPEG transport stream (it plays while it is still being
# cached): a picture with the song's number, title and singer, a play clock and two
# placeholder lyric lines that fill with colour as the song goes on. Its sound is
# either two tracks, 1 the accompaniment and 2 the vocal (the accompaniment with a
# sung melody over it), or one stereo track with the accompaniment on the left and
# the vocal on the right; the address answer's voice channel says which side sings.
# Every song has its own background colour and its own main vocal pitch, so a
# listener or a test can tell the songs apart: the pitches lie within one octave
# (500-1000 Hz), and the melody's other notes an octave or more away from it, so
# that no song sings another one's pitch.
#
# A song file's name carries a key of what it was made from (its row and this
# script), and the address answers give that name: a file is made again only when
# its key changes, and a player that caches songs by file name never plays an older
# making of a song. Two files are made at a time.
set -euo pipefail

root=${1:?usage: make-demo-root.sh ROOT}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
table=$here/songs.tsv
seconds=20
jobs=2

# A font that has the Chinese titles when one is installed.
fontfile=$(fc-match -f '%{file}' ':lang=zh-cn' 2>/dev/null || true)
if [ -n "$fontfile" ] && [ -f "$fontfile" ]; then font="fontfile=$fontfile"; else font="font=Sans"; fi
script_key=$(cat "${BASH_SOURCE[0]}" | sha1sum | cut -c1-40)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/songs"

# Placeholder lyric lines by language: sung syllables, never a song's words.
lyric_lines() {
  case $1 in
    zh|yue) printf '%s\n%s\n' "啦啦啦 啦啦 啦啦啦" "啦 啦啦啦 啦啦 啦" ;;
    ja) printf '%s\n%s\n' "ラララ ララ ラララ" "ラ ラララ ララ ラ" ;;
    ko) printf '%s\n%s\n' "라라라 라라 라라라" "라 라라라 라라 라" ;;
    *) printf '%s\n%s\n' "la la la, la la la la" "na na na, la la la" ;;
  esac
}

make_song() {
  local number=$1 title=$2 singer=$3 language=$4 colour=0x$5 vocal=$6 audio=$7 file=$8
  local dir=$work/$number
  mkdir -p "$dir"
  local root_hz=$((vocal / 4)) fifth_hz=$((vocal * 3 / 8)) half=$((seconds / 2))
  printf '%s' "$title" > "$dir/title.txt"
  printf '%s' "$singer" > "$dir/singer.txt"
  lyric_lines "$language" | sed -n 1p | tr -d '\n' > "$dir/line1.txt"
  lyric_lines "$language" | sed -n 2p | tr -d '\n' > "$dir/line2.txt"
  local text="$font:fontcolor=white"
  local picture="[0]drawtext=$text:textfile=$dir/title.txt:fontsize=44:x=(w-tw)/2:y=80,"
  picture+="drawtext=$text:textfile=$dir/singer.txt:fontsize=26:x=(w-tw)/2:y=140:alpha=0.8,"
  picture+="drawtext=$text:text=$number:fontsize=18:x=16:y=16:alpha=0.7,"
  picture+="drawtext=$text:text='%{eif\\:t/60\\:d}\\:%{eif\\:mod(t\\,60)\\:d\\:2} / 0\\:$seconds':fontsize=18:x=w-tw-16:y=16:alpha=0.7,"
  # Each lyric line as a strip of the picture twice, white and gold, wiped from the
  # white to the gold one from left to right: the first line in the song's first
  # half, the second in its second half.
  picture+="split=3[base][strip1][strip2];"
  local line top
  for line in 1 2; do
    top=$((line == 1 ? 210 : 264))
    picture+="[strip$line]crop=640:54:0:$top,split[white$line][gold$line];"
    picture+="[white$line]drawtext=$text:textfile=$dir/line$line.txt:fontsize=32:x=(w-tw)/2:y=8[white$line];"
    picture+="[gold$line]drawtext=$font:fontcolor=0xffcc33:textfile=$dir/line$line.txt:fontsize=32:x=(w-tw)/2:y=8[gold$line];"
    picture+="[white$line][gold$line]xfade=transition=wiperight:duration=$half:offset=$(((line - 1) * half))[lyric$line];"
  done
  picture+="[base][lyric1]overlay=0:210[upper];[upper][lyric2]overlay=0:264[v]"
  # The sung melody: half-second notes in a four-second phrase, the song's own pitch
  # on five of the eight, an octave up, a tenth up and an octave down on the others;
  # each note fades in and out over 50 ms so that no note clicks.
  local melody="st(0\\,floor(mod(t*2\\,8)))\\;st(1\\,mod(t*2\\,1))\\;"
  melody+="0.125*min(1\\,20*min(ld(1)\\,1-ld(1)))*"
  melody+="sin(2*PI*t*$vocal*if(eq(ld(0)\\,2)\\,2\\,if(eq(ld(0)\\,4)\\,2.5\\,if(eq(ld(0)\\,6)\\,0.5\\,1))))"
  local sound="[1][2]amix=inputs=2:normalize=0,tremolo=f=2:d=0.5,asplit[accompaniment][under];"
  sound+="aevalsrc=exprs=$melody:s=48000:d=$seconds,tremolo=f=5:d=0.3[sung];"
  sound+="[under][sung]amix=inputs=2:normalize=0[vocal]"
  local maps
  if [ "$audio" = stereo ]; then
    sound+=";[accompaniment][vocal]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[mix]"
    maps=(-map '[v]' -map '[mix]' -c:a mp2 -b:a 160k)
  else
    maps=(-map '[v]' -map '[accompaniment]' -map '[vocal]' -c:a mp2 -b:a 96k -ac 2)
  fi
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "color=c=$colour:s=640x360:r=15:d=$seconds" \
    -f lavfi -i "sine=f=$root_hz:r=48000:d=$seconds" \
    -f lavfi -i "sine=f=$fifth_hz:r=48000:d=$seconds" \
    -filter_complex "$picture;$sound" \
    "${maps[@]}" -c:v mpeg2video -q:v 4 -t "$seconds" \
    -f mpegts "$dir/song.mp4"
  rm -f "$root/songs/$number.mp4" "$root/songs/$number"-*.mp4
  mv "$dir/song.mp4" "$root/$file"
}

json_text() {
  local s=${1//\\/\\\\}
  printf '"%s"' "${s//\"/\\\"}"
}

rows=()
while IFS=$'\t' read -r number rest; do
  [ "$number" = SongNumber ] && continue
  [ -n "$number" ] && rows+=("$number"$'\t'"$rest")
done < "$table"

entries=()
described=()
addresses=()
running=0
count=${#rows[@]}
k=0
for row in "${rows[@]}"; do
  IFS=$'\t' read -r number title singer initials singer_initials language popularity added colour vocal audio voice <<< "$row"
  k=$((k + 1))
  key=$(printf '%s|%s|%s|%s|%s|%s|%s|%s|%s' "$script_key" "$seconds" "$font" "$title" "$singer" "$language" \
    "$colour" "$vocal" "$audio" | sha1sum | cut -c1-8)
  file=songs/$number-$key.mp4
  if [ -f "$root/$file" ]; then
    echo "[$k/$count] $number $title (kept)"
  else
    echo "[$k/$count] $number $title…"
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
    (
      set -e
      make_song "$number" "$title" "$singer" "$language" "$colour" "$vocal" "$audio" "$file"
    ) &
    running=$((running + 1))
  fi
  entries+=("{\"SongNumber\":\"$number\",\"SongName\":$(json_text "$title"),\"Singer\":$(json_text "$singer"),\"Initials\":\"$initials\",\"SingerInitials\":\"$singer_initials\",\"Language\":\"$language\",\"Popularity\":$popularity,\"AddedOn\":\"$added\",\"Seconds\":$seconds}")
  described+=("{\"SongNumber\":\"$number\",\"Background\":\"$colour\",\"VocalHz\":$vocal,\"Audio\":\"$audio\"}")
  # Two-track songs take the plain answer's voice channel (1: the vocal on track 2).
  if [ "$audio" = stereo ]; then
    addresses+=("\"$number\":{\"FileUrl\":\"/$file\",\"VoiceChannel\":$voice}")
  else
    addresses+=("\"$number\":{\"FileUrl\":\"/$file\"}")
  fi
done
# Every song must be there before the catalogue says the root is complete.
while [ "$running" -gt 0 ]; do
  wait -n
  running=$((running - 1))
done

# What each file holds, for whoever checks what plays.
(IFS=,; printf '{"Seconds":%s,"Songs":[%s]}\n' "$seconds" "${described[*]}") > "$root/demo-songs.json"
# The songs' address entries, which the service merges into its answers: the file
# names, and the stereo songs' voice channels.
(IFS=,; printf '{%s}\n' "${addresses[*]}") > "$root/songaddr.json"
# The demo's user, to log in with as "demo", password "demo".
cat > "$root/users.json" <<'EOF'
[{"UserName":"demo","Password":"demo","UserId":1001,"NickName":"演示歌手","Photo":"",
  "Vip":{"VipId":2,"VipName":"白银会员","EndDate":"2031-12-31 23:59:59","RemainDays":1800}}]
EOF
# The catalogue last: its presence says the root is complete.
(IFS=,; printf '{"Songs":[%s]}\n' "${entries[*]}") > "$work/catalogue.json"
mv "$work/catalogue.json" "$root/catalogue.json"
