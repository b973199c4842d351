#!/usr/bin/env bash
# Makes the demo's song service root: a catalogue and one karaoke song file for each
# of its songs, so that the program run against the reference service has something
# to play.
#
#   make-demo-root.sh ROOT
#
# Each song is an MPEG transport stream (it plays while it is still being cached):
# a picture with the song's number, title and singer, a play clock and a lyric line
# that fills with colour as the song goes on; audio track 1 is the accompaniment,
# track 2 the vocal (the accompaniment with a sung tone over it), as the service's
# address answer (voice channel 1) says. Every song has its own background colour
# and its own vocal pitch, so a listener or a test can tell the songs apart.
set -euo pipefail

root=${1:?usage: make-demo-root.sh ROOT}
seconds=20

# number|title|singer|background|vocal Hz (the accompaniment: a fifth below, two octaves down)
songs=(
  "100001|月亮代表我的心|邓丽君|0x2a1b5c|523"
  "100002|甜蜜蜜|邓丽君|0x5c1b3a|587"
  "100003|朋友|周华健|0x1b4a5c|659"
  "100004|后来|刘若英|0x1b5c2e|698"
  "100005|童话|光良|0x5c4a1b|784"
  "100006|Yesterday|The Beatles|0x3a3a3a|880"
)

# A font that has the Chinese titles when one is installed.
fontfile=$(fc-match -f '%{file}' ':lang=zh-cn' 2>/dev/null || true)
if [ -n "$fontfile" ] && [ -f "$fontfile" ]; then font="fontfile=$fontfile"; else font="font=Sans"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/songs"

make_song() {
  local number=$1 title=$2 singer=$3 colour=$4 vocal=$5
  local root_hz=$((vocal / 4)) fifth_hz=$((vocal * 3 / 8))
  printf '%s' "$title" > "$work/title.txt"
  printf '%s' "$singer" > "$work/singer.txt"
  printf '%s' "啦啦啦 啦啦啦 啦啦啦" > "$work/lyric.txt"
  local text="$font:fontcolor=white"
  local picture="[0]drawtext=$text:textfile=$work/title.txt:fontsize=44:x=(w-tw)/2:y=90,"
  picture+="drawtext=$text:textfile=$work/singer.txt:fontsize=26:x=(w-tw)/2:y=150:alpha=0.8,"
  picture+="drawtext=$text:text=$number:fontsize=18:x=16:y=16:alpha=0.7,"
  picture+="drawtext=$text:text='%{eif\\:t/60\\:d}\\:%{eif\\:mod(t\\,60)\\:d\\:2} / 0\\:$seconds':fontsize=18:x=w-tw-16:y=16:alpha=0.7,"
  # The lyric strip twice, white and gold; the gold one shows left of a line that
  # crosses the picture in the song's time.
  picture+="split[base][strip];[strip]crop=640:60:0:230,split[white][gold];"
  picture+="[white]drawtext=$text:textfile=$work/lyric.txt:fontsize=34:x=(w-tw)/2:y=10[white];"
  picture+="[gold]drawtext=$font:fontcolor=0xffcc33:textfile=$work/lyric.txt:fontsize=34:x=(w-tw)/2:y=10[gold];"
  picture+="[white][gold]blend=all_expr='if(lt(X\\,W*T/$seconds)\\,B\\,A)'[lyric];[base][lyric]overlay=0:230[v]"
  local sound="[1][2]amix=inputs=2:normalize=0,tremolo=f=2:d=0.5,asplit[accompaniment][under];"
  sound+="[3]tremolo=f=5:d=0.3[sung];[under][sung]amix=inputs=2:normalize=0[vocal]"
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "color=c=$colour:s=640x360:r=15:d=$seconds" \
    -f lavfi -i "sine=f=$root_hz:r=48000:d=$seconds" \
    -f lavfi -i "sine=f=$fifth_hz:r=48000:d=$seconds" \
    -f lavfi -i "sine=f=$vocal:r=48000:d=$seconds" \
    -filter_complex "$picture;$sound" \
    -map '[v]' -map '[accompaniment]' -map '[vocal]' \
    -c:v mpeg2video -q:v 4 -c:a mp2 -b:a 96k -ac 2 \
    -f mpegts "$work/song.mp4"
  mv "$work/song.mp4" "$root/songs/$number.mp4"
}

entries=()
described=()
for song in "${songs[@]}"; do
  IFS='|' read -r number title singer colour vocal <<< "$song"
  make_song "$number" "$title" "$singer" "$colour" "$vocal"
  entries+=("{\"SongNumber\":\"$number\",\"SongName\":\"$title\",\"Singer\":\"$singer\"}")
  described+=("{\"SongNumber\":\"$number\",\"Background\":\"${colour#0x}\",\"VocalHz\":$vocal}")
done
# What each file holds, for whoever checks what plays.
(IFS=,; printf '{"Seconds":%s,"Songs":[%s]}\n' "$seconds" "${described[*]}") > "$root/demo-songs.json"
# The catalogue last: its presence says the root is complete.
(IFS=,; printf '{"Songs":[%s]}\n' "${entries[*]}") > "$work/catalogue.json"
mv "$work/catalogue.json" "$root/catalogue.json"
