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

DIALOG_TITLES = {
    "server address": {"zh": "新增服务器地址", "en": "Add server address"},
}
ADD_SERVER_BUTTON = (390, 0, 31, 31)
CHECK_BUTTON = (360, 20, 81, 31)


def say(text):
    print("screenshots: " + text, flush=True)


def scaled(rect, scale):
    return tuple(value * scale for value in rect)


def use_scale(scale):
    """The driver's form geometry in device pixels of this scale factor."""
    for name in ("INIT_BUTTON", "ADD_KEY_BUTTON", "KEY_COMBO", "JOIN_BUTTON", "VIDEO_BUTTON",
                 "AUDIO_BUTTON", "LOCAL_FRAME", "REMOTE_FRAME"):
        setattr(drive, name, scaled(getattr(drive, "_unscaled_" + name), scale))
    drive.USER_BOXES = {user: scaled(box, scale) for user, box in drive._unscaled_USER_BOXES.items()}
    drive.MENU_BAR_HEIGHT = drive._unscaled_MENU_BAR_HEIGHT * scale


def remember_unscaled():
    for name in ("INIT_BUTTON", "ADD_KEY_BUTTON", "KEY_COMBO", "JOIN_BUTTON", "VIDEO_BUTTON",
                 "AUDIO_BUTTON", "LOCAL_FRAME", "REMOTE_FRAME", "USER_BOXES", "MENU_BAR_HEIGHT"):
        setattr(drive, "_unscaled_" + name, getattr(drive, name))


def dialog_shot(checker, button, titles, path):
    checker.press(button)
    dialog = drive.find_window(titles, 15)
    time.sleep(0.5)
    drive.save_window_image(dialog, path)
    drive.key("Escape")
    if not drive.window_gone(dialog):
        raise drive.DriveError("the dialog %s did not close on Escape" % titles)


def port_check_shot(checker, language, scale, path):
    wx, wy = drive.window_origin(checker.window)
    drive.click(wx + 25 * scale, wy + drive.MENU_BAR_HEIGHT // 2)
    drive.key("Down")
    drive.key("Return")
    dialog = drive.find_window(checker.title("port check"), 15)
    dx, dy = drive.window_origin(dialog)
    x, y = drive.centre(scaled(CHECK_BUTTON, scale))
    drive.click(dx + x, dy + y)
    time.sleep(6)  # every probe of plan 1 against the local server ends within this
    drive.save_window_image(dialog, path)
    drive.key("Escape")
    if not drive.window_gone(dialog):
        raise drive.DriveError("the port-check dialog did not close on Escape")


def shoot(run_dir, out, language, scale):
    use_scale(scale)
    os.environ["QT_SCALE_FACTOR"] = str(scale)
    prefix = os.path.join(out, "%s-scale%d-" % (language, scale))
    checker = drive.Checker(run_dir, language=language)
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        count = checker.line_count()
        checker.press(drive.INIT_BUTTON)
        _, match = checker.wait_line(r"^create room result 1 0 (\S+)$", count, timeout=30)
        say("%s at scale %d: room %s" % (language, scale, match.group(1)))
        time.sleep(0.5)
        drive.save_window_image(checker.window, prefix + "main.png")
        dialog_shot(checker, scaled(ADD_SERVER_BUTTON, scale),
                    DIALOG_TITLES["server address"][language], prefix + "server-address.png")
        dialog_shot(checker, drive.ADD_KEY_BUTTON, checker.title("credential"),
                    prefix + "credential.png")
        port_check_shot(checker, language, scale, prefix + "port-check.png")
        checker.press(drive.INIT_BUTTON)
    finally:
        checker.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    run_dir, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    remember_unscaled()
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
