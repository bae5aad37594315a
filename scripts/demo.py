#!/usr/bin/env python3
"""The whole conference check, run by itself on the current display against the local server:
presses the buttons as a person would, prints the console log as it goes and saves a
screenshot of the window once all four video frames show video.
    scripts/demo.py RUN_DIR SCREENSHOT.png
"""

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


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    run_dir, screenshot_path = sys.argv[1], sys.argv[2]
    checker = drive.Checker(run_dir, echo=lambda line: print(line, flush=True))
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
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
            return 1
        say("all four frames show video %.1f s after the last button (distinct colours, share "
            "of black): %s" % (waited, details))
        say("releasing 反初始化 (uninit)")
        count = checker.line_count()
        checker.press(drive.INIT_BUTTON)
        checker.wait_line(r"^Uninit engine\.$", count)
        say("the check went through; closing the checker")
        return 0
    except drive.DriveError as error:
        say("the check stopped: %s" % error)
        return 1
    finally:
        checker.close()


if __name__ == "__main__":
    sys.exit(main())
