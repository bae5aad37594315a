#!/usr/bin/env python3
"""Screenshots of every window of the checker in each language and at each scale factor, to look
at by eye: the main window with a test room, the server-address and credential dialogs, and the
port-check dialog with the results of plan 1. Runs on the current display against the local
server (scripts/screenshots.sh sets both up).
    scripts/screenshots.py RUN_DIR OUT_DIR
Writes OUT_DIR/<language>-scale<factor>-<window>.png.
"""

import os
import sys
import time

import checkerdriver as drive

ADD_SERVER_BUTTON = (390, 0, 31, 31)
CHECK_BUTTON = (360, 20, 81, 31)


def say(text):
    print("screenshots: " + text, flush=True)


def dialog_shot(checker, button, titles, path):
    checker.press(button)
    dialog = drive.find_window(titles, 15)
    time.sleep(0.5)
    drive.save_window_image(dialog, path)
    drive.key("Escape")
    if not drive.window_gone(dialog):
        raise drive.DriveError("the dialog %s did not close on Escape" % titles)


def port_check_shot(checker, path):
    dialog = drive.open_port_check_dialog(checker)
    dx, dy = drive.window_origin(dialog)
    x, y = drive.centre(drive.scaled(CHECK_BUTTON, checker.scale))
    drive.click(dx + x, dy + y)
    time.sleep(6)  # every probe of plan 1 against the local server ends within this
    drive.save_window_image(dialog, path)
    drive.key("Escape")
    if not drive.window_gone(dialog):
        raise drive.DriveError("the port-check dialog did not close on Escape")


def shoot(run_dir, out, language, scale):
    prefix = os.path.join(out, "%s-scale%d-" % (language, scale))
    checker = drive.Checker(run_dir, language=language, scale=scale)
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        count = checker.line_count()
        checker.press(drive.INIT_BUTTON)
        _, match = checker.wait_line(r"^create room result 1 0 (\S+)$", count, timeout=30)
        say("%s at scale %d: room %s" % (language, scale, match.group(1)))
        time.sleep(0.5)
        drive.save_window_image(checker.window, prefix + "main.png")
        dialog_shot(checker, ADD_SERVER_BUTTON, checker.title("server address"),
                    prefix + "server-address.png")
        dialog_shot(checker, drive.ADD_KEY_BUTTON, checker.title("credential"),
                    prefix + "credential.png")
        port_check_shot(checker, prefix + "port-check.png")
        checker.press(drive.INIT_BUTTON)
    finally:
        checker.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    run_dir, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    try:
        for language in ("zh", "en"):
            for scale in (1, 2):
                shoot(run_dir, out, language, scale)
    except drive.DriveError as error:
        say("stopped: %s" % error)
        return 1
    say("saved in " + out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
