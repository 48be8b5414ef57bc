"""What a test script reports with: a failed check, and its log lines."""


class Failure(Exception):
    """A check of the program's behaviour failed."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, flush=True)
