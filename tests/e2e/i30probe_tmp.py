import window_manager_e2e as W, unittest, time, os, subprocess
from harness import Program, STEP_TIMEOUT
class T(W.WindowManagerTest):
    def test(self):
        program, window = self.start_shown()
        self.desktop.click(window, *W.CB_CHOOSE_NAME)
        home = self.desktop.env()["HOME"]
        for n in ("a long file name for a capture.txt", "b.txt"):
            open(os.path.join(home, n), "w").write("x" * 5000)
        before = self.own_windows(program)
        self.desktop.click(window, *W.BT_MAKE)
        dialog = self.wait_new_window(program, before, "the save dialog")
        time.sleep(1.5)
        self.desktop.screenshot("/tmp/i30-save.png", dialog)
        print(self.desktop.window_name(dialog), self.desktop.window_geometry(dialog))
        self.desktop.keys("Escape")
        time.sleep(0.5)
        program.end()
