#!/usr/bin/env python3
"""Draws docs/timeline.svg, the protocol guide's figure of the settle rule:
a request, its 100 ms deadline, a reply that comes late, and the wait before
the next request, which goes out once the late line has come (or a second
after the missed request). The same input gives the same bytes, so that a
test can compare the drawing with the committed file.

usage: scripts/draw_timeline.py [OUTPUT]   (default: docs/timeline.svg)"""
import os
import sys

# The story, in milliseconds after the first request.
DEADLINE = 100        # the first reading gives up
SECOND_WANTED = 250   # the next exchange is asked for (a press, or --interval)
LATE_REPLY = 520      # the late reply's line arrives and is dropped
OWED_LIMIT = 1000     # the owed line would count as lost here
SECOND_REPLY = 560    # the second request's own reply
END = 1100

WIDTH, HEIGHT = 760, 250
LEFT, RIGHT = 70, 730
TOOL_Y, DEVICE_Y = 80, 170


def x(ms):
    return LEFT + (RIGHT - LEFT) * ms / END


def text(px, py, words, anchor="middle", size=12, weight="normal"):
    return ('<text x="%.1f" y="%.1f" text-anchor="%s" font-size="%d" font-weight="%s">%s</text>'
            % (px, py, anchor, size, weight, words))


def arrow(x1, y1, x2, y2, colour, dashed=False):
    dash = ' stroke-dasharray="5,4"' if dashed else ""
    return ('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="2"%s '
            'marker-end="url(#head-%s)"/>' % (x1, y1, x2, y2, colour, dash, colour.lstrip("#")))


def band(start, end, y, colour, label):
    return ['<rect x="%.1f" y="%.1f" width="%.1f" height="16" fill="%s" opacity="0.35"/>'
            % (x(start), y - 8, x(end) - x(start), colour),
            text((x(start) + x(end)) / 2, y - 12, label, size=11)]


def draw():
    blue, red, green, grey = "#1f5fbf", "#c0392b", "#2e8b57", "#777777"
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d" font-family="sans-serif">' % (WIDTH, HEIGHT, WIDTH, HEIGHT),
             "<defs>"]
    for colour in (blue, red, green):
        parts.append('<marker id="head-%s" markerWidth="10" markerHeight="8" refX="9" refY="4" '
                     'orient="auto"><path d="M0,0 L10,4 L0,8 z" fill="%s"/></marker>'
                     % (colour.lstrip("#"), colour))
    parts.append("</defs>")
    parts.append('<rect width="100%" height="100%" fill="white"/>')
    parts.append(text(WIDTH / 2, 22, "One missed reply: the next request waits for the late line",
                      size=14, weight="bold"))
    for y, name in ((TOOL_Y, "tool"), (DEVICE_Y, "device")):
        parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>'
                     % (LEFT, y, RIGHT, y))
        parts.append(text(LEFT - 10, y + 4, name, anchor="end", weight="bold"))
    # The time axis.
    for ms in range(0, END + 1, 100):
        parts.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="%s"/>'
                     % (x(ms), DEVICE_Y + 30, x(ms), DEVICE_Y + 35, grey))
        parts.append(text(x(ms), DEVICE_Y + 48, "%d" % ms, size=10))
    parts.append(text(RIGHT, DEVICE_Y + 64, "ms after the first request", anchor="end", size=10))
    # The first exchange: its reading, the deadline and the late reply.
    parts += band(0, DEADLINE, TOOL_Y, blue, "reading 1")
    parts.append(arrow(x(0), TOOL_Y, x(0) + 14, DEVICE_Y, blue))
    parts.append(text(x(0) + 16, DEVICE_Y + 18, "request 1", anchor="start", size=11))
    parts.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="%s" stroke-width="2"/>'
                 % (x(DEADLINE), TOOL_Y - 30, x(DEADLINE), TOOL_Y + 12, red))
    parts.append(text(x(DEADLINE) + 4, TOOL_Y - 34, "deadline 100 ms: empty reply, reply 1 owed",
                      anchor="start", size=11))
    # The wait before the second request.
    parts += band(SECOND_WANTED, LATE_REPLY, TOOL_Y + 22, grey, "settle: wait for the owed line")
    parts.append(text(x(SECOND_WANTED), TOOL_Y + 46, "request 2 due", size=11))
    parts.append(arrow(x(LATE_REPLY) - 40, DEVICE_Y, x(LATE_REPLY), TOOL_Y, red, dashed=True))
    parts.append(text(x(LATE_REPLY) - 44, DEVICE_Y + 18, "late reply 1: dropped", anchor="end",
                      size=11))
    # The second exchange, at once after the late line.
    parts.append(arrow(x(LATE_REPLY), TOOL_Y, x(LATE_REPLY) + 12, DEVICE_Y, green))
    parts.append(arrow(x(SECOND_REPLY) - 6, DEVICE_Y, x(SECOND_REPLY) + 6, TOOL_Y, green))
    parts.append(text(x(SECOND_REPLY) + 10, DEVICE_Y + 18, "request 2 and its own reply",
                      anchor="start", size=11))
    # The limit of the wait.
    parts.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="%s" stroke-width="2" '
                 'stroke-dasharray="3,3"/>' % (x(OWED_LIMIT), TOOL_Y - 30, x(OWED_LIMIT),
                                               DEVICE_Y, grey))
    parts.append(text(x(OWED_LIMIT) - 4, TOOL_Y - 34, "1 s: the owed line counts as lost",
                      anchor="end", size=11))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "docs", "timeline.svg")
    with open(output, "w", encoding="utf-8", newline="\n") as file:
        file.write(draw())


if __name__ == "__main__":
    main()
