#!/usr/bin/env python3
"""The whole conference check, run by itself on the current display against the local server:
presses the buttons as a person would, prints the console log as it goes and saves a
screenshot of the window once all four video frames show video. Then, where the local relay
runs, the same call once more with relay only ticked in the relay dialog, so that all media goes
through the relay; its screenshot goes beside the first, named SCREENSHOT-relay.png.
    scripts/demo.py RUN_DIR SCREENSHOT.png
"""

import os
import re
import sys
import time

import checkerdriver as drive


def say(text):
    print("demo: " + text, flush=True)


def say_other_output(checker):
    """The program's other messages (Qt, GStreamer) often name what went wrong."""
    if checker.noise:
        say("the checker's other messages:")
        for line in checker.noise[-15:]:
            print("    " + line, flush=True)


def relay_screenshot_path(screenshot_path):
    base, ext = os.path.splitext(screenshot_path)
    return base + "-relay" + (ext or ".png")


def release_init(checker):
    say("releasing 反初始化 (uninit)")
    count = checker.line_count()
    checker.press(drive.INIT_BUTTON)
    checker.wait_line(r"^Uninit engine\.$", count)


def call_with_video(checker, screenshot_path):
    """The conference road up to video in all four frames; True when it came."""
    drive.run_conference_road(checker, say)
    pressed = time.monotonic()
    start, _ = checker.wait_line(r"^User 1 publish video\.$")
    checker.wait_line(r"^onPublishLocalResult result=0 ", start, timeout=30)
    say("waiting for video in all four frames")
    ok, details = drive.wait_for_video(checker, timeout=30)
    waited = time.monotonic() - pressed
    drive.save_window_image(checker.window, screenshot_path)
    say("screenshot saved to " + screenshot_path)
    if not ok:
        say("not every frame shows video (distinct colours, share of black): %s" % details)
        say_other_output(checker)
        return False
    say("all four frames show video %.1f s after the last button (distinct colours, share "
        "of black): %s" % (waited, details))
    return True


def relay_call(checker, screenshot_path):
    """The same call with relay only: each user's video must come through the relay."""
    say("now the same call through the relay (TURN) server: 工具 -> 中继设置 (Tools -> Relay "
        "Settings), 仅经中继连接 (relay only), OK")
    count = checker.line_count()
    drive.set_relay_only(checker)
    if not call_with_video(checker, screenshot_path):
        return False
    for user in (1, 2):
        _, match = checker.wait_line(r"^User %d receives video via (.*)\.$" % user, count,
                                     timeout=30)
        if not re.match(r"relay( \(\w+\))?$", match.group(1)):
            say("user %d's video did not come through the relay: %s" % (user, match.group(0)))
            return False
    say("both users' video came through the relay")
    return True


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    run_dir, screenshot_path = sys.argv[1], sys.argv[2]
    checker = drive.Checker(run_dir, echo=lambda line: print(line, flush=True))
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        if not call_with_video(checker, screenshot_path):
            return 1
        release_init(checker)
        # scripts/with-local-server.sh says so when the relay it started answers.
        if os.environ.get("DUZ_LOCAL_RELAY") != "1":
            say("the local relay (TURN) server is not running (see above): the call through "
                "the relay is left out")
        else:
            if not relay_call(checker, relay_screenshot_path(screenshot_path)):
                return 1
            release_init(checker)
        say("the check went through; closing the checker")
        return 0
    except drive.DriveError as error:
        say("the check stopped: %s" % error)
        return 1
    finally:
        checker.close()


if __name__ == "__main__":
    sys.exit(main())
