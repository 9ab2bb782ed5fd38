import window_manager_e2e as W, unittest, time, os, subprocess
from harness import Program, STEP_TIMEOUT
class T(W.WindowManagerTest):
    def test(self):
        program, window = self.start_shown()
        time.sleep(1)
        self.desktop.screenshot("/tmp/i30-main.png", window)
        program.end()
