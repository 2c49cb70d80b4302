#!/usr/bin/env bash
# Makes the small DVD-Video folder the navigator's tests play: a menu with two
# buttons (one per title) and two titles of two chapters each, with two audio
# streams (English, French) and one subpicture stream. The first title's end
# returns to the menu. The second title is for parental levels 4 to 8 of
# the disc's one country, US (dvdauthor writes no parental management: the
# table is added to the video manager afterwards). Usage: make-test-dvd.sh
# OUTPUT_DIR
set -euo pipefail
out="$1"
work="$out.work"
rm -rf "$out" "$work"
mkdir -p "$work"
cd "$work"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
export VIDEO_FORMAT=NTSC

# The menu: a still background with its two buttons drawn by the
# subpicture: white, red while selected, lime while pressed. The pictures
# are opaque with black as the transparent colour, so that spumux hands
# their colours to dvdauthor (the disc's palette and the buttons' colours).
ff -f lavfi -i color=c=navy:s=720x480:r=30000/1001:d=1 -f lavfi -i anullsrc=r=48000:cl=stereo -t 1 \
   -target ntsc-dvd -b:v 400k menu-bg.mpg
for look in image:white highlight:red select:lime; do
  ff -f lavfi -i "color=c=black:s=720x480,format=rgb24,drawbox=x=100:y=100:w=200:h=60:color=${look#*:}:t=fill,drawbox=x=100:y=300:w=200:h=60:color=${look#*:}:t=fill" \
     -frames:v 1 "${look%%:*}.png"
done
cat > menu.xml <<XML
<subpictures><stream><spu start="00:00:00.00" force="yes" transparent="000000" image="image.png" highlight="highlight.png" select="select.png">
<button name="b1" x0="100" y0="100" x1="300" y1="160" down="b2"/>
<button name="b2" x0="100" y0="300" x1="300" y1="360" up="b1"/>
</spu></stream></subpictures>
XML
spumux -m dvd menu.xml < menu-bg.mpg > menu.mpg 2>spumux-menu.log

# The titles: moving pictures, two sound streams of different pitch, and a
# subtitle shown over the first second.
ff -f lavfi -i "color=c=white:s=200x40,format=rgba,drawbox=x=0:y=0:w=200:h=40:color=yellow@1:t=fill" -frames:v 1 sub.png
cat > sub.xml <<XML
<subpictures><stream><spu start="00:00:00.20" end="00:00:01.50" image="sub.png" xoffset="260" yoffset="400"/></stream></subpictures>
XML
for t in 1 2; do
  ff -f lavfi -i "testsrc=s=720x480:r=30000/1001:d=2" -f lavfi -i "sine=f=$((440 * t)):r=48000:d=2" \
     -f lavfi -i "sine=f=$((660 * t)):r=48000:d=2" -map 0:v -map 1:a -map 2:a \
     -target ntsc-dvd -b:v 600k -g 15 title$t-bare.mpg
  spumux -m dvd -s 0 sub.xml < title$t-bare.mpg > title$t.mpg 2>spumux-title$t.log
done

cat > dvd.xml <<XML
<dvdauthor dest="$out" jumppad="0">
 <vmgm>
  <menus>
   <video format="ntsc"/>
   <pgc entry="title">
    <button name="b1">jump title 1;</button>
    <button name="b2">jump title 2;</button>
    <vob file="menu.mpg" pause="inf"/>
   </pgc>
  </menus>
 </vmgm>
 <titleset>
  <titles>
   <video format="ntsc"/>
   <audio lang="en"/>
   <audio lang="fr"/>
   <subpicture lang="en"/>
   <pgc>
    <vob file="title1.mpg" chapters="0,00:00:01.000"/>
    <post>call vmgm menu entry title;</post>
   </pgc>
   <pgc>
    <vob file="title2.mpg" chapters="0,00:00:01.000"/>
   </pgc>
  </titles>
 </titleset>
</dvdauthor>
XML
dvdauthor -x dvd.xml >dvdauthor.log 2>&1 || { cat dvdauthor.log >&2; exit 1; }

# The parental management table, in a sector added to VIDEO_TS.IFO: one
# country, the video manager and one title set, for each level (8 first)
# the parental ids it lets play: id 1 at every level, id 2 from level 4 on.
# The second title carries id 2.
python3 - "$out/VIDEO_TS" <<'PY'
import struct, sys
folder = sys.argv[1]
ifo = bytearray(open(folder + "/VIDEO_TS.IFO", "rb").read())
sector = len(ifo) // 2048
be32 = lambda at: struct.unpack_from(">I", ifo, at)[0]
table = bytearray(struct.pack(">HHI", 1, 1, 47) + struct.pack(">HHHH", 0x5553, 0, 16, 0))
for level in range(8, 0, -1):
    table += struct.pack(">HH", 0xFFFF, 0x0003 if level >= 4 else 0x0001)
ifo += table + bytes(2048 - len(table))
struct.pack_into(">I", ifo, 0x0C, be32(0x0C) + 2)  # the whole manager: this file and its copy
struct.pack_into(">I", ifo, 0x1C, sector)           # the information's last sector
struct.pack_into(">I", ifo, 0xC0, be32(0xC0) + 1)   # the menus' video after it
struct.pack_into(">I", ifo, 0xCC, sector)           # the table
titles = be32(0xC4) * 2048
struct.pack_into(">H", ifo, titles + 8 + 12 * 1 + 4, 0x0002)
for name in ("VIDEO_TS.IFO", "VIDEO_TS.BUP"):
    open(folder + "/" + name, "wb").write(ifo)
PY
cd /
rm -rf "$work"
