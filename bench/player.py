#!/usr/bin/env python3
"""The example player's unpack and transfer rates and the timing of its blank
periods, measured in the accuracy core (bsnes-mercury accuracy, through the
tests' snesrun frontend).

    python3 bench/player.py BUILD_DIR [RESULTS.md]

For each kind of animation (the kinds of the emulator tests, two video clips
of ffmpeg's test sources among them) it makes the frames (netpbm's ppmtopcx,
or ffmpeg), builds the ROM with examples/player/build.sh, runs it with a
snapshot of work RAM at the end of every video frame, and reads the player's
own notes (examples/player/memory.inc): the start and end of each unpacking
(video frame, scan line, and the scan lines spent in the IRQ handler
meanwhile); for each blank the scan line and dot at which the engine began
and ended its transfers, with the pieces and bytes it sent; and where the
IRQ handler entered.

From the blanks of all kinds it fits the master cycles of a blank's
transfers as a fixed part, a part per piece (the setting up of its
transfers), a part per byte, and the NMI that comes in the blank's middle;
from the IRQ entries the handler's entry time and the longest DMA of the
unpacker that delays it. From these it derives PieceCost and BlankBudget
with a margin of MARGIN_LINES scan lines, beside the values in memory.inc,
and shows for each kind how close the transfers come to the blank's end.
Prints markdown tables and puts them into RESULTS.md (default
bench/results.md) in place of earlier ones.
"""
import glob, math, os, re, struct, subprocess, sys, tempfile

LINE_MC = 1364           # master cycles in a scan line
FRAME_LINES = 262        # scan lines in an NTSC video frame
FRAME_MC = LINE_MC * FRAME_LINES
DOT_MC = 4               # master cycles in a dot (two dots of each line take 6)
DMA_LIMIT = (LINE_MC - 40) / 8   # general DMA: 8 master cycles a byte, the refresh taken off
FIRST_BLANK_LINE = 201   # the first scan line below the picture
NMI_LINE = 225
IRQ_LINE, IRQ_DOT = 199, 40      # the H+V IRQ (memory.inc)
HBLANK_DOT = 274         # where the horizontal blank of a line begins
MARGIN_LINES = 4         # room that the derived constants leave at the blank's end
TILE_REST = 62           # bytes that a forced piece (the rest of a tile) may take past the budget
DMA_SETUP = 40           # master cycles of a general DMA's start beyond its bytes (at most)

# The player's notes in work RAM (memory.inc).
UNPACK_START, UNPACK_END, PLAN_END = 0x32E, 0x334, 0x340
BLANK_BYTES, TRANSFER_LINE = 0x33C, 0x33E
IRQ_ENTRY, TRANSFER_START, TRANSFER_DOT, BLANK_PIECES, BLANK_SERIAL = 0x348, 0x350, 0x354, 0x356, 0x360
VIDEO_FRAMES, PICTURE_READY = 0x308, 0x30C


def palette(shift):
    out = []
    for i in range(256):
        c = (i + shift) & 0xFF
        r5, g5, b5 = (c & 7) * 4 + 1, ((c >> 3) & 7) * 4 + 2, (c >> 6) * 8 + 3
        out += [(v << 3) | (v >> 2) for v in (r5, g5, b5)]
    return out


def noise(n):
    seed = (2654435761 * n) & 0xFFFFFFFF
    out = []
    for _ in range(320 * 200):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(seed >> 24)
    return out


def draw(f):
    return [f(x, y) for y in range(200) for x in range(320)]


# (title, base, picture of frame n, palette of frame n) for frames drawn here;
# (title, base, ffmpeg source, palette per frame, dithering) for video clips.
KINDS = [
    ("whole picture, new palette", "pict", lambda n: noise(n), lambda n: palette(61 * n)),
    ("all but one tile row", "nois",
     lambda n: [v if i < 320 * 192 else ((i % 320) + i // 320) & 0xFF for i, v in enumerate(noise(n))],
     lambda n: palette(0)),
    ("band of six tile rows", "band",
     lambda n: draw(lambda x, y: (x + y) & 0xFF if y < 64 or y >= 112 else ((x * 7 + n * 13) // 3 ^ (y // 2 * 5 + n)) & 0x3F),
     lambda n: palette(0)),
    ("large change, short codes", "mosa",
     lambda n: draw(lambda x, y: (x + y) & 0xFF if y >= 192 else (x // 4 * 37 + y // 5 * 11 + n * 17) % 13 * 3),
     lambda n: palette(0)),
    ("palette only", "cols", lambda n: draw(lambda x, y: (x // 4 + y // 8 * 13) & 0xFF), lambda n: palette(40 * n)),
    ("small change, the example", "walk", None, None),
    ("scattered changes, 400 short entries", "spar",
     lambda n: draw(lambda x, y: 200 + n if 32 <= x < 288 and (x - 32) // 8 % 2 == 0 and x % 8 == n * 3 % 8
                    and y % 8 == n * 5 % 8 else (x // 8 + y // 8 * 3) & 0x7F),
     lambda n: palette(0)),
    ("video, one palette (testsrc2, ordered dither)", "tsrc", "testsrc2=rate=30", False, "bayer"),
    ("video, a palette per frame (mandelbrot, error diffusion)", "mdpf", "mandelbrot=rate=25", True,
     "floyd_steinberg"),
]
DRAWN_FRAMES = 4
CLIP_FRAMES = 12


def write_pcx(path, indexes, pal, work):
    with open(work + "/pal.ppm", "wb") as f:
        f.write(b"P6\n256 1\n255\n" + bytes(pal))
    rgb = bytearray()
    for i in indexes:
        rgb += bytes(pal[i * 3:i * 3 + 3])
    with open(work + "/frame.ppm", "wb") as f:
        f.write(b"P6\n320 200\n255\n" + rgb)
    out = subprocess.run(["ppmtopcx", "-8bit", "-palette=" + work + "/pal.ppm", work + "/frame.ppm"],
                         capture_output=True, check=True).stdout
    with open(path, "wb") as f:
        f.write(out)


def write_clip(folder, base, source, per_frame, dither):
    stats = "single" if per_frame else "full"
    new = ":new=1" if per_frame else ""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-t", "3", "-f", "lavfi", "-i", source + ":size=320x200",
                    "-frames:v", str(CLIP_FRAMES), "-vf",
                    "split[a][b];[a]palettegen=max_colors=256:stats_mode=%s[p];[b][p]paletteuse=dither=%s%s"
                    % (stats, dither, new), "-pix_fmt", "pal8", "-start_number", "1",
                    "%s/%s%%04d.pcx" % (folder, base)], check=True)


def records(base):
    saf = open(base + ".SAF", "rb").read()
    sad = open(base + ".SAD", "rb").read()
    out = []
    for i in range(0, len(saf) - 6, 6):
        position, length = struct.unpack("<IH", saf[i:i + 6])
        at = (position >> 16) * 0x8000 + (position & 0x7FFF)
        codes = got = 0
        while got < length:
            c = sad[at]
            k = (c & 0x7F) + 1
            at += 2 if c < 0x80 else 1 + k
            got += k
            codes += 1
        out.append((length, codes))
    return out


def absolute_line(frames, line):
    # videoFrames counts at the NMI, scan line NMI_LINE
    return frames * FRAME_LINES + (line - NMI_LINE) % FRAME_LINES


def blank_mc(line, dot):
    """master cycles from the start of scan line FIRST_BLANK_LINE; lines of
    the next video frame counted on from FRAME_LINES"""
    if line < FIRST_BLANK_LINE:
        line += FRAME_LINES
    return (line - FIRST_BLANK_LINE) * LINE_MC + dot * DOT_MC


def measure(top, build, core, work, kind):
    title, base = kind[0], kind[1]
    folder = os.path.join(work, base)
    os.makedirs(folder, exist_ok=True)
    if kind[2] is None:
        for path in sorted(glob.glob(top + "/examples/anim/walk*.pcx")):
            subprocess.run(["cp", path, folder], check=True)
    elif isinstance(kind[2], str):
        write_clip(folder, base, kind[2], kind[3], kind[4])
    else:
        for n in range(1, DRAWN_FRAMES + 1):
            write_pcx("%s/%s%04d.pcx" % (folder, base, n), kind[2](n), kind[3](n), work)
    env = dict(os.environ, QUELM=build + "/assembler/quelm", ANIMCONV=build + "/converter/animconv")
    subprocess.run(["sh", top + "/examples/player/build.sh", folder + "/" + base], env=env, check=True,
                   capture_output=True)
    recs = records(folder + "/" + base)[1:]
    snaps = folder + "/snaps"
    os.makedirs(snaps, exist_ok=True)
    frames = 40 + 12 * (len(recs) + 2)
    subprocess.run([build + "/tests/emulator/snesrun", "--core", core, "--rom", folder + "/" + base + ".sfc",
                    "--frames", str(frames), "--watch", hex(VIDEO_FRAMES), "--snapshots", snaps, "--quiet"],
                   check=True)
    starts, ends, plans, transfer, blanks, irq = set(), set(), set(), [], {}, []
    first_ready = None  # the serial of the blank that completed frame 1
    for path in sorted(glob.glob(snaps + "/*.wram")):
        w = open(path, "rb").read()
        word = lambda a: w[a] | w[a + 1] << 8
        if word(UNPACK_START) > 0:
            starts.add((absolute_line(word(UNPACK_START), word(UNPACK_START + 2)), word(UNPACK_START + 4)))
        if word(UNPACK_END) > 0:
            ends.add((absolute_line(word(UNPACK_END), word(UNPACK_END + 2)), word(UNPACK_END + 4)))
        if word(PLAN_END) > 0:
            plans.add((absolute_line(word(PLAN_END), word(PLAN_END + 2)), word(PLAN_END + 4)))
        serial = word(BLANK_SERIAL)
        if first_ready is None and word(PICTURE_READY):
            first_ready = serial
        if serial > 0 and serial not in blanks:
            start = blank_mc(word(TRANSFER_START), word(TRANSFER_START + 2))
            end = blank_mc(word(TRANSFER_LINE), word(TRANSFER_DOT))
            blanks[serial] = dict(start=start, end=end, pieces=word(BLANK_PIECES), bytes=word(BLANK_BYTES),
                                  first=first_ready is None or serial <= first_ready,
                                  nmi=end > (NMI_LINE - FIRST_BLANK_LINE) * LINE_MC)
            if word(BLANK_BYTES) >= 2000:
                transfer.append((word(BLANK_BYTES), word(TRANSFER_LINE) - FIRST_BLANK_LINE))
        if word(IRQ_ENTRY) > 0:
            irq.append((word(IRQ_ENTRY) - IRQ_LINE) * LINE_MC + (word(IRQ_ENTRY + 2) - IRQ_DOT) * DOT_MC)
    # each unpacking from its start to the first end behind it, less the IRQ handler's lines
    unpack, plan = [], []
    for start, irqlines in sorted(starts)[1:]:  # not the first record's
        later = [e for e in sorted(ends) if e[0] > start]
        if later:
            unpack.append(later[0][0] - start - ((later[0][1] - irqlines) & 0xFFFF))
    # the colour staging and the planning: from the end of an unpacking to the plan's end behind it
    for end, irqlines in sorted(ends)[1:]:
        later = [p for p in sorted(plans) if p[0] > end]
        if later:
            plan.append(later[0][0] - end - ((later[0][1] - irqlines) & 0xFFFF))
    plan.sort()
    unpack.sort()
    if not unpack:
        sys.exit("%s: no unpacking measured in %s" % (base, snaps))
    if not blanks:
        sys.exit("%s: no blank noted in %s" % (base, snaps))
    lines = unpack[len(unpack) // 2]
    mc = lines * LINE_MC
    size = sum(r[0] for r in recs) / len(recs)
    codes = sum(r[1] for r in recs) / len(recs)
    tbytes = sum(t[0] for t in transfer)
    tlines = sum(t[1] for t in transfer)
    return dict(title=title, base=base, size=size, codes=codes, mc=mc,
                plan=plan[len(plan) // 2] * LINE_MC / FRAME_MC if plan else 0,
                rate=tbytes / tlines if tlines else None, blanks=list(blanks.values()), irq=irq)


def solve(rows, values):
    """least squares: the coefficients x of rows . x = values"""
    n = len(rows[0])
    m = [[sum(r[i] * r[j] for r in rows) for j in range(n)] + [sum(r[i] * v for r, v in zip(rows, values))]
         for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def player_constants(top):
    text = open(top + "/examples/player/memory.inc").read()
    get = lambda name: int(re.search(r"^(?:public )?%s\s+equ\s+(\d+)" % name, text, re.M).group(1))
    return get("PieceCost"), get("BlankBudget")


def timing_section(rows, piece_cost, budget):
    blanks = [b for r in rows for b in r["blanks"] if b["pieces"] > 0]
    fit_rows = [[1, b["pieces"], b["bytes"], 1 if b["nmi"] else 0] for b in blanks]
    fixed, per_piece, per_byte, nmi = solve(fit_rows, [b["end"] - b["start"] for b in blanks])
    residual = [b["end"] - b["start"] - (fixed + per_piece * b["pieces"] + per_byte * b["bytes"] + nmi * b["nmi"])
                for b in blanks]
    start = max(b["start"] for b in blanks)
    window = (FRAME_LINES - FIRST_BLANK_LINE) * LINE_MC   # scan lines 201 to 261
    margin = MARGIN_LINES * LINE_MC
    derived_cost = int(math.ceil(per_piece / per_byte / 8)) * 8
    room_bytes = (window - start - fixed - nmi - margin) / per_byte
    derived_budget = int((room_bytes - derived_cost - TILE_REST) // 100) * 100
    # what the constants in use leave at the end, at the worst (a forced piece past the budget)
    # (a blank charged at its budget and one forced piece past it; where a
    # piece costs more than PieceCost bytes, the shortfall for each piece)
    worst = start + fixed + nmi + per_byte * (budget + piece_cost + TILE_REST) + max(residual)
    worst += max(0, per_piece - piece_cost * per_byte) * (budget // (piece_cost + 2) + 1)
    entries = sorted(i for r in rows for i in r["irq"])
    entry, latest = entries[0], entries[-1]
    deadline = (LINE_MC + HBLANK_DOT * DOT_MC) - IRQ_DOT * DOT_MC  # line 200's horizontal blank, from the IRQ
    # The longest DMA of the unpacker, a literal of 128 bytes, at the fitted
    # rate and with the set-up of a transfer, however late the IRQ found it.
    longest_dma = 128 * per_byte + DMA_SETUP
    worst_entry = max(latest, entry + longest_dma)
    out = ["### The blank's timing", "",
           "Fitted over %d blanks of all kinds (from the engine's first set-up to its last transfer's end):" % len(blanks),
           "master cycles = %.0f + %.0f x pieces + %.2f x bytes, and %.0f more when the NMI (scan line %d) falls"
           % (fixed, per_piece, per_byte, nmi, NMI_LINE),
           "in the blank; the fit is off by %.0f to +%.0f master cycles (colour pieces, one transfer each, take less"
           % (min(residual), max(residual)),
           "than tile pieces, two transfers each). The engine begins at most %.0f master cycles into scan line %d,"
           % (start, FIRST_BLANK_LINE),
           "after the IRQ handler has waited for the picture's last line; the blank ends with scan line %d"
           % (FRAME_LINES - 1),
           "(%d master cycles from the start of scan line %d)." % (window, FIRST_BLANK_LINE), "",
           "The IRQ handler's entry (its registers saved) comes %d master cycles after the IRQ at scan line %d,"
           % (entry, IRQ_LINE),
           "dot %d, when nothing holds the processor; at the latest %d (a DMA of the unpacker in the way, %d)."
           % (IRQ_DOT, latest, latest - entry),
           "The longest that the unpacker starts, a literal of 128 bytes, takes %.0f master cycles (%.2f a byte"
           % (longest_dma, per_byte),
           "and %d for the set-up); even behind it the handler is in %.0f master cycles before the horizontal"
           % (DMA_SETUP, deadline - worst_entry),
           "blank of scan line 200, where it blanks the display.", "",
           "Derived, with %d scan lines (%d master cycles) to spare at the blank's end: PieceCost = the piece's"
           % (MARGIN_LINES, margin),
           "master cycles in bytes of transfer, %.0f / %.2f, rounded up to a multiple of 8: **%d**; BlankBudget = the"
           % (per_piece, per_byte, derived_cost),
           "blank's room less the start, the fixed part, the NMI and the margin, %.0f bytes, less one forced piece"
           % room_bytes,
           "(PieceCost and the %d bytes of a tile's rest that may go past the budget), rounded down: **%d**."
           % (TILE_REST, derived_budget),
           "memory.inc has PieceCost %d and BlankBudget %d: at the worst (the fit's largest error added) their"
           % (piece_cost, budget),
           "blanks end %.1f scan lines before the blank's end (%s)." % (
               (window - worst) / LINE_MC,
               "met" if piece_cost >= derived_cost and budget <= derived_budget else "NOT MET: change memory.inc"),
           "",
           "Per kind of record, how much of the blank the transfers use: the blanks of the change records noted, the",
           "most pieces and bytes in one, the latest end of a blank's last transfer (scan line and fraction) and the",
           "scan lines left from it to the end of the blank; the complete record of frame 1 is the same for all.", "",
           "| record kind | blanks | most pieces | most bytes | latest end, scan line | lines to spare |",
           "|---|---:|---:|---:|---:|---:|"]

    def row(title, bl):
        last = max(b["end"] for b in bl)
        return "| %s | %d | %d | %d | %.1f | %.1f |" % (
            title, len(bl), max(b["pieces"] for b in bl), max(b["bytes"] for b in bl),
            FIRST_BLANK_LINE + last / LINE_MC, (window - last) / LINE_MC)
    for r in rows:
        out.append(row("%s (%s)" % (r["title"], r["base"]),
                       [b for b in r["blanks"] if b["pieces"] > 0 and not b["first"]]))
    out.append(row("frame 1 complete (%s)" % rows[0]["base"], [b for b in rows[0]["blanks"] if b["first"]]))
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1])
    results = sys.argv[2] if len(sys.argv) > 2 else top + "/bench/results.md"
    cores = glob.glob(build + "/snes-core/usr/lib/*/libretro/bsnes_mercury_accuracy_libretro.so") + \
        glob.glob("/usr/lib/*/libretro/bsnes_mercury_accuracy_libretro.so")
    if not cores:
        sys.exit("no accuracy core: run sh tests/emulator/fetch-core.sh %s/snes-core" % build)
    with tempfile.TemporaryDirectory() as work:
        rows = [measure(top, build, cores[0], work, kind) for kind in KINDS]
    # mc = a * codes + b * bytes, fitted over the kinds (least squares)
    a, b = solve([[r["codes"], r["size"]] for r in rows], [r["mc"] for r in rows])
    out = ["## The player in the accuracy core", "",
           "From `python3 bench/player.py BUILD`: per kind of record (the frame-to-frame records of %d frames, of"
           % DRAWN_FRAMES,
           "%d for the video clips, averaged), the unpacking's time on the processor (the time the IRQ handler took"
           % CLIP_FRAMES,
           "meanwhile left out), the colour staging and planning behind it, and the bytes that the transfer engine",
           "sends per scan line of the blank. General DMA's limit:",
           "8 master cycles a byte, %.0f bytes a scan line once the refresh is taken off; a video frame is" % DMA_LIMIT,
           "%d master cycles. The two ratios divide the whole unpacking by the codes and by the bytes; fitted" % FRAME_MC,
           "over all kinds, master cycles = a x codes + b x bytes gives %.0f master cycles per code and %.1f per byte." % (a, b),
           "",
           "| record kind | bytes | codes | unpack, video frames | bytes per video frame | codes per video frame "
           "| master cycles / codes | master cycles / bytes | planning, video frames | transfer, bytes per scan line | DMA limit |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        frames = r["mc"] / FRAME_MC
        out.append("| %s (%s) | %.0f | %.0f | %.2f | %.0f | %.0f | %.0f | %.1f | %.2f | %s | %.0f |" % (
            r["title"], r["base"], r["size"], r["codes"], frames, r["size"] / frames if frames else 0,
            r["codes"] / frames if frames else 0, r["mc"] / r["codes"], r["mc"] / r["size"], r["plan"],
            "%.0f" % r["rate"] if r["rate"] else "-", DMA_LIMIT))
    piece_cost, budget = player_constants(top)
    out += [""] + timing_section(rows, piece_cost, budget)
    table = "\n".join(out) + "\n"
    print(table)
    text = open(results).read() if os.path.exists(results) else "# Benchmark results\n"
    at = text.find("## The player in the accuracy core")
    if at >= 0:
        rest = text.find("\n## ", at + 1)
        text = text[:at] + text[rest + 1:] if rest >= 0 else text[:at]
    text = text.rstrip("\n") + "\n\n" + table
    open(results, "w").write(text)


main()
