"""The synthesiser's parts: note pitches, oscillators, envelopes, drum hits
and a stereo loop to mix them into, all as lists of float samples at RATE."""

import math

RATE = 44100
TAU = 2.0 * math.pi

NOTE_NAMES = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}


def note_freq(name):
    """Frequency of a note written like "a4", "g#5" or "bb3" (a4 = 440 Hz)."""
    semitone = NOTE_NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b" and not rest[0].isdigit():
        semitone += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    midi = 12 * (int(rest) + 1) + semitone
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def normalise(channels, peak):
    top = max(max(abs(v) for v in ch) for ch in channels)
    gain = peak / top
    return [[v * gain for v in ch] for ch in channels]


class Track:
    """A stereo loop of a fixed length.  Everything is added modulo the
    length, so a tail that runs past the end sounds again at the start: the
    loop has no seam because the music is periodic."""

    def __init__(self, length):
        self.length = length
        self.left = [0.0] * length
        self.right = [0.0] * length

    def add(self, start, samples, gain, pan):
        """Mixes a sound in at `start`; pan -1 is left, 1 is right."""
        gl = gain * math.cos((pan + 1) * math.pi / 4)
        gr = gain * math.sin((pan + 1) * math.pi / 4)
        left, right, n = self.left, self.right, self.length
        i = start % n
        for v in samples:
            left[i] += v * gl
            right[i] += v * gr
            i += 1
            if i == n:
                i = 0


def envelope(n, attack, decay, sustain, release, gate):
    """Per-sample ADSR levels for a note held `gate` samples and released
    over `release` samples (all times in samples)."""
    out = [0.0] * n
    level = 0.0
    for i in range(n):
        if i < attack:
            level = i / attack
        elif i < attack + decay:
            level = 1.0 - (1.0 - sustain) * (i - attack) / decay
        elif i < gate:
            level = sustain
        out[i] = level
        if i >= gate:
            out[i] = level * max(0.0, 1.0 - (i - gate) / release)
    return out


def pulse(freq, duty, n, vibrato=0.0):
    """A band-limited pulse wave (PolyBLEP edges) without its DC offset.
    `vibrato` is a depth in semitones that fades in after 0.15 s."""
    out = [0.0] * n
    phase = 0.0
    dc = 2.0 * duty - 1.0
    for i in range(n):
        f = freq
        if vibrato and i > 6615:
            depth = vibrato * min(1.0, (i - 6615) / 8820.0)
            f = freq * 2.0 ** (depth * math.sin(TAU * 5.5 * i / RATE) / 12.0)
        dt = f / RATE
        v = 1.0 if phase < duty else -1.0
        # Round off the rising edge at phase 0 ...
        if phase < dt:
            t = phase / dt
            v += t + t - t * t - 1.0
        elif phase > 1.0 - dt:
            t = (phase - 1.0) / dt
            v += t * t + t + t + 1.0
        # ... and the falling edge at phase `duty`.
        p2 = phase - duty
        if p2 < 0.0:
            p2 += 1.0
        if p2 < dt:
            t = p2 / dt
            v -= t + t - t * t - 1.0
        elif p2 > 1.0 - dt:
            t = (p2 - 1.0) / dt
            v -= t * t + t + t + 1.0
        out[i] = v - dc
        phase += dt
        if phase >= 1.0:
            phase -= 1.0
    return out


def triangle(freq, n):
    out = [0.0] * n
    dt = freq / RATE
    phase = 0.25          # start at the zero crossing, rising
    for i in range(n):
        out[i] = 4.0 * abs(phase - 0.5) - 1.0
        phase += dt
        if phase >= 1.0:
            phase -= 1.0
    return out


def kick(rng):
    n = int(0.22 * RATE)
    out = [0.0] * n
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 45.0 + 125.0 * math.exp(-t / 0.03)
        phase += f / RATE
        out[i] = math.sin(TAU * phase) * math.exp(-t / 0.09)
    return out


def snare(rng):
    n = int(0.2 * RATE)
    out = [0.0] * n
    low = 0.0
    for i in range(n):
        t = i / RATE
        noise = rng.random() * 2.0 - 1.0
        low += 0.45 * (noise - low)        # a gentle low-pass on the hiss
        tone = math.sin(TAU * 185.0 * t) * math.exp(-t / 0.035)
        out[i] = 0.75 * low * math.exp(-t / 0.06) + 0.5 * tone
    return out


def hat(rng):
    n = int(0.05 * RATE)
    out = [0.0] * n
    prev = 0.0
    for i in range(n):
        noise = rng.random() * 2.0 - 1.0
        out[i] = (noise - prev) * 0.5 * math.exp(-i / (0.012 * RATE))
        prev = noise
    return out


def fade_ends(samples, fade_in, fade_out):
    """Ramps the first and last samples so a sound starts and stops without
    a click."""
    n = len(samples)
    for i in range(min(fade_in, n)):
        samples[i] *= i / fade_in
    for i in range(min(fade_out, n)):
        samples[n - 1 - i] *= i / fade_out
    return samples
