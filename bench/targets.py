#!/usr/bin/env python3
"""Reads the JSON results that scripts/bench.sh wrote and prints each
performance target with its median and whether it was met.

Usage: bench/targets.py RESULTS_DIR
Exit status 0 whatever the outcome: a missed target is a finding, not an error.
"""
import json
import pathlib
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

# The play frame at E=10, F=100 at most this many times the flat scalar walk
# at the same load, in the same launch; the median over the small-load
# launches that scripts/bench.sh makes (logic_small_*.json). At this load the
# frame is mostly the work around the fragment pass, so the ratio is steady
# where absolute times are not; BENCHMARKS.md says how the bounds were chosen.
SMALL_LOAD_LIMIT = {"rare": 2.5, "chains": 3.0}


def load(folder, name):
    path = folder / f"{name}.json"
    if not path.exists():
        return {}
    runs = {}
    for b in json.loads(path.read_text()).get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        # The median of repeated runs, else the single run.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        key = b["run_name"].removesuffix("/manual_time")
        key = key.split("/iterations:")[0]
        if b.get("run_type") == "aggregate" or key not in runs:
            runs[key] = b
    return runs


def ms(run, field="real_time"):
    return run[field] * UNIT_MS[run["time_unit"]]


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/bench-results")
    logic = load(folder, "logic")
    baseline = load(folder, "logic_baseline")
    draw = load(folder, "draw")
    process = load(folder, "process")
    ten = load(folder, "ten_minutes")
    lines = []

    def say(text):
        lines.append(text)

    say("Targets (medians of this run)")
    big = "E:1000/F:20000"
    draw_big = draw.get(f"DrawFrame/{big}")
    for layout in ("rare", "chains"):
        frame = logic.get(f"PlayFrame/{layout}/{big}")
        if frame and draw_big:
            total = ms(frame) + ms(draw_big)
            say(f"  logic ({layout}) + drawing at E=1000 F=20000 < 16 ms: "
                f"{ms(frame):.2f} + {ms(draw_big):.2f} = {total:.2f} ms  {verdict(total < 16.0)}")
    def ratio_target(text, numerator, denominator, limit):
        # One line: "text: a vs b ms = ratio x  met/MISSED", when both ran.
        if numerator and denominator:
            ratio = numerator["real_time"] / denominator["real_time"]
            say(f"  {text}: {ms(numerator):.3f} vs {ms(denominator):.3f} ms = {ratio:.4f}x  "
                f"{verdict(ratio <= limit)}")

    for layout in ("rare", "chains"):
        ratio_target(f"logic ({layout}) at E=1000 F=20000 at most 0.03x the flat scalar walk",
                     logic.get(f"PlayFrame/{layout}/{big}"), logic.get(f"ScalarFlat/{layout}/{big}"), 0.03)
    for layout in ("rare", "chains"):
        ratio_target(f"logic ({layout}) at E=1000 F=20000, x86-64 baseline build within 1.2x of the default",
                     baseline.get(f"PlayFrame/{layout}/{big}"), logic.get(f"PlayFrame/{layout}/{big}"), 1.2)
    for layout in ("rare", "chains"):
        frame = logic.get(f"PlayFrame/{layout}/E:10000/F:200000")
        if frame:
            say(f"  logic ({layout}) at E=10000 F=200000 < 16 ms: {ms(frame):.2f} ms  "
                f"{verdict(ms(frame) < 16.0)}")
    small = [load(folder, path.stem) for path in sorted(folder.glob("logic_small_*.json"))]
    for layout in ("rare", "chains"):
        key = f"{layout}/E:10/F:100"
        ratios = sorted(run[f"PlayFrame/{key}"]["real_time"] / run[f"ScalarFlat/{key}"]["real_time"]
                        for run in small if f"PlayFrame/{key}" in run and f"ScalarFlat/{key}" in run)
        if ratios:
            ratio = ratios[len(ratios) // 2]
            limit = SMALL_LOAD_LIMIT[layout]
            say(f"  logic ({layout}) at E=10 F=100 at most {limit:.1f}x the flat scalar walk, median of "
                f"{len(ratios)} launches: {ratio:.2f}x (launches {ratios[0]:.2f} to {ratios[-1]:.2f})  "
                f"{verdict(ratio <= limit)}")
    for layout in ("rare", "chains"):
        frame = logic.get(f"PlayFrame/{layout}/E:500/F:5000")
        flat = logic.get(f"ScalarFlat/{layout}/E:500/F:5000")
        if frame and flat:
            ratio = frame["real_time"] / flat["real_time"]
            pairs = frame.get("pairs", 0.0)
            say(f"  logic ({layout}) at E=500 F=5000 within 1.0x of the flat scalar walk: "
                f"{ms(frame) * 1e6 / pairs:.3f} vs {ms(flat) * 1e6 / pairs:.3f} ns/pair = "
                f"{ratio:.2f}x  {verdict(ratio <= 1.0)}")
    if draw_big:
        say(f"  drawing at E=1000 F=20000 < 8 ms: {ms(draw_big):.2f} ms "
            f"(main-thread CPU {ms(draw_big, 'cpu_time'):.2f} ms)  {verdict(ms(draw_big) < 8.0)}")
    sized = {size: draw.get(f"DrawFrameInWindow/W:{size.replace('x', '/H:')}")
             for size in ("640x480", "1280x960", "1920x1080", "3840x2160", "1366x768", "1280x800")}
    small, uhd = sized["640x480"], sized["3840x2160"]
    for size, kind in (("1920x1080", ""), ("1366x768", " (fitted, sharp)"),
                       ("1280x800", " (fitted, sharp)")):
        big = sized[size]
        if small and big:
            ratio = big["real_time"] / small["real_time"]
            cpu_ratio = big.get("frame_cpu_ms", 0.0) / max(small.get("frame_cpu_ms", 0.0), 1e-9)
            say(f"  drawing and presenting at E=1000 F=20000, {size.replace('x', ' x ')} window{kind} "
                f"within 1.5x of 640 x 480: {ms(big):.2f} vs {ms(small):.2f} ms = {ratio:.2f}x (drawing thread's "
                f"CPU {big.get('frame_cpu_ms', 0.0):.2f} vs {small.get('frame_cpu_ms', 0.0):.2f} ms = "
                f"{cpu_ratio:.2f}x)  {verdict(ratio <= 1.5)}")
    if uhd:
        say(f"  drawing and presenting at E=1000 F=20000, 3840 x 2160 window < 16 ms: {ms(uhd):.2f} ms "
            f"(drawing thread's CPU {uhd.get('frame_cpu_ms', 0.0):.2f} ms)  {verdict(ms(uhd) < 16.0)}")
    if all(sized.values()):
        say("    per window size, wall / drawing thread's CPU: " +
            ", ".join(f"{size} {ms(run):.2f} / {run.get('frame_cpu_ms', 0.0):.2f} ms" for size, run in sized.items()))
    for display in ("dummy", "x11"):
        start = process.get(f"StartUp/{display}")
        if start:
            say(f"  start-up to first title frame < 250 ms ({display}): {ms(start):.0f} ms "
                f"(game CPU {start.get('cpu_ms', 0.0):.0f} ms)  {verdict(ms(start) < 250.0)}")
        paired = process.get(f"StartUpPaired/{display}")
        if paired:
            ratio = paired.get("ratio", 0.0)
            say(f"  start-up within 2.5x of a minimal SDL program, launch by launch ({display}): "
                f"{paired.get('game_ms', 0.0):.1f} vs {paired.get('minimal_ms', 0.0):.1f} ms, "
                f"median ratio {ratio:.2f}x  {verdict(ratio <= 2.5)}")
    for display in ("dummy", "x11", "full_screen_1920x1080", "full_screen_1366x768"):
        idle = process.get(f"TitleIdle/{display}")
        if idle:
            percent = idle.get("cpu_percent", 0.0)
            say(f"  title screen < 5% of a core ({display}): {percent:.1f}% at "
                f"{idle.get('frames_per_s', 0.0):.1f} frames/s  {verdict(percent < 5.0)}")
    say("  removing leaving fragments (20,000 in the list), erase while walking vs one compaction:")
    for per_mille in (0, 10, 500, 1000):
        erase = logic.get(f"RemoveFragments/erase/leaving_per_mille:{per_mille}")
        compact = logic.get(f"RemoveFragments/compact/leaving_per_mille:{per_mille}")
        if erase and compact:
            say(f"    {per_mille / 10:5.1f}% leaving: erase {ms(erase):9.3f} ms, compact "
                f"{ms(compact):7.3f} ms ({erase['real_time'] / compact['real_time']:.0f}x)")
    games = [run for key, run in sorted(ten.items()) if key.startswith("TenMinuteGame")]
    if games:
        say("Ten-minute games (scripted clicking player):")
        for run in games:
            say(f"  {run['run_name']}: peak targets {run.get('peak_E', 0):.0f}, peak fragments "
                f"{run.get('peak_F', 0):.0f}, peak targets x fragments {run.get('peak_ExF', 0):.0f}, "
                f"worst frame logic {run.get('worst_frame_ms', 0):.1f} ms")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
