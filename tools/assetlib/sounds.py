"""Orvenhal's sounds, synthesised: the music "hametu" (its score and
arrangement) and the two effects, each as float channels for mp3.py."""

import math
import random

from assetlib.synth import (RATE, TAU, Track, envelope, fade_ends, hat, kick, normalise, note_freq,
                            pulse, snare, triangle)

# Peak levels (fraction of full scale).  Up to three bursts can start in the
# same frame, in step, over the music; the death blast can likewise sound over
# three bursts.  Each sum stays below 1 with room for the MP3 coder's
# overshoot: 0.22 + 3 * 0.19 = 0.79 and 0.26 + 3 * 0.19 = 0.83.
MUSIC_PEAK = 0.22      # about -13 dBFS
BURST_PEAK = 0.19      # about -14.4 dBFS
DEATH_PEAK = 0.26      # about -11.7 dBFS


# --- Music -----------------------------------------------------------------

# "hametu" (ruin): A minor at 160 BPM, 24 bars, then it starts over.  One
# sixteenth note is a whole number of samples, so the bars, the voices and
# the loop all meet exactly.
STEP = 4134                    # samples per sixteenth note: 160.0 BPM
BAR = 16 * STEP

CHORDS = [
    # Section A: the theme.
    "Am", "F", "G", "E", "Am", "F", "G", "E",
    # Section B: climbing higher.
    "F", "G", "Am", "Am", "F", "G", "E", "E",
    # Section C: the bridge, winding up to the restart.
    "Dm", "E", "Am", "F", "Dm", "E", "E", "E",
]

CHORD_TONES = {
    "Am": ["a", "c", "e"], "F": ["f", "a", "c"], "G": ["g", "b", "d"],
    "E": ["e", "g#", "b"], "Dm": ["d", "f", "a"],
}

# The lead, one bar a line: note and length in sixteenths; "r" is a rest.
LEAD = [
    "e5.3 e5.1 a5.2 e5.2 c6.4 b5.2 a5.2",
    "a5.3 g5.1 f5.2 e5.2 f5.4 c5.4",
    "d5.3 d5.1 g5.2 d5.2 b5.4 a5.2 g5.2",
    "g#5.6 e5.2 b4.4 e5.4",
    "e5.3 e5.1 a5.2 e5.2 c6.4 d6.2 e6.2",
    "f6.3 e6.1 d6.2 c6.2 a5.4 c6.4",
    "b5.3 a5.1 g5.2 a5.2 b5.4 d6.4",
    "e6.6 d6.2 b5.4 g#5.4",

    "c6.2 a5.2 f5.2 a5.2 c6.2 f6.2 e6.2 c6.2",
    "d6.2 b5.2 g5.2 b5.2 d6.2 g6.2 f6.2 d6.2",
    "e6.4 c6.2 a5.2 e6.4 a6.4",
    "g6.2 f6.2 e6.2 d6.2 c6.2 b5.2 a5.2 g5.2",
    "a5.2 c6.2 f6.4 e6.2 c6.2 a5.4",
    "b5.2 d6.2 g6.4 f6.2 d6.2 b5.4",
    "g#5.4 b5.4 e6.4 g#6.4",
    "b6.6 a6.2 g#6.4 e6.4",

    "d5.4 f5.4 a5.6 g5.2",
    "g#5.4 b5.4 e6.6 d6.2",
    "c6.4 b5.2 a5.2 e5.4 a5.4",
    "c6.4 d6.2 c6.2 a5.8",
    "d6.4 f6.4 a6.6 g6.2",
    "g#6.4 e6.4 b5.6 d6.2",
    "e6.2 r.2 e6.2 r.2 e6.2 r.2 d6.2 c6.2",
    "b5.2 c6.2 d6.2 e6.2 f6.2 e6.2 d6.2 b5.2",
]

# Drums, one sixteenth a character: x hits, o hits softly.  Each section
# names its pattern; the last two bars build up to the restart.
DRUMS = {
    "A": {"kick": "x.....x.x.....o.", "snare": "....x.......x...",
          "hat": "x.o.x.o.x.o.x.o."},
    "B": {"kick": "x.....x.x.....o.", "snare": "....x.......x..o",
          "hat": "xoxoxoxoxoxoxoxo"},
    "C": {"kick": "x.......x.......", "snare": "....x.......x...",
          "hat": "x.o.x.o.x.o.x.o."},
    "roll1": {"kick": "x.....x.x.......", "snare": "....x...o.o.x.o.",
              "hat": "xoxoxoxoxoxoxoxo"},
    "roll2": {"kick": "x...x...x...x...", "snare": "oooooooox.x.xxxx",
              "hat": "x.x.x.x.x.x.x.x."},
}
DRUM_BARS = ["A"] * 8 + ["B"] * 8 + ["C"] * 6 + ["roll1", "roll2"]


def parse_bar(line):
    """(start step, length in steps, note name or None) for each note."""
    notes, step = [], 0
    for token in line.split():
        name, length = token.split(".")
        notes.append((step, int(length), None if name == "r" else name))
        step += int(length)
    if step != 16:
        raise ValueError("bar does not add up to 16 sixteenths: " + line)
    return notes


def make_music():
    rng = random.Random(4004)
    track = Track(len(CHORDS) * BAR)

    # Lead: a 25 % pulse, left of centre, with an echo three sixteenths
    # later on the right.
    for bar, line in enumerate(LEAD):
        for step, length, name in parse_bar(line):
            if name is None:
                continue
            gate = length * STEP - 300
            n = gate + 2200
            wave = pulse(note_freq(name), 0.25, n,
                         vibrato=0.25 if length >= 4 else 0.0)
            env = envelope(n, 60, 2500, 0.7, 2200, gate)
            sound = [w * e for w, e in zip(wave, env)]
            start = bar * BAR + step * STEP
            track.add(start, sound, 0.30, -0.3)
            track.add(start + 3 * STEP, sound, 0.11, 0.7)

    # Arpeggio: a thin 12.5 % pulse running up the chord in sixteenths,
    # from the fifth bar on, to the right.
    for bar, chord in enumerate(CHORDS):
        if bar < 4:
            continue
        tones = CHORD_TONES[chord]
        cycle = [tones[0] + "4", tones[1] + "4", tones[2] + "4",
                 tones[0] + "5"]
        for step in range(16):
            name = cycle[step % 4]
            if name[:-1] in ("c", "d") and name.endswith("4"):
                name = name[:-1] + "5"     # keep the arpeggio above the bass
            n = STEP + 600
            wave = pulse(note_freq(name), 0.125, n)
            env = envelope(n, 40, 1500, 0.35, 600, STEP - 200)
            track.add(bar * BAR + step * STEP,
                      [w * e for w, e in zip(wave, env)], 0.10, 0.5)

    # Bass: a triangle bouncing between the root and its octave in eighths,
    # in sixteenths for the last two bars.
    for bar, chord in enumerate(CHORDS):
        root = CHORD_TONES[chord][0].rstrip("#")
        sixteenths = bar >= len(CHORDS) - 2
        count, length = (16, STEP) if sixteenths else (8, 2 * STEP)
        for k in range(count):
            name = root + ("2" if k % 2 == 0 else "3")
            gate = length - 500
            n = gate + 400
            wave = triangle(note_freq(name), n)
            env = envelope(n, 30, 1200, 0.8, 400, gate)
            track.add(bar * BAR + k * length,
                      [w * e for w, e in zip(wave, env)], 0.55, 0.0)

    # Drums: each hit a fresh sound from the seeded generator.
    voices = {"kick": (kick, 0.75, 0.0), "snare": (snare, 0.42, 0.1),
              "hat": (hat, 0.35, 0.35)}
    for bar, name in enumerate(DRUM_BARS):
        pattern = DRUMS[name]
        for voice in ("kick", "snare", "hat"):
            make, gain, pan = voices[voice]
            for step, ch in enumerate(pattern[voice]):
                if ch == ".":
                    continue
                level = gain if ch == "x" else gain * 0.5
                if name == "roll2" and voice == "snare":
                    level *= 0.45 + 0.55 * step / 15     # the roll swells
                track.add(bar * BAR + step * STEP, make(rng), level, pan)

    # A soft limiter rounds off the few peaks where kick and bass meet, so
    # the music sits louder under the same ceiling.  It works sample by
    # sample, so the loop stays periodic.
    mix = normalise([track.left, track.right], 1.0)
    drive = 1.6
    mix = [[math.tanh(drive * v) for v in ch] for ch in mix]
    return normalise(mix, MUSIC_PEAK)


# --- Effects ---------------------------------------------------------------

def make_burst():
    """A target bursting: a dull thump and a short puff of noise whose
    brightness closes fast, with a blip that falls an octave and more.  No
    bright edges, since it is heard dozens of times a minute."""
    rng = random.Random(101)
    n = int(0.30 * RATE)
    out = [0.0] * n
    low = low2 = 0.0
    blip = 0.0
    thump = 0.0
    for i in range(n):
        t = i / RATE
        # Noise through a two-pole low-pass whose cutoff falls from about
        # 5 kHz to 600 Hz.
        cutoff = 600.0 + 4400.0 * math.exp(-t / 0.04)
        a = 1.0 - math.exp(-TAU * cutoff / RATE)
        low += a * (rng.random() * 2.0 - 1.0 - low)
        low2 += a * (low - low2)
        noise = low2 * math.exp(-t / 0.07)
        # A triangle blip sweeping 900 Hz down to 150 Hz.
        blip += (150.0 + 750.0 * math.exp(-t / 0.03)) / RATE
        blip -= math.floor(blip)
        tone = (4.0 * abs(blip - 0.5) - 1.0) * math.exp(-t / 0.05)
        thump += (55.0 + 110.0 * math.exp(-t / 0.02)) / RATE
        body = math.sin(TAU * thump) * math.exp(-t / 0.06)
        out[i] = 1.6 * noise + 0.35 * tone + 0.6 * body
    # Saturate the first instant a little: denser, so it carries over the
    # music at a low peak.
    out = normalise([out], 1.0)[0]
    out = [math.tanh(2.5 * v) for v in out]
    fade_ends(out, 44, int(0.03 * RATE))
    return normalise([out], BURST_PEAK)


def make_death():
    """The player blown up: a deep falling boom, a long roar of dark noise
    and a scatter of crackles that thins out."""
    rng = random.Random(303)
    n = int(1.6 * RATE)
    out = [0.0] * n
    low = low2 = 0.0
    boom = 0.0
    crackle = 0.0
    for i in range(n):
        t = i / RATE
        white = rng.random() * 2.0 - 1.0
        cutoff = 180.0 + 2800.0 * math.exp(-t / 0.18)
        a = 1.0 - math.exp(-TAU * cutoff / RATE)
        low += a * (white - low)
        low2 += a * (low - low2)                 # two poles: darker roar
        roar = low2 * (1.0 - math.exp(-t / 0.004)) * math.exp(-t / 0.45)
        boom += (28.0 + 90.0 * math.exp(-t / 0.12)) / RATE
        body = math.sin(TAU * boom) * math.exp(-t / 0.35)
        # Crackles: sparse sharp-edged pops, rarer as the blast dies down.
        if rng.random() < 0.004 * math.exp(-t / 0.5):
            crackle = (rng.random() * 2.0 - 1.0) * 0.8
        crackle *= 0.985
        out[i] = 2.2 * roar + 0.9 * body + crackle * math.exp(-t / 0.6)
    out = normalise([out], 1.0)[0]
    out = [math.tanh(2.0 * v) for v in out]
    fade_ends(out, 44, int(0.25 * RATE))
    return normalise([out], DEATH_PEAK)
