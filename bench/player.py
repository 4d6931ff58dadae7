#!/usr/bin/env python3
"""The example player's unpack and transfer rates, measured in the accuracy
core (bsnes-mercury accuracy, through the tests' snesrun frontend).

    python3 bench/player.py BUILD_DIR [RESULTS.md]

For each kind of animation (the kinds of the emulator tests) it makes the
frames (netpbm's ppmtopcx), builds the ROM with examples/player/build.sh, runs
it with a snapshot of work RAM whenever the shown frame changes, and reads
the player's own time marks: the start and end of each unpacking (video
frame, scan line, and the scan lines spent in the IRQ handler meanwhile),
and the bytes sent in a blank with the scan line its last transfer ended
on. Prints a markdown table and puts it into RESULTS.md (default
bench/results.md) in place of an earlier one.
"""
import glob, os, struct, subprocess, sys, tempfile

LINE_MC = 1364           # master cycles in a scan line
FRAME_LINES = 262        # scan lines in an NTSC video frame
FRAME_MC = LINE_MC * FRAME_LINES
DMA_LIMIT = (LINE_MC - 40) / 8   # general DMA: 8 master cycles a byte, the refresh taken off
FIRST_BLANK_LINE = 201
NMI_LINE = 225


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
    ("small change (examples/anim)", "walk", None, None),
]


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


def measure(top, build, core, work, kind):
    title, base, picture, pal = kind
    folder = os.path.join(work, base)
    os.makedirs(folder, exist_ok=True)
    if picture is None:
        for path in sorted(glob.glob(top + "/examples/anim/walk*.pcx")):
            subprocess.run(["cp", path, folder], check=True)
    else:
        for n in range(1, 5):
            write_pcx("%s/%s%04d.pcx" % (folder, base, n), picture(n), pal(n), work)
    env = dict(os.environ, QUELM=build + "/assembler/quelm", ANIMCONV=build + "/converter/animconv")
    subprocess.run(["sh", top + "/examples/player/build.sh", folder + "/" + base], env=env, check=True,
                   capture_output=True)
    recs = records(folder + "/" + base)[1:]
    snaps = folder + "/snaps"
    os.makedirs(snaps, exist_ok=True)
    subprocess.run([build + "/tests/emulator/snesrun", "--core", core, "--rom", folder + "/" + base + ".sfc",
                    "--frames", "200", "--watch", "0x300", "--snapshots", snaps, "--quiet"], check=True)
    starts, ends, plans, transfer = set(), set(), set(), []
    for path in sorted(glob.glob(snaps + "/*.wram")):
        w = open(path, "rb").read()
        word = lambda a: w[a] | w[a + 1] << 8
        if word(0x32E) > 0:
            starts.add((absolute_line(word(0x32E), word(0x330)), word(0x332)))
        if word(0x334) > 0:
            ends.add((absolute_line(word(0x334), word(0x336)), word(0x338)))
        if word(0x340) > 0:
            plans.add((absolute_line(word(0x340), word(0x342)), word(0x344)))
        if word(0x33C) >= 2000:
            transfer.append((word(0x33C), word(0x33E) - FIRST_BLANK_LINE))
    # each unpacking from its start to the first end behind it, less the IRQ handler's lines
    unpack, plan = [], []
    for start, irq in sorted(starts)[1:]:  # not the first record's
        later = [e for e in sorted(ends) if e[0] > start]
        if later:
            unpack.append(later[0][0] - start - ((later[0][1] - irq) & 0xFFFF))
    # the colour staging and the planning: from the end of an unpacking to the plan's end behind it
    for end, irq in sorted(ends)[1:]:
        later = [p for p in sorted(plans) if p[0] > end]
        if later:
            plan.append(later[0][0] - end - ((later[0][1] - irq) & 0xFFFF))
    plan.sort()
    unpack.sort()
    if not unpack:
        sys.exit("%s: no unpacking measured in %s" % (base, snaps))
    lines = unpack[len(unpack) // 2]
    mc = lines * LINE_MC
    size = sum(r[0] for r in recs) / len(recs)
    codes = sum(r[1] for r in recs) / len(recs)
    tbytes = sum(t[0] for t in transfer)
    tlines = sum(t[1] for t in transfer)
    return dict(title=title, base=base, size=size, codes=codes, mc=mc,
                plan=plan[len(plan) // 2] * LINE_MC / FRAME_MC if plan else 0,
                rate=tbytes / tlines if tlines else None)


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
    scc = sum(r["codes"] ** 2 for r in rows)
    scb = sum(r["codes"] * r["size"] for r in rows)
    sbb = sum(r["size"] ** 2 for r in rows)
    smc = sum(r["mc"] * r["codes"] for r in rows)
    smb = sum(r["mc"] * r["size"] for r in rows)
    det = scc * sbb - scb * scb
    a = (smc * sbb - smb * scb) / det
    b = (scc * smb - scb * smc) / det
    out = ["## The player in the accuracy core", "",
           "From `python3 bench/player.py BUILD`: per kind of record (the frame-to-frame records of four frames,",
           "averaged), the unpacking's time on the processor (the time the IRQ handler took meanwhile left out),",
           "the colour staging and planning behind it, and the bytes that the transfer engine sends per scan",
           "line of the blank. General DMA's limit:",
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
