#!/usr/bin/env python3
"""Writes the tool bar's built-in image strips (buttons16.svg .. buttons64.svg).

Each strip holds the 26 button images side by side, in four rows: light,
light disabled, dark, dark disabled. The images are drawn on a 16-unit grid
and scaled to the strip's base size. Run it from this folder after changing a
picture; the strips are kept beside it.
"""

# One picture per image index, in the order of the button table.
PICTURES = [
    '<path d="M4 3 L13 8 L4 13 Z"/>',                                          # 0 play
    '<rect x="4" y="3" width="3" height="10"/><rect x="9" y="3" width="3" height="10"/>',  # 1 pause
    '<rect x="4" y="4" width="8" height="8"/>',                                # 2 stop
    '<rect x="3" y="3" width="2" height="10"/><path d="M13 3 L5 8 L13 13 Z"/>',  # 3 skip back
    '<path d="M3 3 L11 8 L3 13 Z"/><rect x="11" y="3" width="2" height="10"/>',  # 4 skip forward
    '<ellipse cx="6" cy="12" rx="2.5" ry="2"/><rect x="7.5" y="3" width="1.5" height="9"/>'
    '<rect x="7.5" y="3" width="5" height="1.5"/>',                            # 5 audio track
    '<path fill="none" stroke-width="1.5" d="M2.75 3.75 H13.25 V12.25 H2.75 Z"/>'
    '<rect x="4.5" y="8" width="7" height="1.5"/><rect x="5.5" y="10" width="5" height="1"/>',  # 6 subtitles
    '<path d="M8 3 L2 8 L8 13 Z"/><path d="M14 3 L8 8 L14 13 Z"/>',            # 7 slower
    '<path d="M2 3 L8 8 L2 13 Z"/><path d="M8 3 L14 8 L8 13 Z"/>',             # 8 faster
    '<path d="M3 4 L9 8 L3 12 Z"/><rect x="10" y="4" width="1.5" height="8"/>'
    '<rect x="12.5" y="4" width="1.5" height="8"/>',                           # 9 frame step
    '<path d="M2 4 H6 L7.5 5.5 H14 V13 H2 Z"/>',                               # 10 open
    '<path fill-rule="evenodd" d="M8 2.5 A5.5 5.5 0 1 0 8 13.5 A5.5 5.5 0 1 0 8 2.5 Z '
    'M8 6 A2 2 0 1 1 8 10 A2 2 0 1 1 8 6 Z"/>'
    '<rect x="7" y="0.5" width="2" height="3"/><rect x="7" y="12.5" width="2" height="3"/>'
    '<rect x="0.5" y="7" width="3" height="2"/><rect x="12.5" y="7" width="3" height="2"/>',  # 11 options
    '<path fill="none" stroke-width="1.5" d="M2.75 6 V2.75 H6 M10 2.75 H13.25 V6 '
    'M13.25 10 V13.25 H10 M6 13.25 H2.75 V10"/>',                               # 12 full screen
    '<rect x="2" y="3" width="2" height="2"/><rect x="5.5" y="3" width="8.5" height="2"/>'
    '<rect x="2" y="7" width="2" height="2"/><rect x="5.5" y="7" width="8.5" height="2"/>'
    '<rect x="2" y="11" width="2" height="2"/><rect x="5.5" y="11" width="8.5" height="2"/>',  # 13 playlist
    '<path fill="none" stroke-width="1.5" d="M2 4.75 H5 L10 11.25 H12.5 M2 11.25 H5 L10 4.75 H12.5"/>'
    '<path d="M12 2.5 L15 4.75 L12 7 Z"/><path d="M12 9 L15 11.25 L12 13.5 Z"/>',  # 14 shuffle
    '<path fill="none" stroke-width="1.5" d="M11 4.75 H13.25 V11.25 H2.75 V4.75 H8"/>'
    '<path d="M8 2.5 L11 4.75 L8 7 Z"/>',                                      # 15 repeat
    '<path d="M2 8 L7 3 L7 13 Z"/><rect x="7" y="6.5" width="7" height="3"/>',   # 16 jump back
    '<path d="M14 8 L9 3 L9 13 Z"/><rect x="2" y="6.5" width="7" height="3"/>',  # 17 jump forward
    '<path fill="none" stroke-width="1.5" d="M8 2.25 A5.75 5.75 0 1 0 8 13.75 A5.75 5.75 0 1 0 8 2.25 Z"/>'
    '<rect x="7.25" y="7" width="1.5" height="4.5"/><rect x="7.25" y="4.5" width="1.5" height="1.5"/>',  # 18 properties
    '<path fill="none" stroke-width="2" d="M3.5 3.5 L12.5 12.5 M12.5 3.5 L3.5 12.5"/>',  # 19 exit
]
for dots in range(1, 5):                                                       # 20-23 custom actions
    picture = '<path fill="none" stroke-width="1.5" d="M2.75 2.75 H13.25 V13.25 H2.75 Z"/>'
    for i in range(dots):
        x = 8 - (dots - 1) * 1.5 + i * 3
        picture += f'<circle cx="{x:g}" cy="8" r="1"/>'
    PICTURES.append(picture)
SPEAKER = '<path d="M2 6 H5 L9 2.5 V13.5 L5 10 H2 Z"/>'
PICTURES.append(SPEAKER + '<path fill="none" stroke-width="1.25" d="M11 5.5 Q12.5 8 11 10.5 M12.75 3.75 Q15.5 8 12.75 12.25"/>')  # 24 mute
PICTURES.append(SPEAKER + '<path fill="none" stroke-width="1.5" d="M10.5 5.5 L15 10.5 M15 5.5 L10.5 10.5"/>')  # 25 muted
assert len(PICTURES) == 26

ROWS = ["#202020", "#A0A0A0", "#E8E8E8", "#6A6A6A"]  # light, light disabled, dark, dark disabled

for base in (16, 24, 32, 48, 64):
    scale = base / 16
    width, height = 26 * base, 4 * base
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}">']
    for row, colour in enumerate(ROWS):
        for index, picture in enumerate(PICTURES):
            parts.append(f'<g transform="translate({index * base} {row * base}) scale({scale:g})" '
                         f'fill="{colour}" stroke="{colour}" stroke-width="0">{picture}</g>')
    parts.append('</svg>')
    with open(f"buttons{base}.svg", "w") as f:
        f.write("\n".join(parts) + "\n")
