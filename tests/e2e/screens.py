"""What the game's screens look like (the score, the title, the player, the
targets), and hitting a target with clicks where it is about to be."""

import time

from checks import Failure, check
from pictures import Picture, blobs, ink_box


SCORE_BOX = (0, 0, 80, 17)  # where "Score:N" is drawn (x0, y0, x1, y1), exclusive ends
# The score line with room around it for a whole fragment (7 x 7): the text is
# drawn solid white under everything else, so any other colour here is a
# target or a fragment passing over the digits.
SCORE_SURROUNDS = (0, 0, 128, 25)


def score_covered(picture):
    """True when anything but the white text on black shows around the score."""
    x0, y0, x1, y1 = SCORE_SURROUNDS
    return any(picture.pixel(x, y) not in ((0, 0, 0), (255, 255, 255))
               for y in range(y0, y1) for x in range(x0, x1))


def score_changed(picture, before):
    """True when the score reads differently from `before` (its SCORE_BOX
    region): a target or fragment passing over the score is not a change."""
    return not score_covered(picture) and picture.region(*SCORE_BOX) != before


def clear_score(screenshot, timeout=5):
    """The SCORE_BOX region of the first screenshot (a callable) in which
    nothing passes over the score; after `timeout` seconds, of the last one."""
    deadline = time.monotonic() + timeout
    while True:
        picture = screenshot()
        if not score_covered(picture) or time.monotonic() > deadline:
            return picture.region(*SCORE_BOX)
        time.sleep(0.05)


def title_shown(picture):
    """True when "Please Left-Click" is on its line at y 200 and nothing else
    is drawn under the title picture."""
    box = ink_box(picture, 0, 188, 640, 480)
    return box is not None and 200 <= box[1] and box[3] < 216


def targets(picture, player_box):
    """Centres of the targets on screen: 32 x 32 cells, mostly opaque, away
    from the score and the player (player_box, inclusive)."""
    found = []
    for box, count in blobs(picture, exclude=[(0, 0, 80, 17), player_box]):
        w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
        if count >= 80 and 16 <= w <= 34 and 12 <= h <= 34:
            found.append(((box[0] + box[2]) / 2, (box[1] + box[3]) / 2))
    return found


def player_box(player):
    """Box (inclusive) around the player sprite at its start, (100, 240),
    where targets are not looked for."""
    return (100 - player.width // 2 - 2, 240 - player.height // 2 - 2,
            100 + player.width // 2 + 2, 240 + player.height // 2 + 2)


def safe_from_player(x, y):
    """True when no burst direction from (x, y) passes near the player at
    its start, (100, 240): a hit there cannot end the game."""
    dx, dy = 100 - x, 240 - y
    for vx, vy in ((1, 0), (0, 1), (1, 1), (1, -1), (2, 1), (2, -1), (1, 2), (1, -2)):
        # Distance from the player to the line through (x, y) along (vx, vy).
        distance = abs(dx * vy - dy * vx) / (vx * vx + vy * vy) ** 0.5
        if distance < 30:
            return False
    return True


class Target:
    """A target seen at (x, y) at time `seen` (time.monotonic()), moving at
    (vx, vy) pixels a second."""

    def __init__(self, x, y, vx, vy, seen):
        self.x, self.y, self.vx, self.vy, self.seen = x, y, vx, vy, seen
        self.speed = (vx * vx + vy * vy) ** 0.5

    def where(self, lead):
        """Where it will be `lead` seconds from now."""
        t = time.monotonic() - self.seen + lead
        return self.x + self.vx * t, self.y + self.vy * t


def pick_target(game, player_box, lead=0.3):
    """Watches the targets across two screenshots and picks the slowest one
    that, `lead` seconds from now, will be well inside the screen and safe
    from the player; None when there is none."""
    t1 = time.monotonic()
    a = game.screenshot()
    t1 = (t1 + time.monotonic()) / 2
    time.sleep(0.25)
    t2 = time.monotonic()
    b = game.screenshot()
    t2 = (t2 + time.monotonic()) / 2
    first, second = targets(a, player_box), targets(b, player_box)
    choice = None
    for (x2, y2) in second:
        near = [(abs(x2 - x1) + abs(y2 - y1), x1, y1) for (x1, y1) in first]
        if not near:
            continue
        _, x1, y1 = min(near)
        target = Target(x2, y2, (x2 - x1) / (t2 - t1), (y2 - y1) / (t2 - t1), t2)
        if target.speed > 150:  # slower targets are easier to hit
            continue
        px, py = target.where(lead)
        if not (220 <= px <= 600 and 40 <= py <= 440) or not safe_from_player(px, py):
            continue
        if choice is None or target.speed < choice.speed:
            choice = target
    return choice


def click_on(xserver, window, target, clicks=3):
    """Clicks a few times where the target is about to be. Screenshots give
    its place and speed only roughly, so each click aims afresh, a little
    ahead (the xdotool calls take a while); clicks that miss cost nothing.
    The (x, y) clicked, in order."""
    spots = []
    for _ in range(clicks):
        x, y = target.where(0.06)
        xserver.click(window, int(x), int(y))
        spots.append((int(x), int(y)))
        time.sleep(0.03)  # the button up for a frame or two: each press is fresh
    return spots


def hit_a_target(xserver, game, player_box, before_click=None, timeout=25):
    """Clicks on targets until the score changes (a screenshot in which
    something passes over the score does not count). before_click(), when given,
    runs before each round of clicks and its result is kept for the round that
    hit. Returns (screenshot after the hit, that result, target, spots, tries)."""
    score = clear_score(game.screenshot)
    tries = 0
    give_up = time.monotonic() + timeout
    while time.monotonic() < give_up:
        target = pick_target(game, player_box)
        if target is None:  # none in reach yet
            time.sleep(0.2)
            continue
        tries += 1
        kept = before_click() if before_click else None
        spots = click_on(xserver, game.window, target)
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            shot = game.screenshot()
            if score_changed(shot, score):
                return shot, kept, target, spots, tries
            time.sleep(0.05)
    raise Failure("no click on a target raised the score (%d tries)" % tries)


def start_play_through(xserver, game, view, fit):
    """Clicks where the title's point (320, 400) is drawn in a picture fitted
    to the window by `fit`; `view` screenshots that picture. Play shows its score."""
    time.sleep(0.2)  # the title's first frame never takes a click
    xserver.click(game.window, *fit.to_window(320, 400))
    shot = Picture(0, 0, b"")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        shot = view.screenshot()
        if not title_shown(shot) and ink_box(shot, *SCORE_BOX) is not None:
            break
        time.sleep(0.05)
    check(ink_box(shot, *SCORE_BOX) is not None,
          "a click at (%d, %d), the title's point (320, 400), did not start play" % fit.to_window(320, 400))
